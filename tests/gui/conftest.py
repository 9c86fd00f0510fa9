"""Fixtures for the tests of the real box: the programs under test, what a
test starts (its lab), and the displays boxes go on: an Xvfb with a D-Bus
session (and so the accessibility bus), or a bare one. The Wayland
compositors are in test_wayland_top.py.

A server a test needs that does not start fails the test's setup with the
end of its log; one that dies while the test runs fails the test, saying so,
with the end of its log, whatever else the test found.
"""
import pathlib
import shutil
import signal
import subprocess

import pytest

import harness


def pytest_addoption(parser):
    group = parser.getgroup("quivo", "the programs under test")
    group.addoption("--quivo", help="the quivo program under test (quivo-gtk and quivo-qt beside it)")
    group.addoption("--no-worker-thread",
                    help="the module that, preloaded into quivo, keeps it from starting threads")
    group.addoption("--colour-window", help="the helper that fills the screen with red")
    group.addoption("--time-limit", type=float, default=0,
                    help="seconds a test may take before it fails and cleans up (0: no limit)")


class Programs:
    """The programs under test, from the command line."""

    def __init__(self, config):
        self.config = config

    def _path(self, option, what):
        value = self.config.getoption(option)
        if not value:
            pytest.fail("%s is needed: %s" % (option, what), pytrace=False)
        path = pathlib.Path(value).resolve()
        if not path.is_file():
            pytest.fail("%s: there is no %s" % (option, path), pytrace=False)
        return path

    @property
    def quivo(self):
        return self._path("--quivo", "the quivo program under test")

    @property
    def quivo_gtk(self):
        return self.quivo.parent / "quivo-gtk"

    @property
    def quivo_qt(self):
        return self.quivo.parent / "quivo-qt"

    @property
    def no_worker_thread(self):
        return self._path("--no-worker-thread", "the module that keeps quivo from starting threads")

    @property
    def colour_window(self):
        return self._path("--colour-window", "the helper that fills the screen with red")


@pytest.fixture(scope="session")
def programs(pytestconfig):
    return Programs(pytestconfig)


@pytest.fixture
def lab(programs):
    """What one test starts and makes, gone when it ends."""
    test_lab = harness.Lab(programs)
    yield test_lab
    test_lab.close()


@pytest.fixture(scope="module")
def module_lab(programs):
    """What a module's shared fixtures start and make."""
    module = harness.Lab(programs)
    yield module
    module.close()


def start_session_bus(lab, env):
    """A private D-Bus session bus; it starts the accessibility bus when GTK
    asks for it, in its own process group, and so they end together."""
    log = lab.log("dbus")
    proc, address = lab.start_saying(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                      "--print-address={fd}"], env, log)
    server = harness.Server("the D-Bus session bus", proc, log)
    if not address:
        harness.stop(proc)
        pytest.fail(server.report("did not start (%s)" % harness.exit_text(proc.poll())),
                    pytrace=False)
    server.address = address
    return server


@pytest.fixture(scope="module")
def desktop(module_lab):
    """An Xvfb with a D-Bus session and the accessibility bus, as a desktop
    has: boxes on it are read as a screen reader reads them."""
    return start_desktop(module_lab)


@pytest.fixture(scope="module", params=list(harness.WINDOW_MANAGERS))
def managed_desktop(request, module_lab):
    """The desktop above with a real window manager (each of
    harness.WINDOW_MANAGERS in turn), named in its `window_manager`."""
    x = start_desktop(module_lab)
    x.servers.append(harness.start_window_manager(module_lab, x, request.param))
    x.window_manager = request.param
    return x


@pytest.fixture(scope="module")
def kwin_desktop(module_lab):
    """The desktop above with Plasma's window manager, kwin_x11."""
    x = start_desktop(module_lab)
    x.servers.append(harness.start_window_manager(module_lab, x, "kwin_x11"))
    x.window_manager = "kwin_x11"
    return x


def start_desktop(module_lab):
    xvfb = harness.start_xvfb(module_lab)
    # Whatever a box keeps between runs stays in the lab.
    env = harness.base_env(DISPLAY=xvfb.display,
                           XDG_RUNTIME_DIR=module_lab.folder("quivo-runtime."),
                           XDG_CACHE_HOME=module_lab.work / "cache")
    bus = start_session_bus(module_lab, env)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    say_a_screen_reader_runs(env)
    return harness.X(xvfb.display, env, [xvfb, bus])


def say_a_screen_reader_runs(env):
    """Tells the accessibility bus that a screen reader runs, as one does when
    it starts: the tests read the box as a screen reader would, and Qt's
    bridge speaks only once one is there (GTK's always does)."""
    said = harness.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                        "--object-path", "/org/a11y/bus", "--method",
                        "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                        "ScreenReaderEnabled", "<true>"], env, 10, stderr=subprocess.STDOUT)
    if said.returncode != 0:
        pytest.fail("the accessibility bus did not take the screen reader (%s): %s"
                    % (harness.exit_text(said.returncode), harness.head(said.stdout)),
                    pytrace=False)


@pytest.fixture(params=list(harness.TOOLKITS))
def toolkit(request, programs):
    """Each box's program in turn, on a desktop whose toolkit is its own."""
    program = programs.quivo.parent / harness.program_of(request.param)
    if not program.is_file():
        pytest.fail("there is no %s beside quivo" % program, pytrace=False)
    return request.param


@pytest.fixture(scope="module")
def bare_display(module_lab):
    """An Xvfb and nothing else."""
    xvfb = harness.start_xvfb(module_lab)
    return harness.X(xvfb.display, harness.base_env(DISPLAY=xvfb.display), [xvfb])


@pytest.fixture
def own_display(lab):
    """An Xvfb for this test alone, which it may end."""
    xvfb = harness.start_xvfb(lab)
    return harness.X(xvfb.display, harness.base_env(DISPLAY=xvfb.display), [xvfb])


# --- a test's time, and the servers under it ---------------------------------

def _interrupted(_signal, _frame):
    raise KeyboardInterrupt


def pytest_configure(config):
    # Ended from outside: stop as on Ctrl+C, which still tears down every
    # fixture, and so everything a test started.
    signal.signal(signal.SIGTERM, _interrupted)
    config.quivo_run_folders = harness.make_run_folders()


def pytest_unconfigure(config):
    folders = getattr(config, "quivo_run_folders", None)
    if folders is not None:
        shutil.rmtree(folders, ignore_errors=True)


def _over_time(limit):
    def handler(_signal, _frame):
        pytest.fail("the test took more than %g s; stopped so that it cleans up" % limit,
                    pytrace=False)
    return handler


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_setup(item):
    limit = item.config.getoption("--time-limit")
    if limit > 0:
        signal.signal(signal.SIGALRM, _over_time(limit))
        signal.setitimer(signal.ITIMER_REAL, limit)
    yield


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_teardown(item):
    # Cleaning up is never cut short.
    signal.setitimer(signal.ITIMER_REAL, 0)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when != "call":
        return
    said = report.longreprtext if report.failed else ""
    problems = []
    seen = set()
    for value in getattr(item, "funcargs", {}).values():
        for server in harness.servers_in(value):
            if id(server) in seen:
                continue
            seen.add(id(server))
            problem = server.died()
            if problem and problem not in said:
                problems.append(problem)
    if not problems:
        return
    text = "\n\n".join(problems)
    if report.failed:
        text += "\n\nand the test itself found:\n" + said
    report.outcome = "failed"
    report.longrepr = text
