import configparser
import json
import os
import shutil
import subprocess

import pytest

from harness import BINARY, scaled, wait_for

ACL = "Command {} not allowed by ACL"


def asset_url(path) -> str:
    from urllib.parse import quote
    return "asset://localhost/" + quote(str(path), safe="")


def make_media(folder):
    """A 24x16 PNG and a one-second 64x64 VP9 WebM."""
    folder.mkdir(parents=True, exist_ok=True)
    png, webm = folder / "still.png", folder / "clip.webm"
    quiet = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi"]
    subprocess.run(quiet + ["-i", "color=blue:s=24x16", "-frames:v", "1", str(png)], check=True, timeout=scaled(60))
    subprocess.run(quiet + ["-i", "color=red:s=64x64:d=1", "-c:v", "libvpx-vp9", str(webm)], check=True, timeout=scaled(120))
    return png, webm


def test_facility_calls_pass_the_grants_of_their_window(launch, profile):
    app = launch()
    assert app.invoke("plugin:window|set_title", {"label": "main", "value": "x"}) == {
        "err": ACL.format("plugin:window|set_title")}
    assert app.info()["title"] == "Velkamo"
    for refused in ["plugin:fs|read", "plugin:fs|seek", "plugin:fs|write_text_file", "plugin:window|set_decorations",
                    "plugin:webview|print"]:
        assert app.invoke(refused, {"rid": 1}) == {"err": ACL.format(refused)}

    assert app.invoke("plugin:app|version") == {"ok": "0.3.4"}
    assert app.invoke("plugin:app|name") == {"ok": "Velkamo"}
    assert app.invoke("plugin:path|resolve_directory", {"directory": "AppConfig"}) == {
        "ok": str(profile.app_config_dir)}
    assert app.invoke("plugin:path|join", {"paths": [str(profile.app_config_dir), "sprite-cache", "a.webm"]}) == {
        "ok": str(profile.app_config_dir / "sprite-cache" / "a.webm")}
    assert app.invoke("plugin:window|get_all_windows") == {"ok": ["main"]}
    size = app.invoke("plugin:window|inner_size", {"label": "main"})["ok"]
    assert size["width"] > 0 and size["height"] > 0

    # A window of any other label may call no facility command, and no
    # application command either: those answer only the capability's windows.
    assert app.invoke("plugin:window|create", {"options": {"label": "other", "url": "/", "width": 200,
                                                           "height": 150}}) == {"ok": None}
    wait_for(lambda: "other" in app.windows(), what="second window")
    app.wait_ready(window="other")
    assert app.invoke("plugin:store|get", {"rid": 1, "key": "x"}, window="other") == {
        "err": ACL.format("plugin:store|get")}
    assert app.invoke("plugin:window|show", {}, window="other") == {"err": ACL.format("plugin:window|show")}
    answer = app.invoke("combine_config_path", {"config_name": "settings.json"}, window="other")
    assert answer == {"err": "Command combine_config_path not allowed by ACL"}
    assert app.invoke("combine_config_path", {"config_name": "settings.json"}) == {
        "ok": str(profile.data_dir / "settings.json")}


def test_store_is_shared_kept_inside_the_data_folders_and_saved(launch, profile):
    profile.data_dir.mkdir(parents=True, exist_ok=True)
    # A file the pages leave alone while they start (they rewrite settings.json).
    (profile.data_dir / "companion.json").write_text('{"app": {"theme": "light"}}')
    settings = str(profile.data_dir / "companion.json")
    app = launch()
    rid = app.invoke("plugin:store|load", {"path": settings, "options": {"autoSave": False, "defaults": {}}})["ok"]
    assert app.invoke("plugin:store|get", {"rid": rid, "key": "app"}) == {"ok": [{"theme": "light"}, True]}
    assert app.invoke("plugin:store|get", {"rid": rid, "key": "nope"}) == {"ok": [None, False]}

    # The settings window's page gets the same store.
    app.invoke("plugin:window|create", {"options": {"label": "setting", "url": "/setting"}})
    wait_for(lambda: "setting" in app.windows(), what="settings window")
    app.wait_ready(window="setting")
    assert app.invoke("plugin:store|load", {"path": settings, "options": {}}, window="setting") == {"ok": rid}
    assert app.invoke("plugin:store|set", {"rid": rid, "key": "extra", "value": [1, 2]}, window="setting") == {
        "ok": None}
    assert app.invoke("plugin:store|get", {"rid": rid, "key": "extra"}) == {"ok": [[1, 2], True]}
    assert app.invoke("plugin:store|save", {"rid": rid}) == {"ok": None}
    assert json.loads((profile.data_dir / "companion.json").read_text()) == {"app": {"theme": "light"},
                                                                            "extra": [1, 2]}

    # Auto-saving stores write shortly after a change without being asked.
    auth = profile.data_dir / "auth.json"
    arid = app.invoke("plugin:store|load", {"path": str(auth), "options": {"autoSave": True}})["ok"]
    app.invoke("plugin:store|set", {"rid": arid, "key": "brisawen_last_sync_at", "value": "2024"})
    wait_for(lambda: auth.exists() and json.loads(auth.read_text()) == {"brisawen_last_sync_at": "2024"},
             what="auto-saved store")

    outside = [str(profile.appdata / "elsewhere.json"),
               str(profile.data_dir / ".." / "elsewhere.json"),
               str(profile.home / "settings.json")]
    (profile.data_dir / "link").symlink_to(profile.home)
    outside.append(str(profile.data_dir / "link" / "x.json"))
    for path in outside:
        assert app.invoke("plugin:store|load", {"path": path, "options": {}}) == {"err": f"forbidden path: {path}"}
    assert not (profile.appdata / "elsewhere.json").exists()

    # Unsaved changes are written at exit.
    app.invoke("plugin:store|set", {"rid": rid, "key": "late", "value": True})
    assert app.stop() == 0
    assert json.loads((profile.data_dir / "companion.json").read_text())["late"] is True


def test_files_only_inside_the_two_folders(launch, profile):
    app = launch()
    cache = profile.app_config_dir / "sprite-cache"
    cards = profile.data_dir / "cards"
    assert app.invoke("plugin:fs|exists", {"path": str(cache)}) == {"ok": False}
    assert app.invoke("plugin:fs|mkdir", {"path": str(cache), "recursive": True}) == {"ok": None}
    assert app.invoke("plugin:fs|mkdir", {"path": str(cards), "recursive": True}) == {"ok": None}
    assert oct(cache.stat().st_mode & 0o777) == "0o700"
    payload = bytes(range(256)) * 3
    import base64
    b64 = base64.b64encode(payload).decode()
    assert app.invoke("plugin:fs|write_file", {"path": str(cache / "abc.webm"), "data": b64}) == {"ok": None}
    assert (cache / "abc.webm").read_bytes() == payload
    assert app.invoke("plugin:fs|read_file", {"path": str(cache / "abc.webm")}) == {"ok": b64}
    assert app.invoke("plugin:fs|exists", {"path": str(cache / "abc.webm")}) == {"ok": True}

    (profile.data_dir / "companion.json").write_text('{"companion": {}}')
    assert app.invoke("plugin:fs|read_text_file", {"path": str(profile.data_dir / "companion.json")}) == {
        "ok": '{"companion": {}}'}

    card = cards / "companion-card-2024-05-01.png"
    rid = app.invoke("plugin:fs|open", {"path": str(card), "options": {"write": True, "create": True,
                                                                       "truncate": True}})["ok"]
    assert app.invoke("plugin:fs|write", {"rid": rid, "data": base64.b64encode(b"PNGDATA").decode()}) == {"ok": 7}
    assert app.invoke("plugin:fs|read", {"rid": rid, "len": 4}) == {"err": ACL.format("plugin:fs|read")}
    assert app.invoke("plugin:resources|close", {"rid": rid}) == {"ok": None}
    assert card.read_bytes() == b"PNGDATA"

    secret = profile.root / "secret.txt"
    secret.write_text("do not read")
    (cache / "escape").symlink_to(profile.root)
    (cards / "innocent.png").symlink_to(secret)
    refused = [
        ("plugin:fs|read_text_file", str(secret)),
        ("plugin:fs|read_text_file", str(profile.appdata / "x.txt")),
        ("plugin:fs|read_text_file", str(cache / ".." / ".." / ".." / "secret.txt")),
        ("plugin:fs|read_text_file", str(cache / "escape" / "secret.txt")),
        ("plugin:fs|read_file", str(cards / "innocent.png")),
        ("plugin:fs|exists", str(profile.appdata)),
        ("plugin:fs|mkdir", str(profile.appdata / "new")),
        ("plugin:fs|remove", str(profile.root / "secret.txt")),
        ("plugin:fs|write_file", str(cache / "escape" / "planted.txt")),
        ("plugin:fs|open", str(cards / "innocent.png")),
    ]
    for cmd, path in refused:
        args = {"path": path, "data": "AA==", "recursive": True, "options": {"write": True}}
        assert app.invoke(cmd, args) == {"err": f"forbidden path: {path}"}, cmd
    assert secret.read_text() == "do not read"
    assert not (profile.root / "planted.txt").exists()
    assert not (profile.appdata / "new").exists()

    assert app.invoke("plugin:fs|remove", {"path": str(cache), "recursive": True}) == {"ok": None}
    assert not cache.exists()
    assert secret.exists()


def test_media_load_through_the_asset_scheme_and_other_files_are_refused(launch, profile):
    png, webm = make_media(profile.app_config_dir / "sprite-cache")
    secret = profile.appdata / "outside.txt"
    secret.write_text("private")
    app = launch()
    got = app.eval("""
        const img = new Image();
        const imgDone = new Promise((ok, bad) => { img.onload = ok; img.onerror = () => bad('image failed'); });
        img.src = %s;
        document.body.appendChild(img);
        await imgDone;

        // Media elements take blob URLs made from the asset scheme.
        const res = await fetch(%s);
        const type = res.headers.get('content-type');
        const blobUrl = URL.createObjectURL(await res.blob());
        const video = document.createElement('video');
        video.muted = true;
        const videoDone = new Promise((ok, bad) => {
            video.onloadeddata = ok; video.onerror = () => bad('video failed: ' + (video.error && video.error.code));
        });
        video.src = blobUrl;
        document.body.appendChild(video);
        await videoDone;
        URL.revokeObjectURL(blobUrl);

        const part = await fetch(%s, {headers: {Range: 'bytes=0-9'}});
        const partBytes = (await part.arrayBuffer()).byteLength;
        const refused = await fetch(%s);
        return {w: img.naturalWidth, h: img.naturalHeight, type, vw: video.videoWidth, vh: video.videoHeight,
                partStatus: part.status, partRange: part.headers.get('content-range'), partBytes,
                refusedStatus: refused.status, refusedBody: await refused.text()};
    """ % (json.dumps(asset_url(png)), json.dumps(asset_url(webm)), json.dumps(asset_url(webm)),
           json.dumps(asset_url(secret))), timeout=30)
    size = webm.stat().st_size
    assert got == {"w": 24, "h": 16, "type": "video/webm", "vw": 64, "vh": 64, "partStatus": 206,
                   "partRange": f"bytes 0-9/{size}", "partBytes": 10, "refusedStatus": 403, "refusedBody": ""}
    line = f"asset protocol not configured to allow the path: {secret}"
    wait_for(lambda: line in app.log_text(), what="refusal log line")
    assert "[ERROR] " + line in app.log_text()


def desktop_exec_argv(entry_text: str) -> list[str]:
    parser = configparser.RawConfigParser(delimiters=("=",))
    parser.optionxform = str
    parser.read_string(entry_text)
    raw = parser["Desktop Entry"]["Exec"]
    # String escapes of the file first, then the quoting of the Exec value.
    unescaped = raw.replace("\\\\", "\0").replace("\\s", " ").replace("\\n", "\n").replace("\\t", "\t") \
        .replace("\0", "\\")
    assert "%" not in unescaped.replace("%%", "")
    line = unescaped.replace("%%", "%")
    # Arguments are separated by spaces; a quoted one may hold the reserved
    # characters, with '"', '`', '$' and '\\' escaped by a backslash.
    args, current, quoted, i = [], None, False, 0
    while i < len(line):
        c = line[i]
        if quoted:
            if c == "\\" and i + 1 < len(line) and line[i + 1] in '"`$\\':
                current += line[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                current += c
        elif c == " ":
            if current is not None:
                args.append(current)
            current = None
        elif c == '"':
            quoted, current = True, current or ""
        else:
            assert c not in '"`$\\', f"reserved character {c!r} outside quotes"
            current = (current or "") + c
        i += 1
    assert not quoted
    if current is not None:
        args.append(current)
    return args


def test_autostart_round_trips_through_the_xdg_entry(launch, profile):
    folder = profile.root / "My Apps $HOME 100%"
    folder.mkdir()
    binary = folder / "velkamo"
    shutil.copy2(BINARY, binary)
    app = launch(binary=binary)
    entry = profile.root / "xdg-config" / "autostart" / "Velkamo.desktop"
    assert app.invoke("plugin:autostart|is_enabled") == {"ok": False}
    assert app.invoke("plugin:autostart|enable") == {"ok": None}
    assert entry.exists()
    text = entry.read_text()
    assert desktop_exec_argv(text) == [str(binary), "--minimized"]
    assert "Type=Application" in text.splitlines()
    assert app.invoke("plugin:autostart|is_enabled") == {"ok": True}
    assert app.invoke("plugin:autostart|disable") == {"ok": None}
    assert not entry.exists()
    assert app.invoke("plugin:autostart|is_enabled") == {"ok": False}
    assert app.invoke("plugin:autostart|disable") == {"ok": None}
