"""Which box quivo shows: the desktop's own toolkit's first, the other
toolkit's where that one is not installed, cannot run or cannot open the
display, and the terminal box where neither can show."""
import fcntl
import os
import select
import shutil
import subprocess
import termios
import time

import pytest

import harness


def programs_folder(lab, programs, change):
    """quivo and both box programs in a folder of their own, where quivo
    looks for them first; CHANGE ("missing-qt", "truncated-qt", ...) done to
    one of them."""
    folder = lab.work / "programs"
    folder.mkdir()
    for program in (programs.quivo, programs.quivo_gtk, programs.quivo_qt):
        shutil.copy2(program, folder)
    if change:
        what, toolkit = change.split("-")
        target = folder / harness.program_of(toolkit)
        if what == "missing":
            target.unlink()
        elif what == "truncated":
            target.write_bytes(target.read_bytes()[:16384])
    return folder


# the desktop's toolkit, what is done to its program, the environment's
# changes, the program that draws the box
FALLBACK = [
    pytest.param("qt", None, {}, "quivo-qt", id="plasma-Qt-box"),
    pytest.param("gtk", None, {}, "quivo-gtk", id="gnome-GTK-box"),
    pytest.param("qt", "missing-qt", {}, "quivo-gtk", id="plasma-no-quivo-qt-GTK-box"),
    pytest.param("qt", "truncated-qt", {}, "quivo-gtk", id="plasma-truncated-quivo-qt-GTK-box"),
    # The user's own Qt platform, which has no display here.
    pytest.param("qt", None, {"QT_QPA_PLATFORM": "wayland"}, "quivo-gtk",
                 id="plasma-Qt-cannot-open-its-display-GTK-box"),
    # A platform Qt has no plugin for, which would end Qt's process.
    pytest.param("qt", None, {"QT_QPA_PLATFORM": "nosuch"}, "quivo-gtk",
                 id="plasma-Qt-platform-not-installed-GTK-box"),
    # Qt's platforms that draw on no screen: a box there nobody would see.
    pytest.param("qt", None, {"QT_QPA_PLATFORM": "offscreen"}, "quivo-gtk",
                 id="plasma-Qt-offscreen-shows-nothing-GTK-box"),
    pytest.param("qt", None, {"QT_QPA_PLATFORM": "minimal"}, "quivo-gtk",
                 id="plasma-Qt-minimal-shows-nothing-GTK-box"),
    pytest.param("qt", None, {"QT_QPA_PLATFORM": "offscreen;xcb"}, "quivo-qt",
                 id="plasma-Qt-the-next-platform-of-the-users-list"),
    # Qt takes a platform's name in any case.
    pytest.param("qt", None, {"QT_QPA_PLATFORM": "XCB"}, "quivo-qt",
                 id="plasma-Qt-platform-named-in-capitals-Qt-box"),
    pytest.param("gtk", "missing-gtk", {}, "quivo-qt", id="gnome-no-quivo-gtk-Qt-box"),
    pytest.param("gtk", None, {"GDK_BACKEND": "wayland"}, "quivo-qt",
                 id="gnome-GTK-cannot-open-its-display-Qt-box"),
]


@pytest.mark.parametrize("toolkit, change, changes, drawn_by", FALLBACK)
def test_the_other_toolkit_steps_in(desktop, lab, programs, toolkit, change, changes, drawn_by):
    """The box comes up drawn by DRAWN_BY and its letter answers it, with
    nothing on standard error."""
    folder = programs_folder(lab, programs, change)
    box = lab.box(["-yn", "-t", "which", "msg"],
                  harness.on_desktop(desktop.env, toolkit, **changes), program=folder / "quivo")
    window = desktop.wait_window("which", 20, box)
    if window is None:
        box.end()
        pytest.fail("no box (%s)" % harness.head(box.stderr()), pytrace=False)
    program = desktop.program(window)
    desktop.focus(window)
    desktop.key("n")
    code = box.wait()
    assert program == drawn_by, "the box was drawn by '%s'" % program
    assert code == 1 and not box.stderr(), "%s (%s)" % (harness.exit_text(code),
                                                       harness.head(box.stderr()))


def read_until(fd, wanted, seconds):
    """What FD gives until WANTED shows or SECONDS pass."""
    data = b""
    deadline = time.monotonic() + seconds
    while wanted not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        try:
            chunk = os.read(fd, 1024)
        except OSError:  # the terminal's other end closed
            break
        if not chunk:
            break
        data += chunk
    return data


@pytest.mark.parametrize("toolkit", list(harness.TOOLKITS))
def test_neither_can_open_the_display_the_terminal_asks(lab, toolkit):
    """A display that refuses both boxes: quivo asks on its terminal (a
    pseudo-terminal this test owns), and the letter answers."""
    main, terminal = os.openpty()
    try:
        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        env = harness.on_desktop(harness.base_env(DISPLAY=":1999", TERM="dumb"), toolkit)
        # In a session of its own whose terminal is the test's; ended by the
        # lab whatever happens.
        proc = subprocess.Popen([str(lab.quivo), "-yn", "-t", "asked", "Overwrite?"], env=env,
                                stdin=terminal, stdout=terminal, stderr=terminal,
                                start_new_session=True, preexec_fn=take_terminal)
        lab.owns_pid(proc.pid)
        os.close(terminal)
        terminal = -1
        said = read_until(main, b"(Enter", 20)
        os.write(main, b"n")
        said += read_until(main, b"\n", 5)
        try:
            code = proc.wait(10)
        except subprocess.TimeoutExpired:
            code = None
    finally:
        os.close(main)
        if terminal >= 0:
            os.close(terminal)
    assert b"asked" in said and b"Overwrite?" in said, "the terminal showed: %r" % said[:300]
    assert code == 1, "%s; the terminal showed: %r" % (harness.exit_text(code), said[:300])
