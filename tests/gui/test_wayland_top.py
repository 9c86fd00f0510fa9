"""-top on Wayland desktops, headless: on sway (wlroots, layer-shell) the box
goes on the overlay layer; on mutter (GNOME, XWayland) it takes the X11 path
and stays above; on weston (neither) it shows as a normal window with a note
on standard error."""
import glob
import os
import pathlib
import re
import shutil
import time

import pytest

import harness
from test_which_box import programs_folder


class Compositor:
    """A headless compositor: its server, and the environment of its clients."""

    def __init__(self, server, env, display=None):
        self.server = server
        self.env = env
        self.display = display
        self.servers = [server]


def compositor_env(runtime):
    return {"PATH": os.environ.get("PATH", os.defpath), "HOME": os.environ.get("HOME", "/root"),
            "XDG_RUNTIME_DIR": str(runtime)}


def client_env(runtime, socket, **changes):
    # No accessibility bus here; as another user GTK would stall looking for one.
    return harness.base_env(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=socket, NO_AT_BRIDGE=1,
                            **changes)


def wait_socket(server, path):
    """Up to 10 s for the compositor's socket PATH."""
    harness.wait_until(lambda: path.exists() or not server.alive(), 10)
    if not path.exists():
        harness.stop(server.proc)
        pytest.fail(server.report("did not start (%s)" % harness.exit_text(server.proc.poll())),
                    pytrace=False)


# --- sway: the overlay layer -------------------------------------------------------

@pytest.fixture
def sway(lab):
    # sway will not run as root; its socket serves root's clients all the same.
    runtime = lab.folder("quivo-wayland.")
    config = runtime / "sway.conf"
    config.write_text("output HEADLESS-1 resolution 800x600\ndefault_border none\n")
    config.chmod(0o644)
    os.chown(runtime, 65534, 65534)
    log = lab.log("sway")
    proc = lab.start(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c",
                      str(config)],
                     env={"XDG_RUNTIME_DIR": str(runtime), "WLR_BACKENDS": "headless",
                          "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"},
                     stdout=log, stderr=log)
    server = harness.Server("sway", proc, log)
    wait_socket(server, runtime / "wayland-1")
    # An X display is there too; on wlroots the layer still wins.
    return Compositor(server, client_env(runtime, "wayland-1", DISPLAY=":1999"))


RED = (255, 0, 0)


def pixel(sway):
    """The colour under the centre of the 800x600 output: the red window's,
    or the box's."""
    shot = harness.run(["grim", "-g", "400,300 1x1", "-t", "ppm", "-"], sway.env, 10)
    assert shot.returncode == 0 and len(shot.stdout) >= 3, (
        "no picture from grim: %s" % harness.head(shot.stderr))
    return tuple(shot.stdout[-3:])


def keys_later(lab, sway, keys):
    """Types KEYS through a virtual keyboard 3.5 s from now. The keyboard must
    exist before the box maps: sway 1.7 gives a keyboard that appears later no
    focus on a layer surface that is already up (a real seat always has its
    keyboard). With a one-key keymap GTK does not find the key, so a spare
    key goes last."""
    lab.start(["wtype", "-s", "3500"] + keys + ["-k", "F24"], env=sway.env)


# what is started first, what the centre of the screen shows (the box or the
# red window), keys typed, the exit code (None: the box is still up), quivo's
# arguments
SWAY = [
    pytest.param("window-first", "box", ["-k", "Return"], 0, ["-top", "-yn", "-t", "top", "msg"],
                 id="top-over-a-window-opened-before-Return"),
    pytest.param("box-first", "box", ["-k", "Escape"], 2, ["-top", "-oc", "-t", "top", "msg"],
                 id="top-under-a-window-opened-after-Escape"),
    pytest.param("window-first", "box", ["-k", "n"], 1, ["-top", "-yn", "-t", "top", "msg"],
                 id="top-the-mnemonic-n"),
    pytest.param("box-first", "window", [], None, ["-yn", "-t", "plain", "msg"],
                 id="no-top-a-window-opened-after-covers-it"),
    pytest.param("box-first", "window", [], None,
                 ["-top", "-time", "5", "-yn", "-t", "timed", "msg"],
                 id="top-time-5-is-not-on-the-layer"),
]


@pytest.mark.parametrize("order, shown, keys, expected, args", SWAY)
def test_sway(sway, lab, programs, order, shown, keys, expected, args):
    on_sway(sway, lab, programs, order, shown, keys, expected, args, sway.env)


@pytest.mark.parametrize("desktop", ["KDE", "LXQt"])
def test_sway_top_on_a_qt_desktop_over_a_fullscreen_window(sway, lab, programs, desktop):
    """On a Qt desktop's session the Qt box would go first, and could keep
    itself above nothing on Wayland: a -top box is GTK's, on the overlay
    layer, above the fullscreen window, with the focus."""
    env = harness.on_desktop(sway.env, "qt", XDG_CURRENT_DESKTOP=desktop, QT_QPA_PLATFORM=None)
    on_sway(sway, lab, programs, "window-first", "box", ["-k", "Return"], 0,
            ["-top", "-yn", "-t", "top", "msg"], env)


@pytest.mark.parametrize("desktop", ["KDE", "LXQt"])
def test_sway_top_qt_box_alone_says_it_cannot_keep_it_on_top(sway, lab, programs, desktop):
    """Without the GTK box, a -top box on a Qt desktop's Wayland session is
    Qt's, which cannot stay above a fullscreen window there: it is shown, and
    one line says so."""
    folder = programs_folder(lab, programs, "missing-gtk")
    env = harness.on_desktop(sway.env, "qt", XDG_CURRENT_DESKTOP=desktop, QT_QPA_PLATFORM=None)
    box = lab.box(["-top", "-yn", "-t", "top", "msg"], env, seconds=60, program=folder / "quivo")
    program = harness.wait_until(lambda: box_program_of(box) or not box.running(), 10)
    time.sleep(2)
    running = box.running()
    box.end()
    notes = sum(1 for line in box.stderr().splitlines()
                if b"no way to keep the box on top" in line)
    assert program == "quivo-qt", "the box's program is '%s' (%s)" % (
        program, harness.head(box.stderr()))
    assert running, "the box did not stay up: %s" % harness.head(box.stderr())
    assert notes == 1, "standard error: %s" % harness.head(box.stderr())


def on_sway(sway, lab, programs, order, shown, keys, expected, args, env):
    colour = None
    if order == "window-first":
        colour = lab.start([programs.colour_window], env=sway.env)
        time.sleep(1)
    if keys:
        keys_later(lab, sway, keys)
    box = lab.box(args, env, seconds=60)
    time.sleep(1.5)
    if order == "box-first":
        colour = lab.start([programs.colour_window], env=sway.env)
        time.sleep(1)
    seen = pixel(sway)
    if keys:
        box.wait_for_end(4)
    code = box.proc.poll()
    if code is None:
        box.end()
    harness.stop(colour)
    if shown == "box":
        assert seen != RED, "the window covers the box"
    else:
        assert seen == RED, "the box is above the window (%s)" % (seen,)
    assert code == expected, "%s, expected %s" % (
        harness.exit_text(code), "the box still up" if expected is None else expected)
    assert not box.stderr(), "standard error: %s" % harness.head(box.stderr())


def dark_pixels(sway):
    """How many dark (text) pixels lie inside the light rectangle of the box;
    0 when there is no picture."""
    data = harness.run(["grim", "-t", "ppm", "-"], sway.env, 10).stdout
    # P6 header: magic, width, height, maximum, then RGB bytes.
    fields, pos = [], 0
    while len(fields) < 4 and pos < len(data):
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if len(fields) < 4 or fields[0] != b"P6":
        return 0
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]

    def rgb(x, y):
        i = 3 * (y * width + x)
        return pixels[i:i + 3]
    light = [(x, y) for y in range(0, height, 2) for x in range(0, width, 2)
             if min(rgb(x, y)) > 230]
    if not light:
        return 0
    x0, x1 = min(p[0] for p in light), max(p[0] for p in light)
    y0, y1 = min(p[1] for p in light), max(p[1] for p in light)
    return sum(1 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1) if max(rgb(x, y)) < 120)


def test_sway_the_title_is_shown_inside_the_box(sway, lab):
    """The layer surface has no title bar: the title is drawn inside the box.
    A long title must add text to the box that a one-letter title does not."""
    counts = []
    for title in ("T", "WWWWWWWWWWWWWWWW"):
        box = lab.box(["-top", "-yn", "-t", title, "msg"], sway.env, seconds=60)
        time.sleep(1.5)
        counts.append(dark_pixels(sway))
        box.end()
    assert counts[1] > counts[0] + 50, "text pixels %d and %d" % tuple(counts)


# --- mutter: the X11 path --------------------------------------------------------

def xwayland_of(pid):
    """The X display whose lock is held by PID or a process under it."""
    for lock in glob.glob("/tmp/.X*-lock"):
        try:
            holder = int(pathlib.Path(lock).read_text().strip())
        except (OSError, ValueError):
            continue
        for _ in range(10):
            if holder == pid:
                return ":" + re.sub(r"^/tmp/\.X|-lock$", "", lock)
            holder = harness.parent_of(holder)
            if holder <= 1:
                break
    return None


@pytest.fixture
def mutter(lab):
    runtime = lab.folder("quivo-wayland.")
    pid_file = lab.work / "mutter.pid"
    log = lab.log("mutter")
    # mutter in a D-Bus session of its own; its own pid is what must end.
    session = lab.start(["dbus-run-session", "--", "sh", "-c",
                         'echo $$ >"$0"; exec mutter --wayland --headless --virtual-monitor '
                         '800x600 --wayland-display=wayland-q', str(pid_file)],
                        env=compositor_env(runtime), stdout=log, stderr=log)
    server = harness.Server("mutter", session, log)
    harness.wait_until(lambda: (pid_file.exists() and pid_file.read_text().strip())
                       or not server.alive(), 10)
    if pid_file.exists() and pid_file.read_text().strip():
        pid = int(pid_file.read_text())
        lab.owns_pid(pid)
    else:
        pid = None
    wait_socket(server, runtime / "wayland-q")
    # Its XWayland takes the first free display number.
    display = harness.wait_until(lambda: xwayland_of(pid), 5)
    if not display:
        pytest.fail(server.report("started no XWayland within 5 s"), pytrace=False)
    env = client_env(runtime, "wayland-q", DISPLAY=display)
    authority = sorted(glob.glob(str(runtime / ".mutter-Xwaylandauth.*")))
    if authority:
        env["XAUTHORITY"] = authority[0]
    return Compositor(server, env, display)


# whether the box must stay last in the stacking order, quivo's arguments,
# changes to its environment
MUTTER = [
    pytest.param(True, ["-top", "-yn"], {},
                 id="top-takes-XWayland-and-stays-last-in-the-stacking-order"),
    # The control: the same box on X11 without -top goes under the window.
    pytest.param(False, ["-yn"], {"GDK_BACKEND": "x11"},
                 id="without-top-another-window-goes-above"),
]


@pytest.mark.parametrize("on_top, args, changes", MUTTER)
def test_mutter(mutter, lab, programs, toolkit, on_top, args, changes):
    """GTK's box, and Qt's on Plasma's session (where Wayland would not keep
    it on top either), on XWayland."""
    env = harness.on_desktop(dict(mutter.env, **changes), toolkit)
    box = lab.box(args + ["-t", "stacking", "msg"], env, seconds=60)
    time.sleep(2)
    colour = lab.start([programs.colour_window], env=dict(env, GDK_BACKEND="x11"))
    time.sleep(2)
    x = harness.X(mutter.display, env, mutter.servers)
    box_ids = x.windows("stacking", visible=False)
    colour_ids = x.windows("colour", visible=False)
    if colour_ids:
        x.xdotool("windowactivate", "--sync", colour_ids[0])
    time.sleep(0.5)
    stacking = harness.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env, 10)
    last = re.sub(r".*# ", "", re.sub(r".*, ", "", stacking.stdout.decode().strip()))
    box.end()
    harness.stop(colour)
    err = box.stderr()
    assert box_ids, "no box on the X display (%s)" % harness.head(err)
    try:
        last_id = int(last, 0)
    except ValueError:
        pytest.fail("no stacking order from xprop: %s %s" % (
            stacking.stdout.decode(errors="replace"), harness.head(stacking.stderr)),
            pytrace=False)
    if on_top:
        assert last_id == int(box_ids[0]), "the box is not on top of the stacking order"
    else:
        assert last_id != int(box_ids[0]), "the box stayed above without -top"
    noise = [line for line in err.decode(errors="replace").splitlines()
             if line and "Gtk-" not in line and "Gdk-" not in line]
    assert not noise, "standard error: %s" % harness.head(err)


# --- kwin_wayland: Plasma's compositor, with the layer and XWayland -----------------

@pytest.fixture
def kwin_wayland(lab):
    runtime = lab.folder("quivo-wayland.")
    home = lab.folder("quivo-home.")
    # The program carries a file capability (CAP_SYS_RESOURCE) that a
    # container's bounding set may lack, which makes running it fail; a copy
    # carries none.
    program = lab.work / "kwin_wayland"
    shutil.copy("/usr/bin/kwin_wayland", program)
    log = lab.log("kwin_wayland")
    session = lab.start(["dbus-run-session", "--", str(program), "--virtual", "--xwayland",
                         "--socket", "wayland-k", "--width", "800", "--height", "600"],
                        env=dict(compositor_env(runtime), HOME=str(home),
                                 XDG_CONFIG_HOME=str(home / ".config")),
                        stdout=log, stderr=log)
    server = harness.Server("kwin_wayland", session, log)
    wait_socket(server, runtime / "wayland-k")
    display = harness.wait_until(lambda: xwayland_of(session.pid), 10)
    if not display:
        pytest.fail(server.report("started no XWayland within 10 s"), pytrace=False)
    return Compositor(server, client_env(runtime, "wayland-k", DISPLAY=display), display)


@pytest.mark.parametrize("desktop", ["KDE", "GNOME"])
def test_kwin_wayland_top_goes_on_the_overlay_layer(kwin_wayland, lab, desktop):
    """On Plasma's Wayland session a -top box is GTK's, on the overlay layer
    above every window, fullscreen ones too: not a window of XWayland, which
    a fullscreen window with the focus covers."""
    env = harness.on_desktop(kwin_wayland.env, "qt" if desktop == "KDE" else "gtk",
                             XDG_CURRENT_DESKTOP=desktop, QT_QPA_PLATFORM=None)
    box = lab.box(["-top", "-yn", "-t", "overlay", "msg"], env, seconds=60)
    program = harness.wait_until(lambda: box_program_of(box) or not box.running(), 10)
    time.sleep(2)
    x = harness.X(kwin_wayland.display, env, kwin_wayland.servers)
    on_x = x.windows("overlay", visible=False)
    running = box.running()
    box.end()
    assert program == "quivo-gtk", "the box's program is '%s' (%s)" % (
        program, harness.head(box.stderr()))
    assert running and not on_x, "the box is %s" % (
        "a window of XWayland" if on_x else "gone: %s" % harness.head(box.stderr()))
    assert not box.stderr(), "standard error: %s" % harness.head(box.stderr())


# --- weston: no layer, no X ---------------------------------------------------------

@pytest.fixture
def weston(lab):
    runtime = lab.folder("quivo-wayland.")
    log = lab.log("weston")
    proc = lab.start(["weston", "--backend=headless-backend.so", "--socket=wayland-w",
                      "--idle-time=0"], env=compositor_env(runtime), stdout=log, stderr=log)
    server = harness.Server("weston", proc, log)
    wait_socket(server, runtime / "wayland-w")
    return Compositor(server, client_env(runtime, "wayland-w", DISPLAY=""))


def box_program_of(box):
    """The name of the box's program that quivo runs, "" for none."""
    for stat in glob.glob("/proc/[0-9]*/stat"):
        pid = int(stat.split("/")[2])
        if harness.parent_of(pid) == box.pid:
            try:
                with open("/proc/%d/comm" % pid) as comm:
                    return comm.read().strip()
            except OSError:
                continue
    return ""


def weston_env(weston, toolkit):
    """The box on weston with TOOLKIT's desktop, Qt on Wayland as it chooses."""
    return harness.on_desktop(weston.env, toolkit, QT_QPA_PLATFORM=None)


# the desktop's toolkit, what is done to its programs, the program that
# shows the box: GTK's first for -top on Wayland, on any desktop; Qt's,
# where GTK's is not there, says the same
WESTON_TOP = [
    pytest.param("gtk", None, "quivo-gtk", id="gtk"),
    pytest.param("qt", None, "quivo-gtk", id="qt-desktop-GTK-box-first"),
    pytest.param("qt", "missing-gtk", "quivo-qt", id="qt-desktop-without-quivo-gtk"),
]


@pytest.mark.parametrize("toolkit, change, drawn_by", WESTON_TOP)
def test_weston_top_shows_the_box_and_says_it_cannot_keep_it_on_top(weston, lab, programs,
                                                                     toolkit, change, drawn_by):
    folder = programs_folder(lab, programs, change)
    box = lab.box(["-top", "-yn", "-t", "plain", "msg"], weston_env(weston, toolkit), seconds=60,
                  program=folder / "quivo")
    time.sleep(2)
    program = box_program_of(box)
    if program != drawn_by:
        box.end()
        pytest.fail("the box's program is '%s' (%s)" % (program, harness.head(box.stderr())),
                    pytrace=False)
    if not box.running():
        pytest.fail("the box did not stay up (%s): %s" % (harness.exit_text(box.proc.returncode),
                                                          harness.head(box.stderr())),
                    pytrace=False)
    notes = sum(1 for line in box.stderr().splitlines()
                if b"no way to keep the box on top" in line)
    box.end()
    assert notes == 1, "no note on standard error: %s" % harness.head(box.stderr())


def test_weston_dies_under_the_box(weston, lab, toolkit):
    """The compositor dies under a box that is up: the toolkit ends its
    process, and quivo ends with the preset code and its line, last on
    standard error."""
    box = lab.box(["-yn", "-t", "gone", "msg"], weston_env(weston, toolkit), seconds=20)
    time.sleep(2)
    program = box_program_of(box)
    if program != harness.program_of(toolkit):
        box.end()
        pytest.fail("the box's program is '%s' (%s)" % (program, harness.head(box.stderr())),
                    pytrace=False)
    weston.server.end()
    code = box.wait()
    err = box.stderr()
    lines = err.decode(errors="replace").splitlines()
    ours = sum(1 for line in lines if line.startswith("quivo: "))
    assert (code == 128 and lines and lines[-1] == "quivo: the connection to the display was lost"
            and ours == 1), "%s: %s" % (harness.exit_text(code), harness.tail(err))
