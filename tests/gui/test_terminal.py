"""The terminal box in a real xterm whose mouse reporting a program killed
in full screen left on: no click or movement answers it, and the reporting
is on again once quivo has ended."""
import os
import shutil
import sys
import termios
import time

import pytest

import harness

# Run by xterm: switches mouse reporting on (the X10 encoding, no SGR), asks
# with quivo on the terminal, then asks xterm itself whether the mode is on
# and writes quivo's status and xterm's answer to OUT.
INSIDE = r"""
import os, select, subprocess, sys, termios, time
quivo, mode, out = sys.argv[1], sys.argv[2], sys.argv[3]
with open(out + ".tty", "w") as tty:
    tty.write(os.ttyname(0))
os.write(1, b"\033[?1006l\033[?%sh" % mode.encode())
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
code = subprocess.call([quivo, "-yn", "-time", "60", "-t", "mouse", "m"], env=env)
time.sleep(0.3)
termios.tcflush(0, termios.TCIFLUSH)
before = termios.tcgetattr(0)
raw = before[:]
raw[3] &= ~(termios.ICANON | termios.ECHO)
termios.tcsetattr(0, termios.TCSANOW, raw)
os.write(1, b"\033[?%s$p" % mode.encode())
reply, end = b"", time.monotonic() + 5
while time.monotonic() < end and not reply.endswith(b"y"):
    if select.select([0], [], [], 0.1)[0]:
        reply += os.read(0, 64)
termios.tcsetattr(0, termios.TCSANOW, before)
os.write(1, b"\033[?%sl" % mode.encode())
with open(out + ".part", "w") as done:
    done.write("%d %r" % (code, reply))
os.rename(out + ".part", out)
"""


@pytest.mark.parametrize("mode", ["1000", "1003"])
def test_mouse_reports_never_answer_and_reporting_comes_back(bare_display, lab, mode):
    """With mouse reporting MODE on, clicks at the columns whose X10 report
    would read as y (89) and as n (78), and movement, answer nothing; n then
    answers No, and xterm reports MODE on again after quivo."""
    if shutil.which("xterm") is None:
        pytest.skip("needs xterm (scripts/install-deps.sh test)")
    inside = lab.work / "inside.py"
    inside.write_text(INSIDE)
    out = lab.work / "result"
    title = "quivo-xterm-" + mode
    xterm = lab.start(["xterm", "-title", title, "-geometry", "100x24", "-e", sys.executable,
                       str(inside), str(lab.quivo), mode, str(out)], bare_display.env,
                      stderr=lab.log("xterm"))
    window = bare_display.wait_window(title, 15)
    assert window is not None, "no xterm window (%s)" % harness.exit_text(xterm.poll())
    tty_file = out.with_name(out.name + ".tty")
    assert harness.wait_until(tty_file.exists, 15), "the script in xterm did not start"
    terminal = os.open(tty_file.read_text(), os.O_RDONLY | os.O_NOCTTY)
    try:
        # quivo has taken the terminal once it is out of line mode.
        assert harness.wait_until(
            lambda: not termios.tcgetattr(terminal)[3] & termios.ICANON, 15), \
            "quivo did not take the terminal"
    finally:
        os.close(terminal)
    bare_display.focus(window)
    geometry = bare_display.geometry(window)
    cell = (geometry["WIDTH"] - 4) / 100
    for column in (89, 78, 89, 40, 78):
        bare_display.xdotool("mousemove", "--window", window, str(int(2 + (column - 0.5) * cell)),
                             "8")
        bare_display.xdotool("click", "1")
        time.sleep(0.2)
        assert not out.exists(), "a click answered: %s" % out.read_text()
    bare_display.key("n")
    assert harness.wait_until(out.exists, 15), "quivo did not end (%s)" % harness.exit_text(
        xterm.poll())
    code, reply = out.read_text().split(" ", 1)
    assert code == "1", "quivo's status was %s, expected 1 (No)" % code
    assert reply == repr(b"\x1b[?%s;1$y" % mode.encode()), "xterm reported %s" % reply
