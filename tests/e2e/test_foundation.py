import http.server
import re
import signal
import threading

import pytest

from harness import holds_for, scaled, wait_for

LOG_LINE = re.compile(r"^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]+\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] .*$")


def test_overlay_window_is_mapped_with_its_declared_properties(launch, display):
    app = launch()
    info = app.info()
    assert info["title"] == "Velkamo"
    assert info["url"] == "velkamo://localhost/"
    xid = info["xid"]
    props = app.xprop(xid)
    assert "_NET_WM_STATE_ABOVE" in props
    assert "_NET_WM_STATE_SKIP_TASKBAR" in props
    # No decorations: the Motif hints ask for none.
    hints = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", props)
    assert hints and hints.group(1).split(", ")[2] == "0x0"
    depth = display.run("xwininfo", "-id", str(xid))
    assert "Depth: 32" in depth
    titles = display.run("xdotool", "search", "--onlyvisible", "--name", "^Velkamo$").split()
    assert len(titles) == 1


def test_page_reaches_native_side_and_unknown_commands_are_named(launch):
    app = launch()
    for name in ["no_such_command", "Quit_App", "quit_app ", "😀 x"]:
        assert app.invoke(name) == {"err": f"Command {name} not found"}
    assert app.eval("return window.isSecureContext") is True


def test_a_slow_answer_does_not_cut_the_automation_off(launch):
    # A page busy past a request's time-out must not leave every later request
    # failing, nor the late answer taken for the next one.
    app = launch()
    # The harness stretches the request's time-out on a slow machine; the page stays busy well past it.
    busy_ms = round((scaled(0.3) + 1.2) * 1000)
    with pytest.raises(TimeoutError):
        app.eval("await new Promise((r) => setTimeout(r, %d)); window.__late = true; return 'late'" % busy_ms,
                 timeout=0.3)
    assert app.eval("return 'next'") == "next"
    wait_for(lambda: app.eval("return window.__late === true"), what="the late answer sent")
    assert app.eval("return 'after'") == "after"


def test_events_round_trip_through_the_shell(launch):
    app = launch()
    got = app.eval("""
        const seen = [];
        const ipc = window.__VELKAMO_IPC__;
        const id = ipc.addListener('ping', p => seen.push(p));
        await ipc.invoke('plugin:event|listen', {event: 'ping', handler: id});
        await ipc.invoke('plugin:event|emit_to', {target: 'main', event: 'ping', payload: {n: 1, t: '</script>'}});
        await ipc.invoke('plugin:event|emit', {event: 'ping', payload: [2]});
        for (let i = 0; i < 50 && seen.length < 2; i++) await new Promise(r => setTimeout(r, 20));
        return seen;
    """)
    assert got == [{"n": 1, "t": "</script>"}, [2]]


def test_navigation_to_another_origin_is_refused(launch):
    hits = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            hits.append(self.path)
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b"<script>window.webkit.messageHandlers.velkamo.postMessage({cmd:'x'})</script>")

        def log_message(self, *a):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        app = launch()
        app.eval(f"location.href = 'http://127.0.0.1:{server.server_port}/'; return null")
        holds_for(lambda: hits == [] and app.info()["url"] == "velkamo://localhost/", 1.0, what="no navigation")
    finally:
        server.shutdown()


def test_log_lines_have_the_record_format_and_an_oversized_file_is_replaced(launch, profile):
    profile.data_dir.mkdir(parents=True)
    old = profile.data_dir / "Velkamo.log"
    old.write_text("x" * 40000)
    app = launch()
    wait_for(lambda: "app started" in app.log_text(), what="start-up log line")
    text = app.log_text()
    assert not text.startswith("x")
    lines = text.splitlines()
    assert lines and all(LOG_LINE.match(line) for line in lines), lines
    assert "[velkamo][INFO] app started" in text
    assert "[velkamo][INFO] app started" in app.stdout()


def test_page_log_records_reach_the_log_file(launch):
    app = launch()
    app.invoke("plugin:log|log", {"level": 5, "message": "from the page"})
    wait_for(lambda: "[ERROR] from the page" in app.log_text(), what="page log record")


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_orderly_exit_removes_the_session_marker(launch, profile, sig):
    app = launch()
    marker = profile.data_dir / "diag-session.open"
    assert marker.exists()
    assert app.stop(sig) == 0
    assert not marker.exists()


def test_kill_leaves_the_session_marker(launch, profile):
    app = launch()
    app.stop(signal.SIGKILL)
    assert (profile.data_dir / "diag-session.open").exists()


def test_start_with_minimized_argument_behaves_like_any_start(launch):
    app = launch(args=["--minimized"])
    assert app.info()["visible"] is True


def test_pages_run_under_the_policy_and_only_html_carries_it(launch):
    app = launch()
    # An inline script is refused by the policy the index page came with.
    assert app.eval("""
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true';
        document.body.appendChild(s);
        await new Promise(r => setTimeout(r, 50));
        return window.__inlineRan === true;
    """) is False
    answers = app.eval("""
        const script = document.querySelector('script[type=module]').getAttribute('src');
        const out = {};
        for (const path of ['/', '/index.html', '/setting', '/setting/', '/assets/nope-123.js', script]) {
            const r = await fetch(path);
            out[path === script ? 'script' : path] = [r.headers.get('content-type'),
                                                       r.headers.get('content-security-policy')];
        }
        return out;
    """)
    script_type, script_csp = answers.pop("script")
    assert script_type.startswith("text/javascript") and script_csp is None
    for path, (ctype, csp) in answers.items():
        assert ctype.startswith("text/html"), path
        assert csp and "script-src 'self'" in csp and "'sha256-" in csp, path
