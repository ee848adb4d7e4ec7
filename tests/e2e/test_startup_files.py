"""Files the program reads at start, damaged the way a careless disk or user
leaves them: the program starts every time, says what it could not use and
carries on with the defaults."""
import os

import pytest

from harness import wait_for

JA = {"LC_ALL": "", "LC_MESSAGES": "", "LANG": "ja_JP.UTF-8"}
JA_FIRST_LABEL = "精霊を表示"

# Every file of the data folder that start-up or the pages' first load reads.
DATA_FILES = ["settings.json", "pets.json", "diag-session.open", "render-software", "diag-last-crash.json",
              "diag-device-id.txt", "auth.json", "companion.json"]
LEGACY_FILES = ["settings.json", "pets.json"]


def damage(path, kind):
    path.parent.mkdir(parents=True, exist_ok=True)
    if kind == "folder":
        path.mkdir()
        (path / "inside.txt").write_text("not ours")
    elif kind == "empty":
        path.write_bytes(b"")
    elif kind == "invalid JSON":
        path.write_bytes(b'{"app": {"theme": "light", ')
    elif kind == "invalid UTF-8":
        path.write_bytes(b'{"app": {"language": "en", "theme": "light\xff\xfe"}}')
    elif kind == "dangling link":
        os.symlink(path.parent / f"gone-{path.name}", path)


# What the log says about "settings.json" in the data folder, per damage.
SETTINGS_LINE = {
    "folder": "[velkamo::app::conf][ERROR] Error reading settings.json: Is a directory",
    "empty": "[velkamo::app::conf][ERROR] settings.json parse failed, using defaults: ",
    "invalid JSON": "[velkamo::app::conf][ERROR] settings.json parse failed, using defaults: ",
    "invalid UTF-8": "[velkamo::app::conf][ERROR] Error reading settings.json: stream did not contain valid UTF-8",
    # Nothing is there to read: the defaults are written where the link points.
    "dangling link": "[velkamo::app::conf][INFO] Create default config file: settings.json",
}

# The legacy copy of "settings.json" when the data folder has none: a file is
# carried over as it is, anything else is left where it is.
LEGACY_SETTINGS_LINE = {
    "folder": "[velkamo::app::conf][INFO] Create default config file: settings.json",
    "empty": "[velkamo::app::conf][ERROR] settings.json parse failed, using defaults: ",
    "invalid JSON": "[velkamo::app::conf][ERROR] settings.json parse failed, using defaults: ",
    "invalid UTF-8": "[velkamo::app::conf][ERROR] Error reading settings.json: stream did not contain valid UTF-8",
    "dangling link": "[velkamo::app::conf][INFO] Create default config file: settings.json",
}

KINDS = list(SETTINGS_LINE)


def started_with_defaults(app):
    """The program runs, its overlay page loaded, and the tray speaks the
    system's language (the default for a settings file it cannot use)."""
    assert app.proc.poll() is None
    labels = [e.get("label") for e in app.trays()[0]["menu"]]
    assert labels[0] == JA_FIRST_LABEL
    assert app.eval("return document.readyState") == "complete"


@pytest.mark.parametrize("kind", KINDS)
def test_damaged_data_files_never_stop_the_start(launch, profile, kind):
    for name in DATA_FILES:
        damage(profile.data_dir / name, kind)
    app = launch(env=JA)
    started_with_defaults(app)
    log = app.log_text()
    assert SETTINGS_LINE[kind] in log
    assert "app started" in log
    # A second start meets the same files (and whatever the first left).
    app.stop()
    again = launch(env=JA)
    started_with_defaults(again)
    assert again.stderr().count("fatal") == 0
    if kind == "folder":
        # Folders that carry our names are not ours to remove.
        for name in DATA_FILES:
            assert (profile.data_dir / name / "inside.txt").exists(), name


@pytest.mark.parametrize("kind", KINDS)
def test_damaged_legacy_files_never_stop_the_start(launch, profile, kind):
    legacy = profile.appdata / "BrisawenPet"
    for name in LEGACY_FILES:
        damage(legacy / name, kind)
    app = launch(env=JA)
    started_with_defaults(app)
    log = app.log_text()
    assert LEGACY_SETTINGS_LINE[kind] in log
    assert "app started" in log


def test_a_file_where_the_legacy_folder_belongs_never_stops_the_start(launch, profile):
    (profile.appdata / "BrisawenPet").write_text("not a folder")
    app = launch(env=JA)
    started_with_defaults(app)
    wait_for(lambda: (profile.data_dir / "settings.json").is_file(), what="default settings")
    assert "[velkamo::app::conf][INFO] Create default config file: settings.json" in app.log_text()
