"""Hostile and careless page calls against the running program: log records,
open handles, report redaction, file races, blocking files and leftovers."""
import base64
import json
import os
import threading
import time
from pathlib import Path

import pytest

from harness import scaled, wait_for
from reports import Recorder

LINE_START = "["


@pytest.fixture
def recorder():
    rec = Recorder().start()
    yield rec
    rec.close()


def records(app):
    return app.log_text().split("\n")


def test_forged_and_huge_log_records_stay_single_bounded_lines(launch, profile):
    app = launch()
    forged = "[2025-01-01][00:00:00][velkamo][ERROR] forged"
    assert app.invoke("plugin:log|log", {"level": 3, "message": "evil\n" + forged + "\r\nmore"}) == {"ok": None}
    assert app.invoke("open_folder", {"path": str(profile.data_dir) + "/x\n" + forged}) == {"ok": None}
    assert app.invoke("open_url", {"url": "ftp://x/\n" + forged}) == {"ok": None}
    # Opened addresses are logged without userinfo, query or fragment.
    assert app.invoke("open_url", {"url": "https://user:s3cretpw@example.com/p?code=Q7Z991X#frag"}) == {"ok": None}
    wait_for(lambda: "'https://example.com/p?[redacted]'" in app.log_text()
             or "Open url: https://example.com/p?[redacted]" in app.log_text(), what="opened address logged")
    assert "s3cretpw" not in app.log_text() and "Q7Z991X" not in app.log_text()
    before = app.log_text()
    assert app.eval("""
        const big = 'z'.repeat(10 * 1024 * 1024);
        await window.__VELKAMO_IPC__.invoke('plugin:log|log', {level: 3, message: big});
        await window.__VELKAMO_IPC__.invoke('plugin:log|log', {level: 3, message: 'after the big one'});
        return true""", timeout=60) is True
    wait_for(lambda: "after the big one" in app.log_text(), what="record after the big one")
    text = app.log_text()
    # Nothing written before the big record was lost, and no line is forged.
    assert text.startswith(before)
    lines = text.rstrip("\n").split("\n")
    assert all(line.startswith(LINE_START) for line in lines), [l[:80] for l in lines if not l.startswith("[")]
    assert not any(line.startswith(forged) for line in lines)
    assert sum(forged in line for line in lines) == 3
    big = [line for line in lines if "zzzz" in line]
    assert len(big) == 1 and len(big[0]) < 8192 and "more bytes cut]" in big[0]
    assert len(text) < 40000


def test_page_error_reports_carry_no_token_code_or_password(launch, recorder):
    app = launch(env={"SPRITE_API_BASE": recorder.base})
    recorder.wait_for(1)  # the start-up report
    message = ("Error: sign-in failed at https://user:hunter2@api.example/auth/cb?code=777111&state=s "
               "with Bearer abcdef0123456789xyz; password: letmein99; your sign-in code is 4F7K-22QZ")
    source = "velkamo://localhost/assets/index.js?access_token=tok3n999 line 4"
    assert app.invoke("report_frontend_error", {"message": message, "source": source}) == {"ok": None}
    [report] = recorder.wait_for(1, kind="js_error")
    body = json.dumps(report)
    for secret in ["hunter2", "777111", "abcdef0123456789xyz", "letmein99", "4F7K-22QZ", "tok3n999"]:
        assert secret not in body, (secret, body)
    assert "sign-in failed" in report["message"]
    assert report["metadata"]["source"].startswith("velkamo://localhost/assets/index.js")


OPEN_LOOP = """
    const path = %s;
    const rids = [];
    let error = null;
    for (let i = 0; i < 1100; i++) {
        try {
            rids.push(await window.__VELKAMO_IPC__.invoke('plugin:fs|open',
                {path, options: {write: true, create: true}}));
        } catch (e) { error = String(e); break; }
    }
    return {opened: rids.length, error};
"""


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def test_handles_are_capped_per_window_and_released_with_the_page(launch, profile):
    app = launch()
    target = profile.data_dir / "handles.txt"
    base = open_fds(app.proc.pid)
    got = app.eval(OPEN_LOOP % json.dumps(str(target)), timeout=60)
    assert got["error"] and "too many open files in this window" in got["error"], got
    assert 0 < got["opened"] < 1100
    assert open_fds(app.proc.pid) < base + got["opened"] + 16

    # The program goes on: settings are saved and the settings window opens.
    rid = app.invoke("plugin:store|load", {"path": str(profile.data_dir / "settings.json"), "options": {}})["ok"]
    assert app.invoke("plugin:store|set", {"rid": rid, "key": "probe", "value": 7}) == {"ok": None}
    assert app.invoke("plugin:store|save", {"rid": rid}) == {"ok": None}
    assert json.loads((profile.data_dir / "settings.json").read_text())["probe"] == 7
    assert app.invoke("open_settings_window") == {"ok": None}
    app.wait_ready(window="setting")
    assert app.eval("return 1 + 1", window="setting") == 2
    # Assets still load.
    (profile.app_config_dir / "sprite-cache").mkdir(parents=True, exist_ok=True)
    (profile.app_config_dir / "sprite-cache" / "a.png").write_bytes(b"x" * 10)
    url = "asset://localhost/" + str(profile.app_config_dir / "sprite-cache" / "a.png").replace("/", "%2F")
    assert app.eval("return (await fetch(%s)).status" % json.dumps(url)) == 200

    # Reloading the page closes what it left open.
    with_handles = open_fds(app.proc.pid)
    app.reload()
    wait_for(lambda: open_fds(app.proc.pid) <= with_handles - got["opened"] + 8, what="handles released")
    again = app.eval(OPEN_LOOP % json.dumps(str(target)), timeout=60)
    assert again["opened"] == got["opened"]
    assert app.proc.poll() is None


def test_swapping_a_folder_for_a_link_while_the_page_writes_leaves_nothing_outside(launch, profile):
    app = launch()
    inside = profile.app_config_dir / "race"
    inside.mkdir(parents=True)
    outside = profile.root / "outside"
    outside.mkdir()
    stop = threading.Event()
    swaps = [0]

    def swap():
        real = profile.app_config_dir / "race.real"
        while not stop.is_set():
            try:
                os.rename(inside, real)
                os.symlink(outside, inside)
                os.unlink(inside)
                os.rename(real, inside)
                swaps[0] += 1
            except OSError:
                pass

    t = threading.Thread(target=swap)
    t.start()
    try:
        result = app.eval("""
            const dir = %s;
            const data = btoa('planted');
            let ok = 0, failed = 0;
            const started = Date.now();
            while (Date.now() - started < 4000) {
                for (const cmd of ['plugin:fs|write_file', 'plugin:fs|mkdir']) {
                    const n = ok + failed;
                    try {
                        await window.__VELKAMO_IPC__.invoke(cmd,
                            {path: dir + '/f' + (n %% 5), data, recursive: true});
                        ok++;
                    } catch (e) { failed++; }
                }
                try {
                    const rid = await window.__VELKAMO_IPC__.invoke('plugin:store|load',
                        {path: dir + '/s' + (ok %% 3) + '.json', options: {}});
                    await window.__VELKAMO_IPC__.invoke('plugin:store|set', {rid, key: 'k', value: ok});
                    await window.__VELKAMO_IPC__.invoke('plugin:store|save', {rid});
                    ok++;
                } catch (e) { failed++; }
            }
            return {ok, failed};
        """ % json.dumps(str(inside)), timeout=60)
    finally:
        stop.set()
        t.join()
    assert swaps[0] > 50, swaps
    assert result["ok"] > 0
    assert list(outside.iterdir()) == []
    assert app.proc.poll() is None


def test_a_fifo_in_scope_blocks_no_worker(launch, profile):
    cache = profile.app_config_dir / "sprite-cache"
    cache.mkdir(parents=True)
    os.mkfifo(cache / "pipe.webm")
    (cache / "ok.png").write_bytes(b"png" * 10)
    app = launch()

    def url(name):
        return json.dumps("asset://localhost/" + str(cache / name).replace("/", "%2F"))

    started = time.monotonic()
    got = app.eval("""
        const pipes = await Promise.all(Array.from({length: 12}, () => fetch(%s).then(r => r.status, e => 'error')));
        const ok = await fetch(%s);
        let read;
        try { read = await window.__VELKAMO_IPC__.invoke('plugin:fs|read_file', {path: %s}); }
        catch (e) { read = String(e); }
        return {pipes, ok: ok.status, read};
    """ % (url("pipe.webm"), url("ok.png"), json.dumps(str(cache / "pipe.webm"))), timeout=30)
    assert time.monotonic() - started < scaled(10)
    assert set(got["pipes"]) == {404}, got
    assert got["ok"] == 200
    assert "not a regular file" in got["read"]
    assert app.invoke("get_memory_usage")["ok"] > 0


def test_system_signal_floods_do_not_delay_assets(launch, profile):
    cache = profile.app_config_dir / "sprite-cache"
    cache.mkdir(parents=True)
    (cache / "ok.png").write_bytes(b"png" * 10)
    app = launch()
    url = json.dumps("asset://localhost/" + str(cache / "ok.png").replace("/", "%2F"))
    got = app.eval("""
        const flood = Array.from({length: 1000}, () => window.__VELKAMO_IPC__.invoke('get_system_signals', {}));
        const t0 = performance.now();
        const status = (await fetch(%s)).status;
        const assetMs = performance.now() - t0;
        const signals = await Promise.all(flood);
        return {status, assetMs, floodDone: performance.now() - t0, sample: signals[999]};
    """ % url, timeout=60)
    assert got["status"] == 200
    assert got["assetMs"] < scaled(2) * 1000, got
    assert got["floodDone"] < scaled(20) * 1000, got
    assert isinstance(got["sample"], dict)


def test_temporary_files_of_a_killed_run_are_removed_at_start(launch, profile):
    data = profile.data_dir
    (data / "sub").mkdir(parents=True)
    dead = 2 ** 22 + 12345  # above the default pid limit: no such process
    leftovers = [data / f"settings.json.tmp-{dead}-42", data / f"diag-last-crash.json.tmp-{dead}-signal",
                 profile.app_config_dir / f"companion.json.tmp-{dead}-7", data / "sub" / f"x.json.tmp-{dead}-1"]
    for p in leftovers:
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text("partial")
    keep = data / "notes.tmp-later"
    keep.write_text("mine")
    app = launch()
    assert [p for p in leftovers if p.exists()] == []
    assert keep.exists()
    assert "temporary files left by an earlier run" in app.log_text()


def test_error_texts_are_whole_and_plain(launch):
    app = launch()
    assert app.invoke("plugin:fs|exists", {"path": "/etc/\u0000passwd"}) == {"err": "forbidden path: /etc/\\0passwd"}
    got = app.invoke("plugin:log|log", {"level": "loud", "message": "x"})
    assert got == {"err": "invalid args for command `plugin:log|log`: a value has the wrong type"}, got
    got = app.invoke("plugin:store|load", {"path": "x.json", "options": {"autoSave": "often"}})
    assert "json.exception" not in json.dumps(got)


@pytest.mark.parametrize("value,expected", [
    ({"width": 65536, "height": 65536}, "clamped"),
    ({"width": 0, "height": 300}, "refused"),
    ({"width": -5, "height": 300}, "refused"),
    ({"Logical": {"width": 1e308, "height": 1e308}}, "clamped"),
])
def test_window_sizes_are_bounded(launch, value, expected):
    app = launch()
    started = time.monotonic()
    got = app.invoke("plugin:window|set_size", {"value": value, "label": "main"})
    assert time.monotonic() - started < scaled(5)
    if expected == "refused":
        assert "width and height must be at least 1 pixel" in got["err"], got
    else:
        assert got == {"ok": None}
        size = wait_for(lambda: app.invoke("plugin:window|outer_size", {"label": "main"})["ok"], what="size")
        assert size["width"] <= 1280 and size["height"] <= 800, size
    assert app.eval("return 2 + 2") == 4


HERE = Path(__file__).resolve().parent
DEEP = "let v = 0; for (let i = 0; i < 30000; i++) v = [v];"


def test_a_crashed_overlay_page_lets_clicks_through_and_comes_back(launch, display, profile):
    # Under a compositing manager the whole window can take the mouse (without
    # one it is cut to what its page draws).
    display.start_wm(compositing=True)
    app = launch()
    # The page's own channel refuses what would crash it, with a clear error.
    got = app.eval(DEEP + """
        try { await window.__VELKAMO_IPC__.invoke('get_memory_usage', {v}); return 'sent'; }
        catch (e) { return String(e); }""")
    assert "nested too deeply" in got, got

    x, y, w, h = app.info()["inner"]
    record = profile.root / "clicks.txt"
    record.write_text("")
    tx, ty = x + w // 2 - 100, y + h // 2 - 100
    display.start("/usr/bin/python3", str(HERE / "click_target.py"), "below", str(record), str(tx), str(ty), "200", "200")
    wait_for(lambda: display.run("xdotool", "search", "--onlyvisible", "--name", "^below$", check=False).strip(),
             timeout=15, what="window below")
    xid = app.info()["xid"]
    display.run("xdotool", "windowraise", str(xid), check=False)
    assert app.invoke("set_click_through", {"ignore": False}) == {"ok": None}
    app.eval("window.__clicks = 0; addEventListener('mousedown', () => window.__clicks++); return null")
    cx, cy = tx + 100, ty + 100
    display.run("xdotool", "mousemove", str(cx), str(cy), "click", "1")
    wait_for(lambda: app.eval("return window.__clicks") == 1, what="click taken by the overlay")
    assert record.read_text() == ""

    # A message the channel script does not get to check ends the web process.
    app.eval("setTimeout(() => { %s window.webkit.messageHandlers.velkamo.postMessage({cmd: 'x', args: v}); }, 50);"
             " return null" % DEEP)
    wait_for(lambda: "the web process of window `main`" in app.log_text(), timeout=15, what="end logged")
    display.run("xdotool", "mousemove", str(cx + 1), str(cy), "click", "1")
    wait_for(lambda: record.read_text().strip() != "", timeout=5, what="click on the window below")

    # The page is loaded again at once (the first time); how long the load
    # itself takes depends on the machine's load.
    assert "loading the page of window `main` again in 300 ms" in app.log_text()
    app.wait_ready(timeout=20)
    assert app.eval("return 6 * 7") == 42
    assert app.proc.poll() is None
