"""No box can be shown, or something breaks under it. Whatever breaks under
the toolkit, quivo ends with the preset code (128 for a question) or 129 and
one line of its own, the last on standard error (the toolkit may have had
its say before it): never with a button's code, never by a signal. And no
box outlives quivo."""
import os
import shutil
import signal
import socket
import sys
import threading

import pytest

import harness


# expected exit code, what standard error's one line holds, the environment's
# changes, quivo's arguments
NO_BOX = [
    pytest.param(128, b"no display", {"DISPLAY": None}, ["-yn", "msg"], id="no-display-at-all"),
    pytest.param(128, b"cannot open display", {"DISPLAY": ":1999"}, ["-yn", "msg"],
                 id="display-refuses-the-connection"),
    pytest.param(0, b"no display", {"DISPLAY": None}, ["--dhelp"],
                 id="no-display-dhelp-keeps-its-code"),
]


@pytest.mark.parametrize("expected, said, changes, args", NO_BOX)
def test_no_box_can_be_shown(lab, toolkit, expected, said, changes, args):
    """One line on standard error, the preset code, no hang."""
    box = lab.box(args, harness.on_desktop(harness.base_env(**changes), toolkit), seconds=10,
                  without_logind=True)
    code = box.wait()
    err = box.stderr()
    if code == 125 and err.startswith(b"cannot hide logind: "):
        pytest.skip(err.decode(errors="replace").strip())
    assert code == expected, "%s, expected %d (%s)" % (harness.exit_text(code), expected,
                                                       harness.head(err))
    assert said in err, "standard error was: %s" % harness.head(err)
    assert err.count(b"\n") == 1, "expected one line on standard error, got: %s" % err.decode(
        errors="replace")


def fault_env(folder, display, **changes):
    """No session bus and none started for the display; no accessibility bus."""
    return harness.base_env(NO_AT_BRIDGE=1, DBUS_SESSION_BUS_ADDRESS="unix:path=%s/no-bus" % folder,
                            DISPLAY=display, **changes)


def root_env(lab, display, **changes):
    """fault_env for a box of root's; whatever it keeps stays in the lab."""
    return fault_env(lab.work, display, XDG_CACHE_HOME=lab.work / "cache", **changes)


def toolkit_env(lab, display, toolkit, **changes):
    """root_env on a desktop whose own toolkit is TOOLKIT's, with the runtime
    folder every session has (Qt complains without one)."""
    runtime = lab.folder("quivo-runtime.")
    runtime.chmod(0o700)
    return harness.on_desktop(root_env(lab, display, XDG_RUNTIME_DIR=runtime, **changes), toolkit)


def check_fault(code, err, expected, line):
    """The run ended as a fault must: EXPECTED and one line of quivo's, the
    last on standard error, which is LINE byte for byte ("*": any).
    EXPECTED "no-answer" takes 128 or 129 with a line, or 255 with none (the
    box came up after all and timed out): the outcome where a limit cuts
    somewhere inside GTK."""
    lines = err.decode(errors="replace").splitlines()
    last = lines[-1] if lines else ""
    ours = sum(1 for text in lines if text.startswith("quivo: "))
    if expected == "no-answer":
        if code in (128, 129):
            expected = code
        elif code == 255 and ours == 0:
            return
    assert code == expected, "%s, expected %s (%s)" % (harness.exit_text(code), expected,
                                                       harness.tail(err))
    assert ours == 1, "expected one line of quivo's, got: %s" % err.decode(errors="replace")
    assert last.startswith("quivo:") and (line == "*" or last == line), (
        "last line on standard error: %s" % last)


def box_then(lab, x, toolkit, title, action, **changes):
    """A Yes/No box of TOOLKIT's titled TITLE on X's display; once it is up,
    ACTION runs. Gives quivo's exit code and standard error."""
    box = lab.box(["-yn", "-t", title, "msg"], toolkit_env(lab, x.display, toolkit, **changes))
    window = x.wait_window(title, box=box)
    if window is None:
        box.end()
        pytest.fail("no window titled '%s' (%s)" % (title, harness.head(box.stderr())),
                    pytrace=False)
    if x.program(window) != harness.program_of(toolkit):
        box.end()
        pytest.fail("the box was drawn by '%s'" % x.program(window), pytrace=False)
    action()
    return box.wait(), box.stderr()


LOST = "quivo: the connection to the display was lost"


def test_another_client_destroys_the_box_window(lab, bare_display, toolkit):
    code, err = box_then(lab, bare_display, toolkit, "closed",
                         lambda: bare_display.xdotool("search", "--name", "^closed$",
                                                      "windowclose"))
    check_fault(code, err, 128, "quivo: another program destroyed the box's window")


def test_the_x_server_dies_while_the_box_is_up(lab, own_display, toolkit):
    xvfb = own_display.servers[0]
    code, err = box_then(lab, own_display, toolkit, "lost", xvfb.end)
    check_fault(code, err, 128, LOST)


def test_the_x_connection_breaks_while_the_toolkit_starts_cut_after_10KB(lab, bare_display,
                                                                         toolkit):
    socket = "/tmp/.X11-unix/X%s" % bare_display.display.lstrip(":")
    # A TCP port for the proxy; the display's own socket behind it.
    for number in range(160, 200):
        said = lab.work / ("proxy-%d" % number)
        proxy = lab.start([sys.executable, str(harness.CUT_PROXY), str(6000 + number), socket,
                           "10240"], env=harness.base_env(), stdout=said)
        harness.wait_until(lambda: b"ready" in said.read_bytes() or proxy.poll() is not None, 5)
        if b"ready" in said.read_bytes():
            break
        harness.stop(proxy)
    else:
        pytest.fail("no free port for the cutting proxy", pytrace=False)
    box = lab.box(["-yn", "-time", "3", "-t", "cut", "msg"],
                  toolkit_env(lab, "127.0.0.1:%d" % number, toolkit))
    # Lost before it was shown: the next box is tried, and then the terminal.
    check_fault(box.wait(), box.stderr(), 128,
                "quivo: cannot show the message box: the connection to the display was lost, "
                "and there is no terminal to ask on; the box: \"cut\"")


def test_a_wayland_socket_that_drops_the_client_leaves_the_box_to_x11(lab, bare_display,
                                                                     toolkit):
    """A compositor's socket that takes the connection and closes it is no
    display: the box shows on X11, by the desktop's own toolkit."""
    folder = lab.folder("quivo-dropping.")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(str(folder / "wayland-drops"))
    listener.listen(8)
    listener.settimeout(0.2)
    done = threading.Event()

    def drop_every_client():
        while not done.is_set():
            try:
                client, _ = listener.accept()
            except OSError:
                continue
            client.close()

    dropper = threading.Thread(target=drop_every_client)
    dropper.start()
    try:
        code, err = box_then(
            lab, bare_display, toolkit, "dropped",
            lambda: bare_display.xdotool("search", "--name", "^dropped$", "windowclose"),
            WAYLAND_DISPLAY=str(folder / "wayland-drops"))
    finally:
        done.set()
        dropper.join(5)
        listener.close()
    check_fault(code, err, 128, "quivo: another program destroyed the box's window")


def test_a_truncated_quivo_gtk_beside_the_binary(lab, programs, bare_display):
    folder = lab.work / "cut"
    folder.mkdir()
    shutil.copy2(programs.quivo, folder / "quivo")
    (folder / "quivo-gtk").write_bytes(programs.quivo_gtk.read_bytes()[:16384])
    (folder / "quivo-gtk").chmod(0o755)
    box = lab.box(["-yn", "msg"], root_env(lab, bare_display.display), program=folder / "quivo")
    check_fault(box.wait(), box.stderr(), 128,
                "quivo: cannot show the message box: no graphical box is available: starting "
                "%s ended its process by signal 11 (Segmentation fault), and there is no "
                "terminal to ask on; the box: \"msg\"" % (folder / "quivo-gtk"))


# the limit, a user id of the row's own (no process of another row counts
# against it), the expected outcome, quivo's line, the user's language
LIMITS = [
    pytest.param("--nproc=1", 47101, 129,
                 "quivo: program fail: cannot start the graphical box: Resource temporarily "
                 "unavailable, and there is no terminal to ask on; the box: \"limited\"", None,
                 id="nproc-1-no-thread-no-process"),
    pytest.param("--nproc=1", 47107, 129,
                 "quivo: Programmfehler: das grafische Fenster kann nicht gestartet werden: Die "
                 "Ressource ist zur Zeit nicht verfügbar, und es gibt kein Terminal für die Frage; "
                 "das Fenster: „limited“", "de_DE.UTF-8",
                 id="nproc-1-the-line-in-the-users-language"),
    pytest.param("--nproc=2", 47102, "no-answer", "*", None, id="nproc-2"),
    pytest.param("--nproc=3", 47103, "no-answer", "*", None, id="nproc-3"),
    pytest.param("--nproc=4", 47104, "no-answer", "*", None, id="nproc-4"),
    pytest.param("--as=62914560", 47105, "no-answer", "*", None, id="as-60MB"),
    pytest.param("--as=83886080", 47106, "no-answer", "*", None, id="as-80MB"),
]


@pytest.mark.parametrize("limit, uid, expected, line, locale", LIMITS)
def test_prlimit_as_a_plain_user(lab, programs, bare_display, limit, uid, expected, line, locale):
    folder = lab.folder("quivo-limits.")
    folder.chmod(0o755)
    programs_folder = folder / "bin"
    programs_folder.mkdir(mode=0o755)
    for program in (programs.quivo, programs.quivo_gtk):
        shutil.copy2(program, programs_folder)
    # The catalogs where quivo looks for them beside itself.
    shutil.copytree(programs.quivo.parent / "locale", programs_folder / "locale")
    home = folder / "home"
    home.mkdir()
    os.chown(home, uid, uid)
    env = fault_env(folder, bare_display.display, HOME=home)
    if locale:
        env = dict(env, LC_ALL=locale)
    box = lab.box(["--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "prlimit", limit,
                   str(programs_folder / "quivo"), "-yn", "-time", "3", "-t", "limited", "msg"],
                  env, program="setpriv")
    check_fault(box.wait(), box.stderr(), expected, line)


def test_no_thread_is_needed_for_the_box(lab, programs, bare_display, toolkit):
    """quivo waits for its box on its one thread: kept from starting any
    thread, it shows the box as ever, and Return answers Yes."""
    box = lab.box(["-yn", "-t", "threadless", "msg"],
                  toolkit_env(lab, bare_display.display, toolkit,
                              LD_PRELOAD=programs.no_worker_thread))
    window = bare_display.wait_window("threadless", box=box)
    if window is not None and bare_display.program(window) != harness.program_of(toolkit):
        box.end()
        pytest.fail("the box was drawn by '%s'" % bare_display.program(window), pytrace=False)
    if window is not None:
        bare_display.focus(window)
        bare_display.key("Return", clear_modifiers=False)
    else:
        box.end()
    code = box.wait()
    assert code == 0 and not box.stderr(), "%s (%s)" % (harness.exit_text(code),
                                                       harness.head(box.stderr()))


def test_time_1_no_box_outlives_quivo(lab, bare_display, toolkit):
    box = lab.box(["-yn", "-time", "1", "-t", "orphan-timeout", "msg"],
                  toolkit_env(lab, bare_display.display, toolkit))
    code = box.wait()
    gone = bare_display.window_gone("orphan-timeout")
    assert code == 255 and gone, "%s, the window still there: %s" % (harness.exit_text(code),
                                                                     not gone)


@pytest.mark.parametrize("number", [pytest.param(signal.SIGTERM, id="TERM"),
                                    pytest.param(signal.SIGKILL, id="KILL")])
def test_signal_to_quivo_takes_the_box_with_it(lab, bare_display, toolkit, number):
    title = "orphan-" + number.name[3:]
    box = lab.box(["-yn", "-t", title, "msg"], toolkit_env(lab, bare_display.display, toolkit))
    if bare_display.wait_window(title, box=box) is None:
        box.end()
        pytest.fail("the box never showed (%s)" % harness.head(box.stderr()), pytrace=False)
    os.kill(box.pid, number)
    code = box.wait()
    gone = bare_display.window_gone(title)
    assert code == -number and gone, "%s, expected killed by %s; the window %s" % (
        harness.exit_text(code), number.name, "went" if gone else "stayed")
