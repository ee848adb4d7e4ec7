"""Signing in, the sprite catalogue and signing out, in the settings window of
the real program against the local stand-in companion service."""
from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

import pytest

from companion import CompanionService
from harness import holds_for, launched, recorder_profile, scaled, wait_for

DEMO_EMAIL = "demo@velkamo.test"
DEMO_TOKEN = "demo-token"
DEMO_SPRITES = ["mochi", "studio/Mochi Night", "mochi-winter", "mochi-beach"]
# The sprites that are done get a card; the others are still being made.
READY_SPRITES = ["mochi", "studio/Mochi Night"]
SEVEN_KINDS = ("brisawen_token", "brisawen_user", "brisawen_selected_pet", "brisawen_selected_sprite",
               "brisawen_cached_sprites", "brisawen_cached_sprite_manifest:", "brisawen_last_sync_at")

# Puts a value into a React-controlled field as typing does.
FILL = """
const set = (sel, v) => {
  const el = document.querySelector(sel);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
  el.dispatchEvent(new Event('input', {bubbles: true}));
};
"""


@pytest.fixture
def service():
    s = CompanionService()
    yield s
    s.stop()


def open_settings(app):
    assert app.invoke("open_settings_window") == {"ok": None}
    app.wait_ready(window="setting")
    return app


def settings_eval(app, script):
    return app.eval(script, window="setting")


def wait_sign_in_card(app):
    wait_for(lambda: settings_eval(app, "return !!document.querySelector('.vlk-login-card')"),
             timeout=20, what="sign-in card")


def sign_in_with_password(app, email, password):
    wait_sign_in_card(app)
    settings_eval(app, FILL + f"set('input[name=email]', {json.dumps(email)});"
                              f"set('input[name=password]', {json.dumps(password)});")
    wait_for(lambda: settings_eval(app, "return !document.querySelector('.vlk-login-primary').disabled"),
             what="sign-in button enabled")
    settings_eval(app, "document.querySelector('.vlk-login-primary').click()")


def catalogue(app):
    """What the My Sprites tab shows once it has loaded."""
    return settings_eval(app, """
      const c = document.querySelector('[data-testid=my-sprites]');
      if (!c || c.dataset.state === 'loading') return null;
      return {offline: c.dataset.offline === 'true', unauthenticated: c.dataset.unauthenticated === 'true',
              ids: [...c.querySelectorAll('[data-sprite-id]')].map((card) => card.dataset.spriteId),
              text: c.textContent};
    """)


def show_tab(app, tab):
    settings_eval(app, f"document.querySelector('.vlk-nav-item[data-tab=\"{tab}\"]').click()")


def account_line(app, expect):
    """The Settings tab's account line once it says `expect` (it reads the session as it mounts)."""
    show_tab(app, 1)
    return wait_for(lambda: (lambda t: t if t and expect in t else None)(
        settings_eval(app, "return document.querySelector('[data-row=account] [data-desc]')?.textContent")),
        what="account line")


def wait_catalogue(app, offline, ids=READY_SPRITES, timeout=20):
    return wait_for(lambda: (lambda c: c if c and c["offline"] == offline and c["ids"] == ids else None)(catalogue(app)),
                    timeout=timeout, what=f"catalogue (offline={offline})")


def auth(profile):
    p = profile.data_dir / "auth.json"
    return json.loads(p.read_text()) if p.exists() else {}


def files_containing(root: Path, word: str):
    hits = []
    for p in root.rglob("*"):
        if p.is_file() and word.encode() in p.read_bytes():
            hits.append(p)
    return hits


def has_kind(doc, kind):
    return any(k == kind or (kind.endswith(":") and k.startswith(kind)) for k in doc)


def store_set(app, profile, values: dict):
    """Sets keys of "auth.json" through the program's own store, as a page does."""
    path = str(profile.data_dir / "auth.json")
    settings_eval(app, f"""
      const ipc = window.__VELKAMO_IPC__;
      const rid = await ipc.invoke('plugin:store|load', {{path: {json.dumps(path)}, options: {{autoSave: true}}}});
      for (const [key, value] of Object.entries({json.dumps(values)})) await ipc.invoke('plugin:store|set', {{rid, key, value}});
      await ipc.invoke('plugin:store|save', {{rid}});
    """)


def sign_out(app):
    show_tab(app, 1)
    wait_for(lambda: settings_eval(app, "return !!document.querySelector('[data-row=account] button')"), what="sign-out button")
    settings_eval(app, "document.querySelector('[data-row=account] button').click()")
    wait_sign_in_card(app)


def fill_media_caches(profile):
    for folder in ("sprite-cache", "glb-cache"):
        d = profile.app_config_dir / folder / "mochi"
        d.mkdir(parents=True, exist_ok=True)
        (d / "idle.webm").write_bytes(b"clip")


def test_password_sign_in_catalogue_offline_cache_and_sign_out(launch, profile, service):
    app = open_settings(launch(env=service.env()))
    sign_in_with_password(app, DEMO_EMAIL, "velkamo")
    c = wait_catalogue(app, offline=False)
    # Sprites still being made get no card, only a hint.
    assert "Some sprites are still generating." in c["text"]
    account_line(app, "Signed in as demo@velkamo.test · Last sync: ")
    show_tab(app, 0)

    doc = auth(profile)
    # No secret service holds an unlocked keyring in this session: the token is
    # sealed with the per-user key, which lives outside the data folders.
    assert doc["brisawen_token"].startswith("vlk-protected:box:")
    assert doc["brisawen_user"]["email"] == DEMO_EMAIL
    assert [s["id"] for s in doc["brisawen_cached_sprites"]] == DEMO_SPRITES
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", doc["brisawen_last_sync_at"])
    assert files_containing(profile.appdata, DEMO_TOKEN) == []
    key = profile.root / "xdg-data" / "com.velkamo.desktop" / "token.key"
    assert key.stat().st_mode & 0o777 == 0o600
    assert key.parent.stat().st_mode & 0o777 == 0o700
    assert not str(key).startswith(str(profile.appdata))
    # The service saw the real token: the page revealed it for the call.
    calls = [r for r in service.requests("/api/sprite") if r["method"] == "GET"]
    assert calls and calls[-1]["headers"]["authorization"] == f"Bearer {DEMO_TOKEN}"

    # Without the service the list comes from the cache, marked offline.
    service.stop()
    app.reload(window="setting")
    c = wait_catalogue(app, offline=True)
    assert "Network unavailable" in c["text"]

    # A copied data folder carries no usable token.
    copy = Path(tempfile.mkdtemp(prefix="velkamo-copy-"))
    try:
        shutil.copytree(profile.data_dir, copy / "Velkamo")
        marked = json.loads((copy / "Velkamo" / "auth.json").read_text())["brisawen_token"]
        assert DEMO_TOKEN not in marked
    finally:
        shutil.rmtree(copy, ignore_errors=True)

    store_set(app, profile, {"brisawen_cached_sprite_manifest:mochi": {"version": 2},
                             "brisawen_cached_sprite_manifest:studio/Mochi Night": {"version": 2},
                             "brisawen_selected_sprite": "mochi", "brisawen_selected_pet": "pip"})
    fill_media_caches(profile)
    assert all(has_kind(auth(profile), k) for k in SEVEN_KINDS)

    sign_out(app)
    doc = auth(profile)
    assert [k for k in SEVEN_KINDS if has_kind(doc, k)] == []
    assert not (profile.app_config_dir / "sprite-cache").exists()
    assert not (profile.app_config_dir / "glb-cache").exists()
    assert app.proc.poll() is None


def test_a_key_and_folder_left_open_to_others_are_made_private_before_use(launch, profile):
    folder = profile.root / "xdg-data" / "com.velkamo.desktop"
    folder.mkdir(parents=True)
    folder.chmod(0o755)
    key = folder / "token.key"
    key.write_bytes(os.urandom(32))
    key.chmod(0o644)
    app = launch()
    sealed = app.invoke("protect_text", {"text": "tok_9fA2kQ7Lm"})["ok"]
    assert sealed.startswith("vlk-protected:box:")
    assert app.invoke("reveal_protected_text", {"value": sealed}) == {"ok": "tok_9fA2kQ7Lm"}
    assert folder.stat().st_mode & 0o777 == 0o700
    assert key.stat().st_mode & 0o777 == 0o600


PRIVATE_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_keyring(profile):
    """A session bus of the test's own with gnome-keyring-daemon, its login keyring unlocked."""
    if not shutil.which("gnome-keyring-daemon"):
        pytest.skip("gnome-keyring-daemon is not installed")
    env = {**os.environ, **profile.env()}
    # A bus that starts no service on demand: only the daemon started here
    # answers, and nothing is left running after the test.
    conf = profile.root / "bus.conf"
    conf.write_text(PRIVATE_BUS_CONFIG)
    bus = subprocess.Popen(["dbus-daemon", f"--config-file={conf}", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    keyring.stdin.write(b"test-password")
    keyring.stdin.close()

    def owned():
        # Asking the keyring before it owns its name would have the bus start a
        # second daemon (without the unlocked keyring).
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                           env=env, capture_output=True, text=True, timeout=scaled(10))
        return "boolean true" in r.stdout
    try:
        wait_for(owned, timeout=10, what="keyring daemon")
    except TimeoutError:
        keyring.kill()
        bus.kill()
        pytest.skip("gnome-keyring-daemon did not start in this session")
    return bus, keyring, env


def secret_lookup(env, item_id):
    r = subprocess.run(["secret-tool", "lookup", "id", item_id], env=env, capture_output=True, text=True,
                       timeout=scaled(10))
    return r.stdout if r.returncode == 0 else None


def test_token_lives_in_the_desktop_keyring_and_sign_out_removes_it(launch, profile, service):
    bus, keyring, env = start_keyring(profile)
    try:
        app = open_settings(launch(env={**service.env(), "DBUS_SESSION_BUS_ADDRESS": env["DBUS_SESSION_BUS_ADDRESS"]}))
        sign_in_with_password(app, DEMO_EMAIL, "velkamo")
        wait_catalogue(app, offline=False)

        marked = auth(profile)["brisawen_token"]
        m = re.fullmatch(r"vlk-protected:keyring:([0-9a-f]{32})", marked)
        assert m, marked
        assert secret_lookup(env, m.group(1)) == DEMO_TOKEN
        assert not (profile.root / "xdg-data" / "com.velkamo.desktop" / "token.key").exists()
        assert files_containing(profile.appdata, DEMO_TOKEN) == []
        assert files_containing(profile.root / "xdg-data" / "keyrings", DEMO_TOKEN) == []

        # The reveal answers only values of ours.
        for bad in [DEMO_TOKEN, "vlk-protected:keyring:" + "0" * 32, "vlk-protected:box:AAAA", ""]:
            assert "err" in app.invoke("reveal_protected_text", {"value": bad}, window="setting"), bad

        sign_out(app)
        assert "brisawen_token" not in auth(profile)
        assert secret_lookup(env, m.group(1)) is None
        assert "err" in app.invoke("reveal_protected_text", {"value": marked}, window="setting")
    finally:
        keyring.terminate()
        bus.terminate()
        keyring.wait(5)
        bus.wait(5)


def code_of(url):
    return parse_qs(urlsplit(url).query)["desktop_code"][0]


def click_provider(app, provider):
    wait_sign_in_card(app)
    settings_eval(app, f"document.querySelector('[data-provider={provider}]').click()")
    wait_for(lambda: settings_eval(app, "return !!document.querySelector('.vlk-login-waiting')"), what="waiting box")


def test_browser_sign_in_completes_after_approval_and_an_expired_code_ends(launch, profile, service):
    record = recorder_profile(profile)
    app = open_settings(launch(env=service.env()))

    click_provider(app, "google")
    url = wait_for(lambda: launched(record), what="sign-in page opened")[0]
    code = code_of(url)
    assert re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", code)
    assert url == f"{service.origin}/en/auth?desktop_code={code}&provider=google"
    wait_for(lambda: service.requests(f"/api/auth/desktop/poll"), what="first poll")
    assert service.approve(code) == (200, {"ok": True})
    wait_catalogue(app, offline=False)
    assert auth(profile)["brisawen_token"].startswith("vlk-protected:")
    assert auth(profile)["brisawen_user"]["email"] == DEMO_EMAIL
    # Neither the code nor the query reaches the log.
    assert code not in app.log_text()
    assert "desktop_code" not in app.log_text()

    sign_out(app)
    click_provider(app, "wechat")
    url = wait_for(lambda: launched(record)[1:], what="second sign-in page")[0]
    second = code_of(url)
    assert second != code and url.endswith("&provider=wechat")
    wait_for(lambda: any(second in r["url"] for r in service.requests("/api/auth/desktop/poll")), what="poll of the new code")
    # Five minutes pass on both sides: the service lets the code expire, the page gives up.
    service.advance_clock(5 * 60 * 1000 + 1000)
    settings_eval(app, "const real = Date.now.bind(Date); Date.now = () => real() + 301000;")
    wait_for(lambda: settings_eval(app, "return document.querySelector('.vlk-login-err')?.textContent"),
             timeout=10, what="time-out message")
    assert settings_eval(app, "return document.querySelector('.vlk-login-err').textContent") == \
        "Timed out waiting for web sign-in. Please try again."
    assert settings_eval(app, "return !!document.querySelector('.vlk-login-providers')")
    assert service.approve(second)[0] == 410
    # The page polls no more: no session arrives.
    holds_for(lambda: "brisawen_token" not in auth(profile), 2.5, what="no session")
    assert settings_eval(app, "return !!document.querySelector('.vlk-login-card')")


def test_revoked_token_takes_the_unauthenticated_path(launch, profile, service):
    # A token an earlier version left in the clear, which the service has since revoked.
    profile.data_dir.mkdir(parents=True, exist_ok=True)
    cached = [{"id": "mochi", "name": "Mochi", "status": "done"}]
    (profile.data_dir / "auth.json").write_text(json.dumps(
        {"brisawen_token": "revoked-token", "brisawen_cached_sprites": cached}, indent=2))
    app = open_settings(launch(env=service.env()))
    c = wait_catalogue(app, offline=False, ids=[])
    assert c["unauthenticated"]
    assert c["text"] == "Not signed in. Please sign in first to manage sprites."
    calls = [r for r in service.requests("/api/sprite") if r["method"] == "GET"]
    assert calls[-1]["headers"]["authorization"] == "Bearer revoked-token"
    # The client leaves the refused token and the cache where they are.
    doc = auth(profile)
    assert doc["brisawen_token"] == "revoked-token" and doc["brisawen_cached_sprites"] == cached
    assert app.proc.poll() is None
