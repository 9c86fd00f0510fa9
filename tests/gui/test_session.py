"""quivo with neither a display nor a terminal (cron, a service, setsid) asks
the person in their graphical session, as logind knows it: the caller's own,
or for root the session active on seat0, with the box's process as that
session's user and nothing of the caller's environment.

logind cannot run here, so each test plays it: in a mount namespace of the
test's own, a tmpfs on /run holds what logind would have written (seat0, the
session, the user) and the user's runtime folder, with a private bus whose
stand-in service manager (user_manager.py) serves the session's
Environment. Real sd-login reads it, real box programs show the box on a
real X server or a real Wayland compositor.
"""
import ctypes
import glob
import json
import os
import pathlib
import socket

import pytest

import harness

USER = 65534  # nobody: the person in the session
USER_NAME = "nobody"
STRANGER = 4242  # a user with no session, who must not reach the person's
ROOT_MARKER = "QUIVO_TEST_ROOTS_OWN"
MANAGER = harness.HERE / "user_manager.py"
SYSTEM_BUS = "/run/dbus/system_bus_socket"
SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""
# What a box in a session may get: the session's displays and locale, and
# the user's own names; nothing else.
ALLOWED = {"WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_CURRENT_DESKTOP",
           "DBUS_SESSION_BUS_ADDRESS", "LANG", "LANGUAGE", "HOME", "USER", "LOGNAME", "PATH"}

CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18


class Logind:
    """logind's files, as it writes them, in the test's own /run."""

    def __init__(self, lab):
        self.lab = lab
        self.run = pathlib.Path("/run")
        for folder in ("systemd/seats", "systemd/sessions", "systemd/users"):
            (self.run / folder).mkdir(parents=True)
        self.listeners = []

    @staticmethod
    def _write(path, fields):
        path.write_text("".join("%s=%s\n" % item for item in fields.items()))

    def session(self, sid, uid, name, kind="x11", klass="user", active=True, display="",
                on_seat0=True, user_display=None, leader=None):
        """A session of UID's; ACTIVE on seat0 when ON_SEAT0 and ACTIVE.
        USER_DISPLAY: the session the user's file names as its display.
        LEADER: its leader's pid, where sd-login reads it (systemd 254 on)."""
        fields = {
            "UID": uid, "USER": name, "ACTIVE": int(active), "IS_DISPLAY": 1,
            "STATE": "active" if active else "online", "REMOTE": 0, "TYPE": kind,
            "ORIGINAL_TYPE": kind, "CLASS": klass, "SCOPE": "session-%s.scope" % sid,
            "SEAT": "seat0", "VTNR": 2, "DISPLAY": display}
        if leader is not None:
            fields["LEADER"] = leader
        self._write(self.run / "systemd/sessions" / sid, fields)
        self.user(uid, name, user_display or sid, [sid], active)
        seat = {"IS_SEAT0": 1, "CAN_MULTI_SESSION": 1, "CAN_TTY": 1, "CAN_GRAPHICAL": 1,
                "SESSIONS": sid, "UIDS": uid}
        if on_seat0 and active:
            seat.update(ACTIVE=sid, ACTIVE_UID=uid)
        self._write(self.run / "systemd/seats/seat0", seat)

    def user(self, uid, name, display, sessions, active=True):
        listed = " ".join(sessions)
        self._write(self.run / "systemd/users" / str(uid), {
            "NAME": name, "STATE": "active" if active else "online",
            "RUNTIME": "/run/user/%d" % uid, "DISPLAY": display, "SESSIONS": listed,
            "SEATS": "seat0", "ACTIVE_SESSIONS": listed if active else "",
            "ONLINE_SESSIONS": listed, "ACTIVE_SEATS": "seat0" if active else "",
            "ONLINE_SEATS": "seat0"})

    def runtime(self, uid):
        folder = self.run / "user" / str(uid)
        folder.mkdir(parents=True, mode=0o700)
        os.chown(folder, uid, uid)
        return folder

    def _start(self, what, args, env, log_name, says=None):
        """ARGS, which writes a line (SAYS, where given) once it serves;
        fails the test otherwise."""
        log = self.lab.log(log_name)
        proc, said = self.lab.start_saying(args, env, log)
        if not said or (says is not None and said != says):
            harness.stop(proc)
            pytest.fail("%s did not start (%s): %s" % (what, harness.exit_text(proc.poll()),
                        harness.tail(log.read_bytes())), pytrace=False)

    def user_bus(self, uid, environment):
        """The user's bus in their runtime folder, with a service manager
        whose Environment is ENVIRONMENT."""
        runtime = self.run / "user" / str(uid)
        address = "unix:path=%s/bus" % runtime
        as_user = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"]
        env = harness.base_env(HOME="/", XDG_RUNTIME_DIR=runtime, DBUS_SESSION_BUS_ADDRESS=address)
        self._start("the user's bus", as_user + [
            "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address,
            "--print-address={fd}"], env, "user-bus")
        self._start("the stand-in service manager",
                    as_user + ["/usr/bin/python3", str(MANAGER)] + environment, env,
                    "user-manager", "ready")
        return address

    def system_bus(self, login1=None):
        """The system bus where sd-bus looks for it, open to every user; with
        LOGIN1 (a session id and its leader), a stand-in logind on it."""
        folder = self.run / "dbus"
        folder.mkdir(mode=0o755)
        config = folder / "test-system.conf"
        config.write_text(SYSTEM_BUS_CONFIG % SYSTEM_BUS)
        env = harness.base_env(HOME="/", DBUS_SESSION_BUS_ADDRESS="unix:path=" + SYSTEM_BUS)
        self._start("the system bus", ["dbus-daemon", "--config-file=%s" % config, "--nofork",
                                       "--nopidfile", "--print-address={fd}"],
                    env, "system-bus")
        if login1 is not None:
            session, leader = login1
            self._start("the stand-in logind", ["/usr/bin/python3", str(MANAGER), "--login1",
                                                session, str(leader)], env, "login1", "ready")

    def silent_bus(self, uid):
        """A socket where the user's bus would be that takes connections and
        never says a word."""
        self.silent_socket(self.run / "user" / str(uid) / "bus", uid)

    def silent_socket(self, path, uid):
        """A socket at PATH, UID's, that takes connections and never says a
        word."""
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(str(path))
        os.chown(path, uid, uid)
        listener.listen(16)
        self.listeners.append(listener)

    def close(self):
        for listener in self.listeners:
            listener.close()


@pytest.fixture
def logind(lab):
    """This test's process in a mount namespace of its own with an empty
    /run; back in its own once the test ends (what the test started keeps
    the namespace until the lab ends it)."""
    if os.geteuid() != 0:
        pytest.skip("playing logind needs root: a mount namespace with a /run of its own")
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                           ctypes.c_char_p]
    home = os.open("/proc/self/ns/mnt", os.O_RDONLY | os.O_CLOEXEC)
    # Entering a mount namespace moves to its root folder.
    here = os.open(".", os.O_RDONLY | os.O_CLOEXEC)
    try:
        if libc.unshare(CLONE_NEWNS) != 0:
            pytest.skip("unshare --mount is not allowed here: %s"
                        % os.strerror(ctypes.get_errno()))
        try:
            if (libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0
                    or libc.mount(b"tmpfs", b"/run", b"tmpfs", 0, b"mode=755") != 0):
                pytest.skip("no /run of the test's own: %s" % os.strerror(ctypes.get_errno()))
            played = Logind(lab)
            try:
                yield played
            finally:
                played.close()
        finally:
            if libc.setns(home, CLONE_NEWNS) != 0:
                pytest.exit("cannot return to the runner's mount namespace", returncode=1)
            os.fchdir(here)
    finally:
        os.close(here)
        os.close(home)


def caller_env(**changes):
    """A cron job's environment: no display, with a variable of the caller's
    own that must not reach a box in someone else's session."""
    return harness.base_env(**{ROOT_MARKER: "1", "HOME": "/", **changes})


def ask(lab, uid, args, seconds=20):
    """quivo with ARGS as UID (root: 0), in a session of its own without a
    terminal."""
    env = caller_env()
    if uid == 0:
        return lab.box(args, env, seconds=seconds)
    return lab.box(["--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                    str(lab.quivo)] + args, env, seconds=seconds, program="setpriv")


def process_of(pid):
    """The uid and the environment's names of process PID."""
    with open("/proc/%d/status" % pid) as status:
        uid = next(int(line.split()[1]) for line in status if line.startswith("Uid:"))
    with open("/proc/%d/environ" % pid, "rb") as environ:
        names = {entry.split(b"=", 1)[0].decode() for entry in environ.read().split(b"\0")
                 if entry}
    return uid, names


def check_box_process(pid):
    uid, names = process_of(pid)
    assert uid == USER, "the box ran as uid %d" % uid
    assert ROOT_MARKER not in names, "the caller's environment reached the box"
    taken = {name for name in names if not name.startswith("LC_")}
    assert taken <= ALLOWED, "the box got %s" % sorted(taken - ALLOWED)


def x_session(lab, logind, manager=True, desktop="GNOME", **session):
    """An X server with USER's active session on seat0 and, with MANAGER,
    the session's variables in their service manager (with one that is no
    display variable, which no box may get)."""
    xvfb = harness.start_xvfb(lab)
    logind.runtime(USER)
    logind.session("c1", USER, USER_NAME, display=xvfb.display, **session)
    if manager:
        logind.user_bus(USER, ["DISPLAY=" + xvfb.display, "XDG_CURRENT_DESKTOP=" + desktop,
                               "LANG=C.UTF-8", "LD_PRELOAD=/nonexistent/planted.so"])
    return harness.X(xvfb.display, harness.base_env(DISPLAY=xvfb.display), [xvfb])


@pytest.mark.parametrize("caller, desktop, program", [
    pytest.param(USER, "GNOME", "quivo-gtk", id="the-users-own"),
    pytest.param(0, "GNOME", "quivo-gtk", id="root-to-seat0s-user"),
    pytest.param(USER, "KDE", "quivo-qt", id="the-sessions-desktop-chooses-the-box"),
])
def test_x11_session_is_asked(lab, logind, caller, desktop, program):
    """The box shows on the session's display as the session's user, with
    only the session's variables, in the toolkit of the session's desktop
    (not the caller's), and its answer is quivo's."""
    if not (lab.quivo.parent / program).exists():
        pytest.skip("built without %s" % program)
    answered_in_session(lab, x_session(lab, logind, desktop=desktop), caller, program)


def answered_in_session(lab, x, caller, program=None):
    """A box asked by CALLER shows on X as the session's user with only the
    session's variables (drawn by PROGRAM, where given), and Return there
    answers quivo."""
    box = ask(lab, caller, ["-yn", "-t", "in-session", "msg"])
    window = x.wait_window("in-session", seconds=15, box=box)
    if window is None:
        box.end()
        pytest.fail("no box in the session: %s" % harness.head(box.stderr()), pytrace=False)
    check_box_process(int(x.xdotool("getwindowpid", window).stdout.decode()))
    if program is not None:
        assert x.program(window) == program, "the box was drawn by '%s'" % x.program(window)
    x.focus(window)
    x.key("Return", clear_modifiers=False)
    code = box.wait()
    assert code == 0, "%s (%s)" % (harness.exit_text(code), harness.head(box.stderr()))


def sway_tree(runtime):
    sockets = glob.glob(str(runtime / "sway-ipc.*.sock"))
    if not sockets:
        return {}
    got = harness.run(["swaymsg", "-s", sockets[0], "-t", "get_tree", "-r"], harness.base_env(), 5)
    return json.loads(got.stdout or b"{}") if got.returncode == 0 else {}


def windows_of(node):
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        if child.get("pid"):
            yield child
        yield from windows_of(child)


def test_wayland_session_is_asked(lab, logind):
    """On the session's compositor (sway, as the user): the box shows there,
    and -time still ends it with 255."""
    runtime = logind.runtime(USER)
    config = lab.folder("quivo-sway.") / "sway.conf"
    config.write_text("output HEADLESS-1 resolution 800x600\n")
    config.chmod(0o644)
    config.parent.chmod(0o755)
    log = lab.log("sway")
    sway = harness.Server("sway", lab.start(
        ["setpriv", "--reuid=%d" % USER, "--regid=%d" % USER, "--clear-groups", "sway", "-c",
         str(config)],
        env=harness.base_env(XDG_RUNTIME_DIR=runtime, WLR_BACKENDS="headless",
                             WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman", HOME="/"),
        stdout=log, stderr=log), log)
    if not harness.wait_until(lambda: (runtime / "wayland-1").exists(), 15):
        harness.stop(sway.proc)
        pytest.fail(sway.report("did not start"), pytrace=False)
    logind.session("c2", USER, USER_NAME, kind="wayland")
    logind.user_bus(USER, ["WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=%s" % runtime,
                           "XDG_CURRENT_DESKTOP=sway"])
    box = ask(lab, USER, ["-ok", "-time", "4", "-t", "on-wayland", "msg"])
    shown = []
    harness.wait_until(lambda: shown.extend(
        w for w in windows_of(sway_tree(runtime)) if w.get("name") == "on-wayland") or shown, 15)
    code = box.wait()
    sway.check()
    assert shown, "no box on the compositor: %s" % harness.head(box.stderr())
    assert code == 255, "%s (%s)" % (harness.exit_text(code), harness.head(box.stderr()))


def box_children(box):
    """The box programs' processes quivo has started."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            stat = (entry / "stat").read_text()
        except (OSError, ValueError):
            continue
        name, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:]
        if int(rest.split()[1]) == box.pid and name.startswith("quivo-"):
            found.append(int(entry.name))
    return found


def test_time_holds(lab, logind):
    """-time counts from the start, in a session as anywhere: a box nobody
    answers ends 255."""
    x = x_session(lab, logind)
    box = ask(lab, USER, ["-yn", "-time", "4", "-t", "unanswered", "msg"])
    window = x.wait_window("unanswered", seconds=10, box=box)
    code = box.wait()
    assert window is not None, "no box in the session: %s" % harness.head(box.stderr())
    assert code == 255, "%s (%s)" % (harness.exit_text(code), harness.head(box.stderr()))


def test_bus_that_never_answers(lab, logind):
    """A user's bus that takes the connection and never answers holds the
    box up a bounded while: its program starts, on logind's display, as the
    user; and -time still ends it with 255. (The toolkit itself may then wait
    on that bus as well, so the window is not looked for.)"""
    x_session(lab, logind, manager=False)
    logind.silent_bus(USER)
    box = ask(lab, USER, ["-yn", "-time", "5", "-t", "silent", "msg"])
    started = []
    harness.wait_until(lambda: started.extend(box_children(box)) or started or not box.running(),
                       10)
    names = process_of(started[0])[1] if started else set()
    if started:
        check_box_process(started[0])
    code = box.wait()
    assert started, "no box program was started: %s" % harness.head(box.stderr())
    assert "DISPLAY" in names, "the box got no display: %s" % sorted(names)
    assert code == 255, "%s (%s)" % (harness.exit_text(code), harness.head(box.stderr()))


def start_leader(lab, display):
    """The session's leader: a process of the user's whose environment names
    DISPLAY, among variables no box may get."""
    env = harness.base_env(HOME="/", DISPLAY=display, XDG_CURRENT_DESKTOP="GNOME",
                           LANG="C.UTF-8", QUIVO_TEST_LEADERS_OWN="1",
                           DBUS_SESSION_BUS_ADDRESS=None)
    return lab.start(["setpriv", "--reuid=%d" % USER, "--regid=%d" % USER, "--clear-groups",
                      "sleep", "600"], env=env).pid


@pytest.mark.parametrize("manager", [
    pytest.param(None, id="no-user-bus"),
    pytest.param(["LANG=C.UTF-8", "XDG_CURRENT_DESKTOP=GNOME"], id="no-display-in-the-manager"),
])
@pytest.mark.parametrize("caller", [
    pytest.param(USER, id="the-users-own"),
    pytest.param(0, id="root-to-seat0s-user"),
])
def test_leaders_environment(lab, logind, caller, manager):
    """Where the user's service manager names no display, the session's
    leader's environment does, the leader as logind names it (on its bus
    where sd-login cannot): the box shows on that display, as the user, with
    only the session's variables. logind names no display of its own here."""
    xvfb = harness.start_xvfb(lab)
    logind.runtime(USER)
    leader = start_leader(lab, xvfb.display)
    logind.session("c1", USER, USER_NAME, leader=leader)
    logind.system_bus(login1=("c1", leader))
    if manager is not None:
        logind.user_bus(USER, manager)
    answered_in_session(lab, harness.X(xvfb.display, harness.base_env(DISPLAY=xvfb.display),
                                       [xvfb]), caller)


@pytest.mark.parametrize("system_bus", ["absent", "without-logind", "silent"])
def test_leader_unknown(lab, logind, system_bus):
    """Where logind's bus cannot name the session's leader, the session is
    asked without it, a bounded while later at most: here nothing else names
    a display, and that is the line."""
    xvfb = harness.start_xvfb(lab)
    logind.runtime(USER)
    start_leader(lab, xvfb.display)
    logind.session("c1", USER, USER_NAME)
    if system_bus == "without-logind":
        logind.system_bus()
    elif system_bus == "silent":
        (logind.run / "dbus").mkdir(mode=0o755)
        logind.silent_socket(pathlib.Path(SYSTEM_BUS), 0)
        os.chmod(SYSTEM_BUS, 0o666)
    box = ask(lab, USER, ["-yn", "-time", "8", "-t", "no-leader", "msg"], seconds=15)
    code = box.wait()
    assert code == 128, "%s (%s)" % (harness.exit_text(code), harness.head(box.stderr()))
    assert box.stderr().decode() == (
        "quivo: cannot show the message box: no graphical box is available: the session of %s "
        "names no display, and there is no terminal to ask on; the box: \"no-leader\"\n"
        % USER_NAME)


NOT_FOR_USER = "no graphical session of %s was found"
NOT_ON_SEAT0 = "no graphical session is active on seat0"


# who asks, the session logind has (None: none), what the line ends in
NOBODY_TO_ASK = [
    pytest.param(STRANGER, {}, NOT_FOR_USER % STRANGER, id="another-users-session-never"),
    pytest.param(USER, {"active": False}, NOT_FOR_USER % USER_NAME, id="inactive-session"),
    pytest.param(0, {"active": False}, NOT_ON_SEAT0, id="root-inactive-session"),
    pytest.param(USER, {"kind": "tty"}, NOT_FOR_USER % USER_NAME, id="tty-session"),
    pytest.param(0, {"kind": "tty"}, NOT_ON_SEAT0, id="root-tty-session"),
    pytest.param(0, {"klass": "greeter"}, NOT_ON_SEAT0, id="root-greeter"),
    pytest.param(USER, {"klass": "lock-screen"}, NOT_FOR_USER % USER_NAME, id="lock-screen"),
    # A box as root is what quivo never shows, even to root at the console.
    pytest.param(0, {"owner": (0, "root")}, NOT_ON_SEAT0, id="root-at-the-console"),
    pytest.param(USER, None, NOT_FOR_USER % USER_NAME, id="no-session"),
    pytest.param(0, None, NOT_ON_SEAT0, id="root-no-session"),
]


@pytest.mark.parametrize("caller, session, why", NOBODY_TO_ASK)
def test_nobody_to_ask(lab, logind, caller, session, why):
    """No box, and the line says for whom no session was found."""
    xvfb = harness.start_xvfb(lab)
    logind.runtime(USER)
    if session is not None:
        session = dict(session)
        uid, name = session.pop("owner", (USER, USER_NAME))
        logind.session("c1", uid, name, display=xvfb.display, **session)
        logind.user_bus(USER, ["DISPLAY=" + xvfb.display])
    if caller == STRANGER:
        # The stranger's own file names the person's session: it is not theirs.
        logind.user(STRANGER, "stranger", "c1", ["c1"])
    box = ask(lab, caller, ["-yn", "-time", "5", "-t", "nobody", "msg"], seconds=10)
    code = box.wait()
    assert code == 128, "%s (%s)" % (harness.exit_text(code), harness.head(box.stderr()))
    assert box.stderr().decode() == (
        "quivo: cannot show the message box: no display (DISPLAY and WAYLAND_DISPLAY are not "
        "set), there is no terminal to ask on, and %s; the box: \"nobody\"\n" % why)


def test_no_logind_is_todays_line(lab, logind):
    """Where logind does not run (no /run/systemd/seats), nothing changes."""
    for folder in ("seats", "sessions", "users"):
        (logind.run / "systemd" / folder).rmdir()
    box = ask(lab, USER, ["-yn", "-t", "Backup", "msg"], seconds=10)
    code = box.wait()
    assert code == 128, "%s (%s)" % (harness.exit_text(code), harness.head(box.stderr()))
    assert box.stderr().decode() == (
        "quivo: cannot show the message box: no display (DISPLAY and WAYLAND_DISPLAY are not "
        "set), and there is no terminal to ask on; the box: \"Backup\"\n")
