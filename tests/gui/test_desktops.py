"""Both boxes under the window managers of the desktops as Debian ships them
(harness.WINDOW_MANAGERS: Plasma's kwin_x11 and Xfce's xfwm4, each on an
Xvfb with a D-Bus session): what the window manager makes of the box's
window, its close control and its icon."""
import re
import time

import pytest

import harness
from test_box import finish, wait_window


def allowed_actions(desktop, window):
    """What the window manager lets the user do with WINDOW, once it has
    said (within 5 s)."""
    said = harness.wait_until(
        lambda: harness.run(["xprop", "-id", window, "_NET_WM_ALLOWED_ACTIONS"], desktop.env,
                            10).stdout.decode(errors="replace").partition("=")[2], 5)
    return set(re.findall(r"_NET_WM_ACTION_\w+", said))


def activate(desktop, window):
    """Makes WINDOW the active one, as the window manager says (within 5 s):
    its own keys, such as Alt+F4, act on the active window."""
    desktop.xdotool("windowactivate", "--sync", window)
    harness.wait_until(lambda: desktop.xdotool("getactivewindow").stdout.decode().strip()
                       == window, 5)


# Whether the window manager takes a window's word (_MOTIF_WM_HINTS) that it
# may not be closed: xfwm4 keeps its close control on every window.
HONOURS_NO_CLOSE = {"kwin_x11": True, "xfwm4": False}

# quivo's arguments, what Alt+F4 answers (None: the box cannot be closed),
# what Return answers
CLOSING = [
    pytest.param(["-yn"], None, 0, id="yesno-cannot-be-closed"),
    pytest.param(["-ari"], None, 2, id="abort-retry-ignore-cannot-be-closed"),
    pytest.param(["-oc"], 2, 0, id="okcancel-closed-is-Cancel"),
]


@pytest.mark.parametrize("args, closed, on_return", CLOSING)
def test_a_close_control_only_where_closing_answers(managed_desktop, lab, toolkit, args, closed,
                                                    on_return):
    """Where closing the box answers nothing, the window manager is told
    to offer no close control, and its close (Alt+F4) does nothing; where
    closing answers, it answers as Escape."""
    desktop = managed_desktop
    box = lab.box(args + ["-t", "closing", "msg"], harness.on_desktop(desktop.env, toolkit))
    window = wait_window(desktop, box, "closing", toolkit)
    actions = allowed_actions(desktop, window)
    problem = None
    if not actions:
        problem = "%s said nothing of what the window allows" % desktop.window_manager
    elif HONOURS_NO_CLOSE[desktop.window_manager] and (
            ("_NET_WM_ACTION_CLOSE" in actions) != (closed is not None)):
        problem = "%s %s a close control: %s" % (
            desktop.window_manager, "offers" if closed is None else "offers no",
            " ".join(sorted(actions)))
    activate(desktop, window)
    desktop.key("alt+F4")
    if closed is None:
        time.sleep(0.5)
        if not box.running():
            problem = problem or "Alt+F4 ended the box (%s)" % harness.exit_text(box.proc.poll())
        else:
            desktop.key("Return")
        finish(box, on_return, problem)
    else:
        # A window manager under load may take the key before it has made
        # the box its active window: asked again, a few times.
        for _ in range(3):
            if box.wait_for_end(3) is not None:
                break
            activate(desktop, window)
            desktop.key("alt+F4")
        finish(box, closed, problem)


def test_the_window_icon_is_the_box_icon(managed_desktop, lab, toolkit):
    """The window manager shows each box's own icon for its window (title
    bar, task switcher), from the icon theme, at the small and the large
    sizes window managers ask for: four icons, four pictures, none of them a
    generic window's."""
    desktop = managed_desktop
    found = {}
    for option in ("-stop", "-!", "-q", "-i"):
        box = lab.box([option, "-t", "window-icon", "msg"],
                      harness.on_desktop(desktop.env, toolkit))
        window = wait_window(desktop, box, "window-icon", toolkit)
        found[option] = desktop.window_icons(window)
        desktop.focus(window)
        desktop.key("Return")
        finish(box, 0)
    for option, icons in found.items():
        sizes = sorted(icons)
        assert any(w <= 24 for w, _ in sizes) and any(w >= 48 for w, _ in sizes), (
            "the %s box's window icons are %s" % (option, sizes))
        assert all(any(pixel >> 24 for pixel in pixels) for pixels in icons.values()), (
            "the %s box's window icon has an empty picture" % option)
    size = max(set.intersection(*(set(icons) for icons in found.values())), default=None)
    assert size and len({icons[size] for icons in found.values()}) == 4, (
        "the four boxes' %s window icons are not four pictures" % (size,))


def stacked_last(desktop):
    """The window the window manager stacks above all the others."""
    said = harness.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], desktop.env, 10)
    found = re.findall(r"0x[0-9a-f]+", said.stdout.decode(errors="replace"))
    return int(found[-1], 16) if found else None


# quivo's arguments, whether the box stays above the fullscreen window
FULLSCREEN = [
    pytest.param(["-top", "-yn"], True, id="top-stays-above"),
    # The control: without -top the fullscreen window with the focus covers it.
    pytest.param(["-yn"], False, id="without-top-covered"),
]


@pytest.mark.parametrize("args, above", FULLSCREEN)
def test_kwin_keeps_a_top_box_above_a_fullscreen_window_with_the_focus(
        kwin_desktop, lab, programs, toolkit, args, above):
    """KWin puts a fullscreen window that has the focus above the windows it
    keeps above: a -top box stays above it all the same, and still takes
    the focus and its keys."""
    desktop = kwin_desktop
    env = harness.on_desktop(desktop.env, toolkit)
    box = lab.box(args + ["-t", "fullscreen", "msg"], env)
    window = wait_window(desktop, box, "fullscreen", toolkit)
    lab.start([programs.colour_window], env=dict(env, GDK_BACKEND="x11"))
    colour = harness.wait_until(lambda: desktop.windows("colour", visible=False), 10)
    problem = None if colour else "no fullscreen window"
    if colour:
        activate(desktop, colour[0])
        time.sleep(0.5)
        last = stacked_last(desktop)
        if (last == int(window)) != above:
            problem = "the window stacked last is %s, the box %s" % (
                hex(last or 0), hex(int(window)))
    activate(desktop, window)
    desktop.key("Return")
    finish(box, 0, problem)
