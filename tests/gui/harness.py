"""What the tests of the real box start, and how they look at it.

Every process a test starts runs in a session of its own with standard input
from /dev/null: no box can reach the runner's terminal, and the terminal box
can never step in for a graphical one that failed. Every process ends with
the test (TERM, then KILL), and every wait has a deadline.
"""
import ctypes
import os
import pathlib
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
# Reads a box as a screen reader does, through the accessibility tree.
A11Y = HERE / "box_a11y.py"
CUT_PROXY = HERE / "cut_proxy.py"
SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
# How long a process gets to end after TERM, and after KILL.
GRACE = 5

# What of the runner's environment would put a box on the runner's desktop,
# in its toolkit, or in its language.
_RUNNER_DESKTOP = ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                   "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "GDK_BACKEND", "XDG_RUNTIME_DIR",
                   "LANGUAGE", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "KDE_SESSION_VERSION",
                   "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                   "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON")

# Each box's program, and what of a desktop makes quivo try it first: a GTK
# desktop names none of Qt's (the GTK box's tests ran so before there was a
# Qt box); Plasma names KDE and its session version, which Qt reads to look
# as Plasma does, and runs Qt's programs on X11 here.
TOOLKITS = {
    "gtk": ("quivo-gtk", {}),
    "qt": ("quivo-qt", {"XDG_CURRENT_DESKTOP": "KDE", "KDE_SESSION_VERSION": "5",
                        "QT_QPA_PLATFORM": "xcb"}),
}


# The home and XDG folders every program a test starts gets, made for the
# test's process and removed with it (make_run_folders): Mesa's shader
# cache, GTK's and Qt's settings, fontconfig's cache. Mesa falls back on the
# password database's home, not HOME, when XDG_CACHE_HOME is not set, so
# each of them is always given.
_RUN_FOLDERS = {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
                "XDG_CACHE_HOME": "cache", "XDG_STATE_HOME": "state"}
_run_folders = {}


def make_run_folders():
    """Makes this process's home and XDG folders, in the temporary folder,
    and puts them in its environment; gives the folder that holds them."""
    top = pathlib.Path(tempfile.mkdtemp(prefix="quivo-gui-home."))
    # A test that drops root still reaches the folder, not what is in it.
    top.chmod(0o755)
    for key, name in _RUN_FOLDERS.items():
        folder = top / name
        folder.mkdir(mode=0o700)
        _run_folders[key] = str(folder)
    os.environ.update(_run_folders)
    return top


def with_run_folders(env):
    """ENV with this process's home and XDG folders wherever it names none of
    its own."""
    if env is None:
        return None
    env = dict(env)
    for key, folder in _run_folders.items():
        env.setdefault(key, folder)
    return env


def _changed(env, changes):
    """ENV with CHANGES made in it: a value of None removes the variable."""
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = str(value)
    return env


def on_desktop(env, toolkit, **changes):
    """ENV on a desktop whose own toolkit is TOOLKIT's, with CHANGES."""
    return _changed(dict(env, **TOOLKITS[toolkit][1]), changes)


def program_of(toolkit):
    return TOOLKITS[toolkit][0]


def base_env(**changes):
    """The runner's environment without its desktop, in C.UTF-8, with CHANGES
    (None removes a variable)."""
    env = {key: value for key, value in os.environ.items() if key not in _RUNNER_DESKTOP}
    env["LC_ALL"] = "C.UTF-8"
    return _changed(env, changes)


def exit_text(code):
    """An exit status as a shell would say it."""
    if code is None:
        return "still running"
    if code < 0:
        return "killed by %s" % signal.Signals(-code).name
    return "exit %d" % code


def head(data, size=300):
    return data[:size].decode(errors="replace")


def tail(data, size=300):
    return data[-size:].decode(errors="replace")


def _group_alive(group):
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _signal_group(group, number):
    try:
        os.killpg(group, number)
    except (ProcessLookupError, PermissionError):
        pass


def stop(proc, group=True):
    """Ends PROC: TERM, then KILL after GRACE seconds. With GROUP, whatever PROC
    started in its session goes the same way."""
    if proc.poll() is None:
        if group:
            _signal_group(proc.pid, signal.SIGTERM)
        else:
            proc.terminate()
        try:
            proc.wait(GRACE)
        except subprocess.TimeoutExpired:
            if group:
                _signal_group(proc.pid, signal.SIGKILL)
            else:
                proc.kill()
            proc.wait(GRACE)
    if not group:
        return
    deadline = time.monotonic() + GRACE
    while _group_alive(proc.pid) and time.monotonic() < deadline:
        _signal_group(proc.pid, signal.SIGTERM)
        time.sleep(0.1)
    if _group_alive(proc.pid):
        _signal_group(proc.pid, signal.SIGKILL)


def stop_pid(pid):
    """Ends PID, a process started by one of ours: TERM, then KILL after GRACE
    seconds."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + GRACE
    while time.monotonic() < deadline:
        if not pid_alive(pid):
            return
        time.sleep(0.1)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def pid_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat_file:
            return stat_file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat_file:
            return int(stat_file.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


def read_line(fd, seconds):
    """The first line written to FD within SECONDS, or what came before the
    writer closed it or time ran out."""
    data = b""
    deadline = time.monotonic() + seconds
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            break
        chunk = os.read(fd, 256)
        if not chunk:
            break
        data += chunk
    return data.split(b"\n", 1)[0].decode(errors="replace").strip()


def run(args, env, seconds, stderr=subprocess.PIPE):
    """Runs ARGS to its end, at most SECONDS; a run cut short gives 124 (as
    timeout(1) does)."""
    try:
        return subprocess.run(args, env=with_run_folders(env), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=stderr, timeout=seconds, start_new_session=True,
                              check=False)
    except subprocess.TimeoutExpired as expired:
        return subprocess.CompletedProcess(args, 124, expired.stdout or b"", expired.stderr or b"")


def wait_until(condition, seconds, step=0.1):
    """Polls CONDITION until it gives something true or SECONDS have passed;
    gives its last answer."""
    deadline = time.monotonic() + seconds
    while True:
        answer = condition()
        if answer or time.monotonic() >= deadline:
            return answer
        time.sleep(step)


class Server:
    """A display server, compositor or bus a test needs, with its log."""

    def __init__(self, name, proc, log):
        self.name = name
        self.proc = proc
        self.log = pathlib.Path(log)
        # Set when the test ends it on purpose.
        self.meant_to_end = False
        self.reported = False

    @property
    def servers(self):
        return [self]

    def alive(self):
        return self.proc.poll() is None

    def log_tail(self, lines=20):
        try:
            text = self.log.read_bytes().decode(errors="replace")
        except OSError as error:
            return "(no log: %s)" % error
        return "\n".join(text.splitlines()[-lines:]) or "(the log is empty)"

    def report(self, what):
        return "%s %s; the last 20 lines of its log:\n%s" % (self.name, what, self.log_tail())

    def died(self):
        """What to say when it ended without being asked to, or None."""
        if self.meant_to_end or self.alive():
            return None
        return self.report("died during the test (%s)" % exit_text(self.proc.returncode))

    def check(self):
        """Fails the test, saying so, when the server died under it."""
        problem = self.died()
        if problem:
            self.reported = True
            pytest.fail(problem, pytrace=False)

    def end(self):
        """Ends it on purpose, as a fault under the box."""
        self.meant_to_end = True
        if self.proc.poll() is None:
            self.proc.terminate()


def servers_in(value):
    """The servers a fixture's value holds."""
    return list(getattr(value, "servers", []) or [])


class Lab:
    """What a test (or a module) starts and makes: its processes and its
    folders, all gone when it closes."""

    def __init__(self, options):
        self.options = options
        self.quivo = options.quivo
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="quivo-gui."))
        self._procs = []
        self._pids = []
        self._folders = [self.work]
        self._logs = 0

    def start(self, args, env, stdout=None, stderr=None, **kwargs):
        """Starts ARGS in a session of its own, with no terminal; output to
        the given files (paths or open files), or nowhere."""
        files = []
        try:
            streams = []
            for target in (stdout, stderr):
                if target is None:
                    streams.append(subprocess.DEVNULL)
                elif isinstance(target, (str, os.PathLike)):
                    files.append(open(target, "ab"))
                    streams.append(files[-1])
                else:
                    streams.append(target)
            proc = subprocess.Popen(args, env=with_run_folders(env), stdin=subprocess.DEVNULL,
                                    stdout=streams[0],
                                    stderr=streams[1], start_new_session=True, **kwargs)
        finally:
            for opened in files:
                opened.close()
        self._procs.append(proc)
        return proc

    def start_saying(self, args, env, log, seconds=10):
        """Starts ARGS, with "{fd}" in them replaced by the number of a
        pipe's write end (standard output when none names it), and returns
        the process and the first line it writes there within SECONDS ("":
        none); its other output goes to LOG."""
        reader, writer = os.pipe()
        named = any("{fd}" in arg for arg in args)
        try:
            proc = self.start([arg.replace("{fd}", str(writer)) for arg in args], env=env,
                              stdout=log if named else writer, stderr=log, pass_fds=(writer,))
        finally:
            os.close(writer)
        try:
            return proc, read_line(reader, seconds)
        finally:
            os.close(reader)

    def log(self, name):
        """A new file for a server's log, in the lab's folder."""
        self._logs += 1
        return self.work / ("%s-%d.log" % (name, self._logs))

    def owns_pid(self, pid):
        """PID, started by one of ours, is ended with the rest."""
        self._pids.append(pid)

    def folder(self, prefix):
        """A folder of its own in /tmp (where a user other than root can
        reach it), removed at the end."""
        path = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
        self._folders.append(path)
        return path

    def box(self, args, env, seconds=20, program=None, without_logind=False):
        """quivo (or PROGRAM) with ARGS, bounded to SECONDS as by timeout(1);
        WITHOUT_LOGIND: where logind's folder is, in a mount namespace that
        hides it, so that a box with neither display nor terminal never asks
        the machine's own desktop session."""
        return Box(self, [program or self.quivo] + list(args), env, seconds,
                   preexec_fn=hide_logind if without_logind else None)

    def close(self):
        for pid in reversed(self._pids):
            stop_pid(pid)
        for proc in reversed(self._procs):
            stop(proc)
        for folder in self._folders:
            shutil.rmtree(folder, ignore_errors=True)


def hide_logind():
    """In a process about to become quivo: an empty folder over
    /run/systemd, in a mount namespace of its own (and, for a user, a user
    namespace that maps only that user), as where logind does not run. A
    failure ends the process with 125 and a line that says why."""
    if not os.path.exists("/run/systemd"):
        return
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newns, clone_newuser = 0x00020000, 0x10000000
    ms_rec, ms_private = 0x4000, 0x40000
    uid, gid = os.geteuid(), os.getegid()
    try:
        if uid == 0:
            if libc.unshare(clone_newns) != 0:
                raise OSError(ctypes.get_errno(), "unshare")
        else:
            if libc.unshare(clone_newuser | clone_newns) != 0:
                raise OSError(ctypes.get_errno(), "unshare")
            for name, text in (("uid_map", "%d %d 1" % (uid, uid)), ("setgroups", "deny"),
                               ("gid_map", "%d %d 1" % (gid, gid))):
                with open("/proc/self/" + name, "w") as f:
                    f.write(text)
        if (libc.mount(None, b"/", None, ms_rec | ms_private, None) != 0 or
                libc.mount(b"none", b"/run/systemd", b"tmpfs", 0, None) != 0):
            raise OSError(ctypes.get_errno(), "mount")
    except OSError as error:
        os.write(2, ("cannot hide logind: %s\n" % error).encode())
        os._exit(125)


class Box:
    """A box's process: its standard error in a file, its life bounded."""
    _count = 0

    def __init__(self, lab, args, env, seconds, preexec_fn=None):
        Box._count += 1
        self.args = args
        self.err = lab.work / ("box-%d.err" % Box._count)
        self.out = lab.work / ("box-%d.out" % Box._count)
        self.seconds = seconds
        self.deadline = time.monotonic() + seconds
        self.proc = lab.start(args, env=env, stdout=self.out, stderr=self.err,
                              preexec_fn=preexec_fn)
        self.code = None

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def stderr(self):
        try:
            return self.err.read_bytes()
        except OSError:
            return b""

    def wait(self):
        """Its exit status; a box still up at its deadline is ended and the
        test fails."""
        try:
            self.code = self.proc.wait(max(0.0, self.deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            stop(self.proc)
            pytest.fail("the box was still up after %d s (%s); standard error: %s"
                        % (self.seconds, " ".join(map(str, self.args)), head(self.stderr())),
                        pytrace=False)
        return self.code

    def wait_for_end(self, seconds):
        """Its exit status if it ends within SECONDS, else None."""
        try:
            return self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def end(self):
        """Ends the box, as `kill` would; gives nothing."""
        stop(self.proc)


def start_xvfb(lab):
    """A private Xvfb, 1024x768, on a display number it picks itself (tests
    run side by side). -noreset: a server that resets when its last client
    leaves turns away a box that connects meanwhile ("cannot open display"),
    as when one box ends just before the next starts."""
    log = lab.log("xvfb")
    reader, writer = os.pipe()
    try:
        proc = lab.start(["Xvfb", "-displayfd", str(writer), "-screen", "0",
                          "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT), "-nolisten", "tcp",
                          "-noreset"], env=base_env(), stdout=log, stderr=log, pass_fds=(writer,))
    finally:
        os.close(writer)
    try:
        number = read_line(reader, 15)
    finally:
        os.close(reader)
    server = Server("Xvfb", proc, log)
    if not number.isdigit():
        stop(proc)
        pytest.fail(server.report("did not start (%s)" % exit_text(proc.poll())), pytrace=False)
    server.name = "Xvfb :%s" % number
    server.display = ":" + number
    return server


# The window managers the boxes are tried under on X11, as Debian ships
# them: Plasma's (kwin-x11) and Xfce's (xfwm4).
WINDOW_MANAGERS = {
    "kwin_x11": ["kwin_x11", "--replace"],
    "xfwm4": ["xfwm4", "--replace"],
}


def start_window_manager(lab, x, name):
    """The window manager NAME on the X display of X (an X), with a home of
    its own in the lab, where it keeps its settings; up once it has said so
    on the root window (_NET_SUPPORTING_WM_CHECK), within 30 s."""
    home = lab.folder("quivo-home.")
    env = dict(x.env, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_CACHE_HOME=str(home / ".cache"), XDG_DATA_HOME=str(home / ".local/share"))
    log = lab.log(name)
    proc = lab.start(WINDOW_MANAGERS[name], env=env, stdout=log, stderr=log)
    server = Server(name, proc, log)

    def managing():
        said = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], x.env, 5).stdout
        return b"window id" in said
    if not wait_until(lambda: not server.alive() or managing(), 30, 0.2) or not server.alive():
        stop(proc)
        pytest.fail(server.report("did not start (%s)" % exit_text(proc.poll())), pytrace=False)
    return server


def xquote(title):
    """TITLE as a whole-name pattern for xdotool search."""
    return "^" + re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", title) + "$"


class X:
    """Looking at and typing on one X display."""

    def __init__(self, display, env, servers):
        self.display = display
        self.env = env
        self.servers = servers

    def check_servers(self):
        for server in self.servers:
            server.check()

    def xdotool(self, *args, seconds=10):
        return run(["xdotool"] + list(args), self.env, seconds)

    def windows(self, title, visible=True):
        args = ["search"] + (["--onlyvisible"] if visible else []) + ["--name", xquote(title)]
        return self.xdotool(*args).stdout.decode().split()

    def wait_window(self, title, seconds=10, box=None):
        """The id of the mapped window titled TITLE, looking every 0.1 s for
        SECONDS; None when it does not show (or BOX ended first)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.check_servers()
            found = self.windows(title)
            if found:
                return found[0]
            if box is not None and not box.running():
                return None
            time.sleep(0.1)
        return None

    def window_gone(self, title, seconds=2):
        """No window titled TITLE within SECONDS."""
        return wait_until(lambda: not self.windows(title, visible=False), seconds)

    def program(self, window):
        """The name of the program whose process drew WINDOW ("" when unknown)."""
        pid = self.xdotool("getwindowpid", window).stdout.decode().strip()
        try:
            with open("/proc/%s/comm" % pid) as comm:
                return comm.read().strip()
        except (OSError, ValueError):
            return ""

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def key(self, key, clear_modifiers=True):
        self.xdotool("key", *(["--clearmodifiers"] if clear_modifiers else []), key)

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window).stdout.decode()
        return {key: int(value) for key, value in re.findall(r"^(\w+)=(-?\d+)$", out, re.M)}

    def a11y(self, title, message=False, seconds=30, mode=None):
        """box_a11y.py's reading of the box titled TITLE (see there); MODE:
        one of its options."""
        mode = mode or ("--message" if message else None)
        return run([sys.executable, str(A11Y)] + ([mode] if mode else []) + [title], self.env,
                   seconds)

    def window_icons(self, window):
        """The pictures WINDOW gives the window manager (_NET_WM_ICON):
        {(width, height): ARGB values}."""
        said = run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"], self.env, 10)
        text = said.stdout.decode(errors="replace")
        values = [] if "=" not in text else [
            int(value, 0) for value in text.split("=", 1)[1].replace(",", " ").split()]
        icons = {}
        while len(values) >= 2:
            width, height = values[0], values[1]
            icons[(width, height)] = tuple(values[2:2 + width * height])
            values = values[2 + width * height:]
        return icons

    def screen(self):
        """The whole screen as it looks now, as a Picture."""
        shot = run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], self.env, 20)
        if shot.returncode != 0:
            pytest.fail("no picture of the screen (%s): %s" % (
                exit_text(shot.returncode), head(shot.stderr)), pytrace=False)
        return Picture(shot.stdout)


class Picture:
    """An RGB picture read from a binary PPM (P6) file, as ImageMagick and
    grim write it."""

    def __init__(self, data):
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while pos < len(data) and not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit binary PPM picture")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:pos + 1 + 3 * self.width * self.height]

    def rgb(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])


def make_executable(path):
    path.chmod(path.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
