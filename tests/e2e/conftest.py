import pytest

from harness import App, Display, Profile


def pytest_configure(config):
    config.addinivalue_line("markers", "soak: a long test under a load of its own; runs only when asked for "
                                       "with -m soak, alone (scripts/test.sh runs it after the parallel suite)")


def pytest_collection_modifyitems(config, items):
    # Its load would starve the tests running beside it, and it takes ten minutes.
    if "soak" in (config.getoption("markexpr") or ""):
        return
    skip = pytest.mark.skip(reason="soak test: run it alone with -m soak")
    for item in items:
        if item.get_closest_marker("soak"):
            item.add_marker(skip)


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


LOG_TAIL_LINES = 25


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed test's report ends with the last lines each program run it started wrote
    to its log and to stderr: what the program saw is often the only clue to a failure on
    another machine."""
    outcome = yield
    report = outcome.get_result()
    if report.when != "call" or not report.failed:
        return
    for n, app in enumerate(getattr(item, "velkamo_runs", ()), 1):
        for name, text in (("log", app.log_text()), ("stderr", app.stderr())):
            tail = text.splitlines()[-LOG_TAIL_LINES:]
            if tail:
                report.sections.append((f"program run {n}: last lines of its {name}", "\n".join(tail)))


@pytest.fixture
def launch(request, display, profile):
    """Starts the program; every run is stopped at the end of the test."""
    runs = request.node.velkamo_runs = []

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
