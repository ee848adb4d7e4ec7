import pytest

from harness import App, Display, Profile


@pytest.fixture
def display():
    d = Display()
    yield d
    d.close()


@pytest.fixture
def profile():
    p = Profile()
    yield p
    p.cleanup()


@pytest.fixture
def launch(display, profile):
    """Starts the program; every run is stopped at the end of the test."""
    runs = []

    def _launch(env=None, args=(), ready=True, disp=None, prof=None, binary=None, before_start=None):
        app = App(disp or display, prof or profile, env=env, args=args, binary=binary, before_start=before_start)
        runs.append(app)
        if ready:
            app.wait_ready()
        return app

    yield _launch
    for app in runs:
        if app.proc.poll() is None:
            app.stop()
