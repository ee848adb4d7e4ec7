"""Updates: the program checks the stand-in's update document, downloads the
offered release archive, verifies its signature and replaces a user-writable
installation made with `cmake --install`, then restarts from it."""
from __future__ import annotations

import base64
import os
import shutil
import subprocess
import tarfile
import tempfile
from pathlib import Path

import pytest

from companion import CompanionService
from harness import BINARY, App, wait_for

BUILD = BINARY.parent
SIGN = BUILD / "velkamo-sign-update"
VERSION = "0.3.4"

FLOW = """
const ipc = window.__VELKAMO_IPC__;
const events = [];
ipc.addListener('updater://progress', (p) => events.push(p));
await ipc.invoke('plugin:event|listen', {event: 'updater://progress', handler: 1});
let check, install;
try { check = {ok: await ipc.invoke('plugin:updater|check', {})}; } catch (e) { check = {err: String(e)}; }
if (check.ok) {
  try { install = {ok: await ipc.invoke('plugin:updater|download_and_install', {id: 7})}; }
  catch (e) { install = {err: String(e)}; }
}
await new Promise((r) => setTimeout(r, 300));
return {check, install, events};
"""


@pytest.fixture(scope="module")
def release(tmp_path_factory):
    """A signing key made here, the install layout and a signed CPack archive."""
    tmp = tmp_path_factory.mktemp("release")
    secret, public = tmp / "key.secret", tmp / "key.pub"
    subprocess.run([str(SIGN), "keygen", str(secret), str(public)], check=True)
    out = tmp / "pkg"
    subprocess.run(["cpack", "-G", "TGZ", "-B", str(out), "--config", str(BUILD / "CPackConfig.cmake")],
                   check=True, capture_output=True, cwd=BUILD)
    archive = next(out.glob("velkamo-*.tar.gz"))
    with tarfile.open(archive) as t:
        names = t.getnames()
    top = names[0].split("/")[0]
    for member in ("bin/velkamo", "share/applications/com.velkamo.desktop.desktop",
                   "share/icons/hicolor/32x32/apps/com.velkamo.desktop.png",
                   "share/icons/hicolor/128x128/apps/com.velkamo.desktop.png",
                   "share/icons/hicolor/256x256/apps/com.velkamo.desktop.png", "share/velkamo/installation"):
        assert f"{top}/{member}" in names, member
    subprocess.run([str(SIGN), "sign", str(secret), str(archive)], check=True)
    subprocess.run([str(SIGN), "verify", str(public), str(archive)], check=True, capture_output=True)
    return {"archive": archive, "signature": Path(str(archive) + ".minisig").read_text(),
            "pubkey": base64.b64encode(public.read_bytes()).decode(), "tmp": tmp}


@pytest.fixture
def service():
    svc = CompanionService()
    yield svc
    svc.stop()


@pytest.fixture
def installation():
    """A user-writable installation of this build, tagged so a swap shows."""
    parent = Path(tempfile.mkdtemp(prefix="velkamo-install-"))
    root = parent / "velkamo"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(root)], check=True, capture_output=True)
    (root / "share/velkamo/tag").write_text("old")
    yield root
    shutil.rmtree(parent, ignore_errors=True)


def offer(service, release, version="0.3.5", data=None, size=None, signature=None, cut_at=None):
    data_file = release["archive"] if data is None else data
    body = {"name": "velkamo.tar.gz", "file": str(data_file)}
    if cut_at is not None:
        body["cutAt"] = cut_at
    assert service.control("release", body)[0] == 200
    doc = {"version": version, "notes": "fixes", "pub_date": "2026-12-01T00:00:00Z",
           "url": service.origin + "/desktop/velkamo/releases/velkamo.tar.gz",
           "size": size if size is not None else Path(data_file).stat().st_size,
           "signature": signature if signature is not None else release["signature"]}
    assert service.control("update-manifest", doc)[0] == 200


def start(display, profile, service, release, binary):
    env = {**service.env(), "VELKAMO_UPDATE_ENDPOINT": service.origin + "/desktop/velkamo/latest.json",
           "VELKAMO_UPDATER_PUBKEY": release["pubkey"]}
    return App(display, profile, env=env, binary=binary).wait_ready()


def snapshot(root: Path) -> dict:
    return {str(p.relative_to(root)): p.stat().st_size for p in sorted(root.rglob("*"))}


def processes_running(exe: Path) -> list[int]:
    pids = []
    for d in Path("/proc").iterdir():
        if d.name.isdigit():
            try:
                if os.readlink(d / "exe") == str(exe):
                    pids.append(int(d.name))
            except OSError:
                pass
    return pids


def test_equal_version_is_latest(display, profile, service, release):
    assert service.control("update-manifest", {"version": VERSION, "notes": "same"})[0] == 200
    app = start(display, profile, service, release, BINARY)
    try:
        result = app.eval(FLOW)
        assert result["check"] == {"ok": None}
        assert result["events"] == []
    finally:
        app.stop()


def restarted_from(installation: Path, pids: list[int]):
    """The program running again from the new installation (its ids go into
    pids, for the clean-up), which lets the previous one go."""
    exe = installation / "bin/velkamo"
    wait_for(lambda: processes_running(exe), 20, what="the restarted program")
    pids += processes_running(exe)
    wait_for(lambda: not (installation.parent / ".velkamo.previous").exists(), 20,
             what="the previous installation removed")
    assert sorted(p.name for p in installation.parent.iterdir()) == ["velkamo"]


def end_restarted(pids: list[int]):
    for pid in pids:
        try:
            os.kill(pid, 15)
        except ProcessLookupError:
            pass
    for pid in pids:
        wait_for(lambda: not Path(f"/proc/{pid}").exists() or
                 Path(f"/proc/{pid}/stat").read_text().split()[2] == "Z", 15, what="restarted program ended")


def test_signed_update_installs_and_restarts_from_the_new_installation(display, profile, service, release, installation):
    offer(service, release)
    exe = installation / "bin/velkamo"
    app = start(display, profile, service, release, exe)
    new_pids = []
    try:
        result = app.eval(FLOW, timeout=60)
        assert result["check"]["ok"]["version"] == "0.3.5"
        assert result["check"]["ok"]["currentVersion"] == VERSION
        assert result["install"] == {"ok": None}, result
        kinds = [e["event"] for e in result["events"]]
        assert kinds[0] == "Started" and kinds[-1] == "Finished" and "Progress" in kinds
        assert all(e["id"] == 7 for e in result["events"])
        size = release["archive"].stat().st_size
        assert result["events"][0]["data"]["contentLength"] == size
        assert sum(e["data"]["chunkLength"] for e in result["events"] if e["event"] == "Progress") == size
        # The new installation is in place; the previous one waits beside it.
        assert not (installation / "share/velkamo/tag").exists()
        previous = installation.parent / ".velkamo.previous"
        assert (previous / "share/velkamo/tag").read_text() == "old"

        try:
            app.eval("window.__VELKAMO_IPC__.invoke('restart_app', {}); return true;")
        except ConnectionError:
            pass  # the program may end before it answers
        app.proc.wait(20)
        restarted_from(installation, new_pids)
    finally:
        end_restarted(new_pids)
        app.stop()


@pytest.mark.parametrize("fault", ["bad_signature", "cut_download", "over_size_cap"])
def test_failed_update_leaves_the_installation_unchanged(display, profile, service, release, installation, fault):
    archive = release["archive"]
    size = archive.stat().st_size
    if fault == "bad_signature":
        tampered = release["tmp"] / "tampered.tar.gz"
        data = bytearray(archive.read_bytes())
        data[len(data) // 2] ^= 0xFF
        tampered.write_bytes(bytes(data))
        offer(service, release, data=tampered)
        expect = "signature does not match"
    elif fault == "cut_download":
        offer(service, release, cut_at=size // 3)
        expect = "incomplete"
    else:
        # The document announces less than the server sends.
        offer(service, release, size=size // 2)
        expect = "larger than announced"
    before = snapshot(installation)
    app = start(display, profile, service, release, installation / "bin/velkamo")
    try:
        result = app.eval(FLOW, timeout=60)
        assert result["check"]["ok"]["version"] == "0.3.5"
        assert expect in result["install"]["err"], result["install"]
        assert snapshot(installation) == before
        assert sorted(p.name for p in installation.parent.iterdir()) == ["velkamo"]
    finally:
        app.stop()


def test_program_outside_an_installation_refuses_with_a_clear_error(display, profile, service, release):
    offer(service, release)
    app = start(display, profile, service, release, BINARY)
    try:
        result = app.eval(FLOW, timeout=60)
        assert "not installed from a release archive" in result["install"]["err"]
        assert result["events"] == []
    finally:
        app.stop()


def test_plain_http_endpoint_elsewhere_is_refused(display, profile, service, release):
    env = {**service.env(), "VELKAMO_UPDATE_ENDPOINT": "http://example.invalid/latest.json",
           "VELKAMO_UPDATER_PUBKEY": release["pubkey"]}
    app = App(display, profile, env=env).wait_ready()
    try:
        assert "https only" in app.eval(FLOW)["check"]["err"]
    finally:
        app.stop()


# The update row of the settings page, followed from the moment of the click.
OPEN_UPDATE_ROW = """
const until = async (sel) => {
  for (let i = 0; i < 400 && !document.querySelector(sel); i++) await new Promise((r) => setTimeout(r, 50));
  return document.querySelector(sel);
};
(await until('.vlk-nav-item[data-tab="1"]')).click();
await until('[data-row=update] button');
const desc = document.querySelector('[data-row=update] [data-desc]');
window.__texts = [desc.textContent];
new MutationObserver(() => {
  if (window.__texts.at(-1) !== desc.textContent) window.__texts.push(desc.textContent);
}).observe(desc, {childList: true, characterData: true, subtree: true});
document.querySelector('[data-row=update] button').click();
return null;
"""


def open_update_row(app):
    assert app.invoke("open_settings_window") == {"ok": None}
    app.wait_ready(window="setting")
    app.eval(OPEN_UPDATE_ROW, window="setting", timeout=30)


def update_texts(app):
    return app.eval("return window.__texts", window="setting")


def test_settings_page_says_latest_for_an_equal_version(display, profile, service, release):
    assert service.control("update-manifest", {"version": VERSION, "notes": "same"})[0] == 200
    app = start(display, profile, service, release, BINARY)
    try:
        open_update_row(app)
        wait_for(lambda: update_texts(app)[-1] == "You are already on the latest version.", 20, what="latest")
        assert "Connecting to the update service..." in update_texts(app)
    finally:
        app.stop()


def test_settings_page_installs_a_signed_update_and_restarts_from_it(display, profile, service, release, installation):
    offer(service, release)
    exe = installation / "bin/velkamo"
    app = start(display, profile, service, release, exe)
    new_pids = []
    try:
        open_update_row(app)
        # The page restarts the program itself once the update is in place.
        app.proc.wait(60)
        assert not (installation / "share/velkamo/tag").exists()
        restarted_from(installation, new_pids)
    finally:
        end_restarted(new_pids)
        app.stop()


def test_settings_page_shows_a_bad_signature_and_changes_nothing(display, profile, service, release, installation):
    tampered = release["tmp"] / "tampered-page.tar.gz"
    data = bytearray(release["archive"].read_bytes())
    data[len(data) // 2] ^= 0xFF
    tampered.write_bytes(bytes(data))
    offer(service, release, data=tampered)
    before = snapshot(installation)
    app = start(display, profile, service, release, installation / "bin/velkamo")
    try:
        open_update_row(app)
        wait_for(lambda: "signature" in update_texts(app)[-1], 60, what="the error state")
        texts = update_texts(app)
        assert "Version 0.3.5 is available. Preparing the download." in texts
        assert any(t.startswith("Downloading update: ") and " / " in t for t in texts), texts
        assert "Update downloaded. Installing and restarting." in texts
        assert app.eval("return document.querySelector('[data-row=update] button').disabled", window="setting") is False
        assert snapshot(installation) == before
        assert app.proc.poll() is None
    finally:
        app.stop()
