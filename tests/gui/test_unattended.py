"""What a run that nobody watches is told, on a real display: a box that
took long to appear shows the time that is really left, and quivo still
ends when -time says."""
import re
import time

import pytest

import harness


def seconds_left(tree):
    found = re.findall(r"^label\tCloses in ([0-9]+) s$", tree, re.M)
    return int(found[0]) if len(found) == 1 else None


@pytest.mark.slow
def test_countdown_counts_to_quivos_own_deadline_under_a_large_message(desktop, lab, toolkit):
    """A 60 MB message takes seconds to lay out. The time left counts down to
    the moment quivo gives up, which -time sets from when quivo asked for the
    box: read just after the box appears, it is already short of the full
    timeout by the time the box took, and quivo ends 255 within the bound."""
    message = lab.work / "large.txt"
    with open(message, "w") as text:
        text.write(("x" * 99 + "\n") * 600000)
    # Qt's text view makes a block of every line: 60 MB take it about 5 s of
    # processor time, where GTK takes 1.5.
    timeout = {"gtk": 8, "qt": 16}[toolkit]
    started = time.monotonic()
    box = lab.box(["-yn", "-time", str(timeout), "-t", "large", "-file", str(message)],
                  harness.on_desktop(desktop.env, toolkit), seconds=40)
    window = desktop.wait_window("large", timeout + 2, box)
    if window is None:
        box.end()
        pytest.fail("no window titled 'large' (%s)" % harness.head(box.stderr()), pytrace=False)
    appeared = time.monotonic() - started
    before = time.monotonic() - started
    tree = desktop.a11y("large", seconds=20).stdout.decode(errors="replace")
    after = time.monotonic() - started
    code = box.wait()
    ended = time.monotonic() - started
    left = seconds_left(tree)

    assert code == 255, "%s, expected 255 (%s)" % (harness.exit_text(code),
                                                    harness.head(box.stderr()))
    assert left is not None, (
        "no time left in the tree: %s" % tree.replace("\t", " ").replace("\n", " / "))
    # quivo asks for the box once it has read the message, at most this long
    # after it was started; it gives up on the whole second after the
    # timeout, so timeout to timeout + 1 s later.
    reading = 1.0
    assert left <= timeout + 1 + reading - before, (
        "the box showed %d s left %.1f s after quivo started (it appeared after %.1f s): "
        "more than quivo had left" % (left, before, appeared))
    assert left >= timeout - after - 1, (
        "the box showed %d s left %.1f s after quivo started: less than quivo had left"
        % (left, after))
    assert timeout <= ended <= timeout + 1 + reading + 1, (
        "quivo ended %.1f s after it started, with -time %d" % (ended, timeout))
