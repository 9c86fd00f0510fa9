"""The real boxes, GTK's and Qt's, each on an Xvfb with a D-Bus session as
the desktop whose toolkit it is: found by its title, answered with real key
events, read as a screen reader reads it. Every case runs on both unless it
says otherwise."""
import os
import re
import shutil
import subprocess
import time

import pytest

import harness


def finish(box, expected, problem=None):
    """Waits for BOX and expects no PROBLEM, the exit code EXPECTED and
    nothing on standard error."""
    code = box.wait()
    assert not problem, problem
    assert code == expected, "%s, expected %d" % (harness.exit_text(code), expected)
    assert not box.stderr(), "standard error was: %s" % harness.head(box.stderr())


def wait_window(desktop, box, title, toolkit, seconds=10):
    """The box's window, drawn by TOOLKIT's program: not another box that
    stepped in for it."""
    window = desktop.wait_window(title, seconds, box)
    if window is None:
        box.end()
        pytest.fail("no window titled '%s' (%s)" % (title, harness.head(box.stderr())),
                    pytrace=False)
    drawn_by = desktop.program(window)
    if drawn_by != harness.program_of(toolkit):
        box.end()
        pytest.fail("the box was drawn by '%s', not %s" % (drawn_by, harness.program_of(toolkit)),
                    pytrace=False)
    return window


# expected exit code, title, keys pressed in turn, quivo's arguments, locale
ANSWERS = [
    pytest.param(1, "確認", ["n"], ["-yn", "-t", "確認", "上書きしますか？"], None,
                 id="yn-n-answers-No"),
    pytest.param(0, "yn-return", ["Return"], ["-yn", "-t", "yn-return", "msg"], None,
                 id="yn-Return-is-Yes"),
    # Return answers the button that has the focus, which Tab moved.
    pytest.param(1, "yn-tab-return", ["Tab", "Return"], ["-yn", "-t", "yn-tab-return", "msg"],
                 None, id="yn-Tab-then-Return-is-No"),
    pytest.param(1, "yn-tab-kp-enter", ["Tab", "KP_Enter"],
                 ["-yn", "-t", "yn-tab-kp-enter", "msg"], None, id="yn-Tab-then-KP-Enter-is-No"),
    pytest.param(0, "yn-escape", ["Escape", "y"], ["-yn", "-t", "yn-escape", "msg"], None,
                 id="yn-Escape-does-nothing-then-y"),
    pytest.param(2, "oc-escape", ["Escape"], ["-okcan", "-t", "oc-escape", "msg"], None,
                 id="okcan-Escape-is-Cancel"),
    pytest.param(0, "ok-escape", ["Escape"], ["-t", "ok-escape", "msg"], None,
                 id="ok-Escape-is-OK"),
    pytest.param(2, "ync-c", ["c"], ["-ync", "-t", "ync-c", "msg"], None, id="ync-c-is-Cancel"),
    pytest.param(2, "ari-return", ["Return"], ["-ari", "-t", "ari-return", "msg"], None,
                 id="ari-Return-is-Abort"),
    pytest.param(1, "ari-alt", ["alt+i"], ["-ari", "-t", "ari-alt", "msg"], None,
                 id="ari-Alt-i-is-Ignore"),
    pytest.param(0, "ari-escape", ["Escape", "r"], ["-ari", "-t", "ari-escape", "msg"], None,
                 id="ari-Escape-does-nothing-then-r"),
    pytest.param(0, "rc-return", ["Return"], ["-retcan", "-t", "rc-return", "msg"], None,
                 id="retcan-Return-is-Retry"),
    pytest.param(2, "rc-escape", ["Escape"], ["-retcan", "-t", "rc-escape", "msg"], None,
                 id="retcan-Escape-is-Cancel"),
    pytest.param(128, "ファイルが見つかりません ： missing.txt", ["Return"],
                 ["-file", "missing.txt"], None, id="missing-file-any-button-gives-128"),
    pytest.param(0, "bad-text", ["Return"], ["-t", "bad-text", b"<b>x</b> &amp; \xfe\xff %s%n"],
                 None, id="invalid-UTF-8-and-markup-shown-Return"),
    pytest.param(0, "top", ["o"], ["-top", "-t", "top", "msg"], None, id="top-box-o-answers"),
    # The program's own title reads right; the message is taken in the
    # locale's charset.
    pytest.param(0, "だめ！！", ["Return"], ["-stop", b"\xa4\xb3\xa4\xf3"], "ja_JP.EUC-JP",
                 id="EUC-JP-locale-the-built-in-title"),
    pytest.param(128, "ファイルが見つかりません ： 名前", ["Return"], ["-file", b"\xcc\xbe\xc1\xb0"],
                 "ja_JP.EUC-JP", id="EUC-JP-locale-built-in-and-file-name-in-one-title"),
]


@pytest.mark.parametrize("expected, title, keys, args, locale", ANSWERS)
def test_answer(desktop, lab, toolkit, expected, title, keys, args, locale):
    """The box shown with ARGS, answered by KEYS, gives EXPECTED."""
    env = harness.on_desktop(desktop.env, toolkit, LC_ALL=locale)
    box = lab.box(args, env)
    window = wait_window(desktop, box, title, toolkit)
    desktop.focus(window)
    for key in keys:
        desktop.key(key)
        time.sleep(0.3)
    finish(box, expected)


def test_answered_box_is_off_the_server_when_quivo_exits(desktop, lab, toolkit):
    """Once quivo's status is out, the box's window is no longer mapped on
    the X server, and its process is gone, not left as a zombie."""
    box = lab.box(["-yn", "-t", "leaves", "msg"], harness.on_desktop(desktop.env, toolkit))
    window = wait_window(desktop, box, "leaves", toolkit)
    pid = int(desktop.xdotool("getwindowpid", window).stdout.decode().strip() or 0)
    desktop.focus(window)
    desktop.key("Return")
    code = box.wait()
    # Read at once: the server answers after whatever the box asked of it.
    info = harness.run(["xwininfo", "-id", window], desktop.env, 5)
    problem = None
    if info.returncode == 0 and b"Map State: IsUnMapped" not in info.stdout:
        problem = "the window was still on the server: %s" % harness.head(info.stdout)
    try:
        os.kill(pid, 0)
        problem = problem or "the box's process %d was still there" % pid
    except ProcessLookupError:
        pass
    assert pid > 0, "no process for the window"
    assert code == 0, harness.exit_text(code)
    assert not problem, problem


def test_top_box_asks_to_be_kept_above(desktop, lab, toolkit):
    """-top on X11: the window asks the window manager to keep it above the
    others, and still answers."""
    box = lab.box(["-top", "-t", "above", "msg"], harness.on_desktop(desktop.env, toolkit))
    window = wait_window(desktop, box, "above", toolkit)
    state = harness.run(["xprop", "-id", window, "_NET_WM_STATE"], desktop.env, 5).stdout
    desktop.focus(window)
    desktop.key("Return")
    problem = None if b"_NET_WM_STATE_ABOVE" in state else "the window's state: %r" % state
    finish(box, 0, problem)


def outside_screen(desktop, window, title):
    """What of the box lies outside the screen: the window, or a button as
    the accessibility tree places it."""
    problems = []
    where = desktop.geometry(window)
    x, y = where.get("X", -1), where.get("Y", -1)
    width, height = where.get("WIDTH", 0), where.get("HEIGHT", 0)
    if (x < 0 or y < 0 or x + width > harness.SCREEN_WIDTH
            or y + height > harness.SCREEN_HEIGHT):
        problems.append("the window is %dx%d+%d+%d on a %dx%d screen" % (
            width, height, x, y, harness.SCREEN_WIDTH, harness.SCREEN_HEIGHT))
    tree = desktop.a11y(title, seconds=30)
    if tree.returncode != 0:
        problems.append("no buttons in the accessibility tree: %s"
                        % harness.head(tree.stdout + tree.stderr))
    for line in tree.stdout.decode(errors="replace").splitlines():
        fields = line.split("\t")
        if fields[0] != "button" or len(fields) < 3:
            continue
        bx, by, bw, bh = (int(value) for value in fields[2].split(","))
        if bx < 0 or by < 0 or bx + bw > harness.SCREEN_WIDTH or by + bh > harness.SCREEN_HEIGHT:
            problems.append("the button %s is at %dx%d+%d+%d" % (fields[1], bw, bh, bx, by))
    return "; ".join(problems)


def one_megabyte():
    return b"".join(b"line %06d of a long message, with words enough to wrap\n" % n
                    for n in range(1, 19001))


def many_short_lines():
    return b"".join(b"%d\n" % n for n in range(1, 300001))


def long_line():
    return b"x" * 30000 + b"\n"


# title, the message a screen reader must get whole (None: not compared),
# quivo's arguments ({file}: the message's file)
READABLE = [
    pytest.param("quivo コマンド情報", None, ["--dhelp"], id="dhelp-fits-the-screen-OK-gives-0"),
    pytest.param("big", one_megabyte, ["-yn", "-t", "big", "-file", "{file}"],
                 id="1MB-message-on-the-screen-all-readable-Return-answers",
                 marks=pytest.mark.slow),
    pytest.param("short-lines", many_short_lines, ["-t", "short-lines", "-file", "{file}"],
                 id="300000-short-lines-all-readable-each-break-a-line-break",
                 marks=pytest.mark.slow),
    pytest.param("long-line", long_line, ["-t", "long-line", "-file", "{file}"],
                 id="30000-characters-without-a-space-wrap-inside-the-screen"),
]


@pytest.mark.parametrize("title, message, args", READABLE)
def test_readable(desktop, lab, toolkit, title, message, args):
    """The box lies on the screen with all its buttons, a screen reader gets
    the whole message, and Return answers it with 0. Long text scrolls
    inside a box that fits the screen."""
    expected = message() if message else None
    if expected is not None:
        path = lab.work / "message.txt"
        path.write_bytes(expected)
        args = [arg.replace("{file}", str(path)) for arg in args]
    box = lab.box(args, harness.on_desktop(desktop.env, toolkit), seconds=60)
    window = wait_window(desktop, box, title, toolkit, seconds=30)
    problem = outside_screen(desktop, window, title)
    if not problem and expected is not None:
        read = desktop.a11y(title, message=True, seconds=60)
        if read.stdout != expected:
            problem = "a screen reader gets %d bytes, not %d, ending '%s' %s" % (
                len(read.stdout), len(expected), harness.tail(read.stdout, 80),
                harness.head(read.stderr))
    desktop.focus(window)
    desktop.key("Return")
    finish(box, 0, problem)


# locale, the title and the message in the locale's charset, the title as
# the window shows it, the message as a screen reader reads it
INVALID = [
    pytest.param("ja_JP.EUC-JP", b"euc-invalid", b"\xb3\xce\xc7\xa7 \xff", "euc-invalid",
                 "確認 \ufffd".encode(), id="EUC-JP-one-invalid-byte-after-the-text"),
    pytest.param("ja_JP.EUC-JP", b"euc-invalid-2", b"\xff\xb3\xce\xfe\xc7\xa7\xa4",
                 "euc-invalid-2", "\ufffd確\ufffd認\ufffd".encode(),
                 id="EUC-JP-invalid-bytes-between-characters"),
    pytest.param("ja_JP.EUC-JP", b"\xb3\xce\xc7\xa7 \xff", b"m", "確認 \ufffd", b"m",
                 id="EUC-JP-one-invalid-byte-in-the-title"),
]


@pytest.mark.parametrize("locale, title, message, shown, expected", INVALID)
def test_invalid_bytes_each_become_one_replacement(desktop, lab, toolkit, locale, title, message,
                                                    shown, expected):
    """A byte that starts no character of the locale's charset becomes one
    U+FFFD; the characters around it show as they were written. The box is
    found by its accessible name, which is its title as the window shows it
    (xdotool cannot find a title with U+FFFD in it), and read, not answered."""
    box = lab.box(["-t", title, message], harness.on_desktop(desktop.env, toolkit, LC_ALL=locale))
    read = desktop.a11y(shown, message=True, seconds=20)
    box.end()
    box.wait()
    assert read.returncode == 0, "no box titled %r in the accessibility tree (%s)" % (
        shown, harness.head(read.stderr))
    assert read.stdout == expected, "a screen reader gets %r, not %r" % (read.stdout, expected)


def test_ctrl_c_copies_the_box_which_stays_up(desktop, lab, toolkit):
    """Ctrl+C puts the box on the clipboard in Windows' layout and leaves the
    box up: Escape then answers it."""
    box = lab.box(["-ync", "-t", "copy-me", "first line\nsecond_line\tend"],
                  harness.on_desktop(desktop.env, toolkit))
    window = wait_window(desktop, box, "copy-me", toolkit)
    desktop.focus(window)
    desktop.key("ctrl+c")
    time.sleep(0.3)
    clip = harness.run(["xclip", "-o", "-selection", "clipboard"], desktop.env, 5,
                       stderr=subprocess.STDOUT)
    rule = b"-" * 27
    expected = b"%s\ncopy-me\n%s\nfirst line\nsecond_line\tend\n%s\nYes   No   Cancel   \n%s\n" % (
        rule, rule, rule, rule)
    problem = None
    if clip.stdout != expected:
        problem = "the clipboard holds: %r" % clip.stdout[:600]
    if not desktop.windows("copy-me"):
        problem = "the box went away after the copy"
    desktop.key("Escape")
    finish(box, 2, problem)


def test_time_1_gives_255_while_the_box_is_up(desktop, lab, toolkit):
    """Nobody answers: 255, between 1 and 2.4 s."""
    start = time.monotonic()
    box = lab.box(["-yn", "-time", "1", "-t", "timeout", "msg"],
                  harness.on_desktop(desktop.env, toolkit), seconds=10)
    code = box.wait()
    ms = int((time.monotonic() - start) * 1000)
    assert code == 255 and 1000 <= ms <= 2400, "%s after %d ms" % (harness.exit_text(code), ms)


# locale, the buttons' accessible names left to right on GTK's desktop and on
# Plasma (each lays them out in its own order), key, expected exit code,
# quivo's arguments
SPOKEN = [
    pytest.param("ja_JP.UTF-8", {"gtk": "中止(A)|無視(I)|再試行(R)", "qt": "再試行(R)|無視(I)|中止(A)"},
                 "i", 1, ["-ari", "msg"], id="ja-ari-i-is-Ignore"),
    pytest.param("ja_JP.UTF-8",
                 {"gtk": "キャンセル(C)|いいえ(N)|はい(Y)", "qt": "はい(Y)|いいえ(N)|キャンセル(C)"},
                 "n", 1, ["-ync", "msg"], id="ja-ync-n-is-No"),
    pytest.param("ja_JP.UTF-8", {"gtk": "キャンセル(C)|OK(O)", "qt": "OK(O)|キャンセル(C)"}, "c", 2,
                 ["-oc", "msg"], id="ja-oc-c-is-Cancel"),
    pytest.param("de_DE.UTF-8", {"gtk": "Nein|Ja", "qt": "Ja|Nein"}, "j", 0, ["-yn", "msg"],
                 id="de-yn-j-is-Ja"),
    pytest.param("de_DE.UTF-8", {"gtk": "Abbrechen|Wiederholen", "qt": "Wiederholen|Abbrechen"},
                 "a", 2, ["-rc", "msg"], id="de-rc-a-is-Abbrechen"),
    pytest.param("de_DE.UTF-8",
                 {"gtk": "Abbrechen|Ignorieren|Wiederholen", "qt": "Wiederholen|Ignorieren|Abbrechen"},
                 "alt+w", 0, ["-ari", "msg"], id="de-ari-Alt-w-is-Wiederholen"),
    # Turkish case rules: I lowers to the dotless ı there; Ignore's letter
    # still answers in either case, and as ı or İ.
] + [
    pytest.param("tr_TR.UTF-8", {"gtk": "Abort|Ignore|Retry", "qt": "Retry|Ignore|Abort"},
                 key, 1, ["-ari", "msg"], id="tr-ari-%s-is-Ignore" % key)
    for key in ["i", "I", "idotless", "Iabovedot"]
]


@pytest.mark.parametrize("locale, buttons, key, expected, args", SPOKEN)
def test_speaks_the_language(desktop, lab, request, toolkit, locale, buttons, key, expected,
                             args):
    """The box under LOCALE: a screen reader reads BUTTONS, and KEY (the
    button's letter in that language) answers it."""
    title = re.sub(r"[^A-Za-z0-9]", "-", request.node.callspec.id)
    box = lab.box(["-t", title] + args, harness.on_desktop(desktop.env, toolkit, LC_ALL=locale))
    tree = desktop.a11y(title, seconds=15)
    if tree.returncode != 0:
        box.end()
        pytest.fail("no box in the accessibility tree (%s)" % harness.head(tree.stderr),
                    pytrace=False)
    window = wait_window(desktop, box, title, toolkit)
    # Where they lie on the screen: Qt's tree keeps the order the buttons
    # were added in, not the desktop's, which Qt lays them out in.
    found = [line.split("\t") for line in tree.stdout.decode().splitlines()
             if line.startswith("button\t")]
    names = "|".join(fields[1] for fields in sorted(found, key=lambda f: int(f[2].split(",")[0])))
    if names != buttons[toolkit]:
        box.end()
        pytest.fail("buttons read '%s', expected '%s'" % (names, buttons[toolkit]),
                    pytrace=False)
    desktop.focus(window)
    desktop.key(key)
    finish(box, expected)


def seconds_left(tree):
    found = re.findall(r"^label\t([0-9]+) 秒後に閉じます$", tree, re.M)
    return int(found[0]) if len(found) == 1 else None


def test_countdown_under_ja(desktop, lab, toolkit):
    """The time left, read twice two seconds or more apart, counts down from
    the full timeout; the buttons stay where they are with the focus where it
    was, and the box still ends with 255."""
    box = lab.box(["-yn", "-time", "6", "-t", "countdown", "msg"],
                  harness.on_desktop(desktop.env, toolkit, LC_ALL="ja_JP.UTF-8"))
    window = wait_window(desktop, box, "countdown", toolkit)
    desktop.focus(window)
    first_tree = desktop.a11y("countdown", seconds=15).stdout.decode(errors="replace")
    first_time = time.monotonic()
    # The first number, the time asked for, stays up to two seconds: quivo
    # gives up on the whole second after it.
    time.sleep(2.2)
    second_tree = desktop.a11y("countdown", seconds=15).stdout.decode(errors="replace")
    apart = int((time.monotonic() - first_time) * 1000)
    code = box.wait()
    first, second = seconds_left(first_tree), seconds_left(second_tree)
    assert code == 255, "%s, expected 255" % harness.exit_text(code)
    assert first is not None and second is not None, (
        "no time left in the tree: %s" % first_tree.replace("\t", " ").replace("\n", " / "))
    # Reading the tree takes a while on a loaded machine: the first read may
    # come up to two seconds after the box appeared. quivo gives up 6 to 7 s
    # after it asked for the box; the count starts at the 6 asked for and a
    # box that is still up never reads 0.
    assert 4 <= first <= 6 and 1 <= second <= first - 1, (
        "read %d s, then %d s %d ms later" % (first, second, apart))

    def buttons(tree):
        return [line for line in tree.splitlines() if line.startswith("button")]
    assert buttons(first_tree) == buttons(second_tree), (
        "the buttons changed: %s / %s" % (buttons(first_tree), buttons(second_tree)))
    assert re.search(r"^button\tはい\(Y\)\t.*\tfocused$", second_tree, re.M), (
        "the default button lost the focus: %s"
        % second_tree.replace("\t", " ").replace("\n", " / "))


def message_layout(desktop, title):
    """Where the box's message lies, and its last character: two (x, y,
    width, height), as a screen reader finds them."""
    read = desktop.a11y(title, seconds=20, mode="--layout")
    fields = read.stdout.decode(errors="replace").split()
    if read.returncode != 0 or len(fields) != 2:
        pytest.fail("no message in the accessibility tree (%s)" % harness.head(read.stderr),
                    pytrace=False)
    return [tuple(int(value) for value in field.split(",")) for field in fields]


def flat_strokes(picture, area):
    """The dark strokes in AREA (x, y, width, height) of PICTURE that are
    three or more pixels wide and at most two high: a hyphen's, where the
    message is a word of "l" only, whose every stroke is upright."""
    x0, y0, width, height = area

    def ink(x, y):
        return (x0 <= x < x0 + width and y0 <= y < y0 + height
                and sum(picture.rgb(x, y)) < 3 * 110)
    found = []
    for y in range(y0, y0 + height):
        run = 0
        for x in range(x0, x0 + width + 1):
            if ink(x, y):
                run += 1
                continue
            if run >= 3 and not any(ink(x - i, y - 3) or ink(x - i, y + 3)
                                    for i in range(1, run + 1)):
                found.append((x - run, y, run))
            run = 0
    return found


def test_a_long_word_breaks_without_hyphens(desktop, lab, toolkit):
    """A word longer than a line (a path, a hash) breaks where it must, with
    nothing added to it: no hyphen is drawn that is not in the text."""
    word = "l" * 600
    box = lab.box(["-t", "long-word", word], harness.on_desktop(desktop.env, toolkit))
    window = wait_window(desktop, box, "long-word", toolkit)
    where, _ = message_layout(desktop, "long-word")
    strokes = flat_strokes(desktop.screen(), where)
    desktop.focus(window)
    desktop.key("Return")
    finish(box, 0, "hyphens drawn at %s" % strokes[:5] if strokes else None)


# the message, a short description for the case
HEIGHTS = [
    pytest.param("x" * 500, id="a-500-character-word"),
    pytest.param(("x" * 300 + " ") * 3, id="three-300-character-words"),
]


@pytest.mark.parametrize("message", HEIGHTS)
def test_the_message_is_only_as_tall_as_its_text(desktop, lab, toolkit, message):
    """A message that needs no scrolling takes the room its lines need, and
    no more: its last line is whole and ends within a line of the message's
    bottom."""
    box = lab.box(["-t", "height", message], harness.on_desktop(desktop.env, toolkit))
    window = wait_window(desktop, box, "height", toolkit)
    (_, top, _, height), (_, last_y, _, last_height) = message_layout(desktop, "height")
    empty = top + height - (last_y + last_height)
    desktop.focus(window)
    desktop.key("Return")
    problem = None
    if empty > 2 * last_height:
        problem = "%d px empty below the last of the message's %d px" % (empty, height)
    elif empty < 0:
        problem = "the message's last line is cut by %d px" % -empty
    finish(box, 0, problem)


def test_the_box_keeps_its_width_as_the_count_gets_shorter(desktop, lab, toolkit):
    """From "10 s" to "9 s" the box keeps its width, and so its buttons
    stay where they were."""
    box = lab.box(["-yn", "-time", "10", "-t", "width", "msg"],
                  harness.on_desktop(desktop.env, toolkit))
    window = wait_window(desktop, box, "width", toolkit)
    widths = []
    for _ in range(4):
        widths.append(desktop.geometry(window).get("WIDTH"))
        time.sleep(1)
    desktop.focus(window)
    desktop.key("Return")
    finish(box, 0, "the box's width went %s" % widths if len(set(widths)) != 1 else None)


def luminance(rgb):
    """The relative luminance of an sRGB colour, as WCAG 2.1 defines it."""
    def linear(value):
        value /= 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(value) for value in rgb)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(one, other):
    lighter, darker = sorted((luminance(one), luminance(other)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def text_contrast(picture, area):
    """The contrast of the text drawn in AREA against its background: the
    most common colour there is the background, the colour furthest from it
    the text's own (the middle of a stroke, which smoothing leaves whole)."""
    x0, y0, width, height = area
    colours = {}
    for y in range(max(y0, 0), min(y0 + height, picture.height)):
        for x in range(max(x0, 0), min(x0 + width, picture.width)):
            colour = picture.rgb(x, y)
            colours[colour] = colours.get(colour, 0) + 1
    if not colours:
        return None
    background = max(colours, key=colours.get)
    return max(contrast(background, colour) for colour in colours)


def kde_colours(lab, env, scheme):
    """ENV with Plasma's colour scheme SCHEME as the user's, as Plasma's
    settings keep it."""
    config = lab.folder("quivo-config.")
    shutil.copy("/usr/share/color-schemes/%s.colors" % scheme, config / "kdeglobals")
    return dict(env, XDG_CONFIG_HOME=str(config))


# the toolkit, the theme (how a user chooses it), for the case's name
THEMES = [
    pytest.param("gtk", lambda lab, env: dict(env, GTK_THEME="Adwaita"), id="gtk-Adwaita"),
    pytest.param("gtk", lambda lab, env: dict(env, GTK_THEME="Adwaita:dark"),
                 id="gtk-Adwaita-dark"),
    pytest.param("gtk", lambda lab, env: dict(env, GTK_THEME="HighContrast"),
                 id="gtk-HighContrast"),
    pytest.param("qt", lambda lab, env: kde_colours(lab, env, "BreezeLight"), id="qt-Breeze"),
    pytest.param("qt", lambda lab, env: kde_colours(lab, env, "BreezeDark"),
                 id="qt-Breeze-Dark"),
]


@pytest.mark.parametrize("kit, theme", THEMES)
def test_every_text_reads_against_its_background(desktop, lab, programs, kit, theme):
    """Each text of the box (the message, the time left) has a contrast of
    at least 4.5:1 with the background it is drawn on, as WCAG asks of
    text, in the desktops' light, dark and high-contrast themes."""
    env = theme(lab, harness.on_desktop(desktop.env, kit))
    box = lab.box(["-yn", "-time", "30", "-t", "contrast", "The message"], env)
    window = wait_window(desktop, box, "contrast", kit)
    read = desktop.a11y("contrast", seconds=20, mode="--texts")
    picture = desktop.screen()
    desktop.focus(window)
    desktop.key("Return")
    finish(box, 0)
    texts = [line.split("\t", 1) for line in read.stdout.decode(errors="replace").splitlines()]
    assert len(texts) >= 2, "the texts read as %s (%s)" % (texts, harness.head(read.stderr))
    low = []
    for where, text in texts:
        ratio = text_contrast(picture, tuple(int(value) for value in where.split(",")))
        if ratio is None or ratio < 4.5:
            low.append("'%s' at %s" % (text, ratio and round(ratio, 2)))
    assert not low, "too little contrast: %s" % "; ".join(low)


def test_ctrl_end_brings_the_last_line_of_a_long_message_into_view(desktop, lab, toolkit):
    """300,000 lines scroll: the last is out of sight, and Ctrl+End brings
    it into the message's view, whole."""
    path = lab.work / "lines.txt"
    path.write_bytes(many_short_lines())
    box = lab.box(["-t", "lines", "-file", str(path)], harness.on_desktop(desktop.env, toolkit),
                  seconds=60)
    window = wait_window(desktop, box, "lines", toolkit, seconds=30)

    def last_line_shown():
        (x, y, width, height), (cx, cy, cw, ch) = message_layout(desktop, "lines")
        return y <= cy and cy + ch <= y + height
    before = last_line_shown()
    desktop.focus(window)
    desktop.key("ctrl+End")
    after = harness.wait_until(last_line_shown, 5, step=0.3)
    desktop.key("Return")
    finish(box, 0, "the last line was in view before Ctrl+End" if before
           else None if after else "Ctrl+End did not bring the last line into view")


# the icon's option, the name a screen reader gives the icon
ALERTS = [
    pytest.param("-q", "Question", id="question"),
    pytest.param("-i", "Information", id="information"),
    pytest.param("-!", "Warning", id="warning"),
    pytest.param("-stop", "Error", id="error"),
]


@pytest.mark.parametrize("option, icon", ALERTS)
def test_a_screen_reader_reads_a_modal_alert_and_its_icon(desktop, lab, toolkit, option, icon):
    """The box is announced as an alert that holds the user (modal), as the
    desktop's own message boxes are, and its icon by what it means."""
    box = lab.box([option, "-t", "alert", "msg"], harness.on_desktop(desktop.env, toolkit))
    tree = desktop.a11y("alert", seconds=15)
    box.end()
    lines = tree.stdout.decode(errors="replace").splitlines()
    assert lines and lines[0] == "window\talert\tmodal", (
        "the window reads as: %s" % (lines[:1] or harness.head(tree.stderr)))
    icons = [line.split("\t")[1] for line in lines if line.startswith("icon\t")]
    assert icons == [icon], "the icons read as %s" % icons


def test_the_count_starts_at_the_time_asked_for_and_never_says_0(desktop, lab, toolkit):
    """-time 3: the first number the box shows is 3, not the 4 that quivo's
    whole-second clock would give, every number it shows is 1 to 3, and it
    goes with 255 as the count ends. Asked just after a whole second of the
    clock quivo counts on, where that 4 would show for most of a second."""
    harness.wait_until(lambda: time.monotonic() % 1 < 0.05, 2, step=0.01)
    box = lab.box(["-yn", "-time", "3", "-t", "count", "msg"],
                  harness.on_desktop(desktop.env, toolkit))
    seen = []
    while box.running():
        tree = desktop.a11y("count", seconds=5).stdout.decode(errors="replace")
        found = re.findall(r"^label\tCloses in ([0-9]+) s$", tree, re.M)
        if found:
            seen.append(int(found[0]))
    code = box.wait()
    assert code == 255, "%s, expected 255" % harness.exit_text(code)
    assert seen and seen[0] == 3 and all(1 <= number <= 3 for number in seen), (
        "the box showed %s" % seen)
    assert seen == sorted(seen, reverse=True), "the count went %s" % seen


# --- the icon ----------------------------------------------------------------

ADWAITA = "/usr/share/icons/Adwaita/48x48/legacy"
# The icon theme each desktop uses when the user has chosen none.
DEFAULT_THEME = {"gtk": "Adwaita", "qt": "breeze"}


class Shot:
    """A box titled "icon" as it looked (its pixels, once two dumps in a row
    agree), as a screen reader read it, what it said, how it ended and which
    program drew it."""

    def __init__(self, desktop, lab, env, args, toolkit):
        box = lab.box(["-t", "icon"] + args, env, seconds=30)
        self.pixels = b""
        self.a11y = ""
        self.expected_program = harness.program_of(toolkit)
        self.program = ""
        window = desktop.wait_window("icon", box=box)
        if window is not None:
            self.program = desktop.program(window)
            for _ in range(20):
                time.sleep(0.2)
                dump = harness.run(["xwd", "-silent", "-id", window], env, 10)
                if dump.returncode != 0:
                    continue
                if dump.stdout == self.pixels:
                    break
                self.pixels = dump.stdout
            tree = desktop.a11y("icon", seconds=20)
            self.a11y = (tree.stdout + tree.stderr).decode(errors="replace")
            desktop.focus(window)
            desktop.key("Escape", clear_modifiers=False)
        else:
            box.end()
        self.code = box.wait()
        self.err = box.stderr()

    def problems(self, name):
        found = []
        if not self.pixels:
            found.append("no box for %s" % name)
        elif self.program != self.expected_program:
            found.append("%s was drawn by '%s'" % (name, self.program))
        if self.code != 0:
            found.append("%s %s" % (name, harness.exit_text(self.code)))
        if self.err:
            found.append("%s said: %s" % (name, harness.head(self.err, 200)))
        if not re.search(r"^icon\t.*\t48x48$", self.a11y, re.M):
            found.append("no icon in %s: %s" % (name, self.a11y[:300]))
        return found


def user_theme(lab, env, toolkit):
    """A theme of the user's own that inherits the desktop's default and has
    no icon of its own yet: its folder for 48x48 status icons, and the
    environment that chooses it, as GTK's settings and Plasma's do."""
    config = lab.work / "config"
    data = lab.work / "data"
    icons = data / "icons" / "QuivoTest" / "48x48" / "status"
    (config / "gtk-3.0").mkdir(parents=True)
    icons.mkdir(parents=True)
    (config / "gtk-3.0" / "settings.ini").write_text(
        "[Settings]\ngtk-icon-theme-name=QuivoTest\n")
    (config / "kdeglobals").write_text("[Icons]\nTheme=QuivoTest\n")
    (data / "icons" / "QuivoTest" / "index.theme").write_text(
        "[Icon Theme]\nName=QuivoTest\nInherits=%s\nDirectories=48x48/status\n\n"
        "[48x48/status]\nSize=48\nContext=Status\nType=Fixed\n" % DEFAULT_THEME[toolkit])
    return icons, dict(env, XDG_CONFIG_HOME=str(config), XDG_DATA_HOME=str(data))


def test_icon_from_a_theme_that_inherits_the_default(desktop, lab, toolkit):
    """A box shows its icon; under a theme that inherits the default and
    lacks the icon, it looks and reads exactly as under the default."""
    on_desktop = harness.on_desktop(desktop.env, toolkit)
    default = Shot(desktop, lab, on_desktop, ["-q", "msg"], toolkit)
    _, env = user_theme(lab, on_desktop, toolkit)
    inherited = Shot(desktop, lab, env, ["-q", "msg"], toolkit)
    problems = default.problems("the default theme's box") + inherited.problems(
        "the inheriting theme's box")
    if default.pixels != inherited.pixels:
        problems.append("the pixels differ")
    if default.a11y != inherited.a11y:
        problems.append("the accessible trees differ")
    assert not problems, "; ".join(problems)


def window_icons_of(desktop, lab, env, toolkit):
    """The window icons of a question box on ENV, drawn by TOOLKIT's program."""
    box = lab.box(["-q", "-t", "window-icons", "msg"], env)
    window = wait_window(desktop, box, "window-icons", toolkit)
    icons = desktop.window_icons(window)
    desktop.focus(window)
    desktop.key("Return")
    finish(box, 0)
    return icons


def test_on_lxqt_the_qt_box_takes_the_desktops_icon_theme(desktop, lab):
    """On LXQt without a KDE session Qt's platform theme names no icon
    theme: the Qt box takes LXQt's own setting, and without one an installed
    theme (Plasma's here, as on KDE), never Qt's built-in bitmaps."""
    kde = window_icons_of(desktop, lab, harness.on_desktop(desktop.env, "qt"), "qt")
    lxqt_env = harness.on_desktop(desktop.env, "qt", XDG_CURRENT_DESKTOP="LXQt",
                                  KDE_SESSION_VERSION=None)
    lxqt = window_icons_of(desktop, lab, lxqt_env, "qt")
    icons, own_env = user_theme(lab, lxqt_env, "qt")
    shutil.copy("%s/dialog-warning.png" % ADWAITA, icons / "dialog-question.png")
    (lab.work / "config" / "lxqt").mkdir()
    (lab.work / "config" / "lxqt" / "lxqt.conf").write_text("[General]\nicon_theme=QuivoTest\n")
    own = window_icons_of(desktop, lab, own_env, "qt")
    assert kde and lxqt == kde, "on LXQt the box's icon is not the installed theme's"
    assert own.get((48, 48)) and own.get((48, 48)) != kde.get((48, 48)), (
        "on LXQt the box's icon is not from LXQt's own choice of theme (sizes %s)" % sorted(own))


# the theme's own dialog-question before the change (None: it has none), after
@pytest.mark.parametrize("before, after", [
    pytest.param(None, "dialog-warning", id="added"),
    pytest.param("dialog-warning", "dialog-error", id="replaced"),
])
def test_icon_theme_change_shows_at_once(desktop, lab, toolkit, before, after):
    """An icon added to the user's theme, or replaced there, shows in the very
    next box."""
    icons, env = user_theme(lab, harness.on_desktop(desktop.env, toolkit), toolkit)
    question = icons / "dialog-question.png"
    if before:
        shutil.copy("%s/%s.png" % (ADWAITA, before), question)
    old = Shot(desktop, lab, env, ["-q", "msg"], toolkit)
    shutil.copy("%s/%s.png" % (ADWAITA, after), question)
    new = Shot(desktop, lab, env, ["-q", "msg"], toolkit)
    problems = old.problems("the box before") + new.problems("the box after")
    if old.pixels and old.pixels == new.pixels:
        problems.append("the box still showed the icon from before the change")
    assert not problems, "; ".join(problems)


# --- valgrind ------------------------------------------------------------------

def leaks_of_ours(log):
    """The first frames past the allocator of definite leaks whose allocation
    quivo's own code made (in quivo or main)."""
    ours = []
    record = False
    for line in log.splitlines():
        if "are definitely lost" in line:
            record = True
            continue
        if record and re.match(r"^==[0-9]+== *$", line):
            record = False
            continue
        if (record and re.search(r"(at|by) 0x", line)
                and not re.search(r"malloc|calloc|realloc|operator new|memalign", line)):
            if re.search(r"quivo::|: main ", line):
                ours.append(line)
            record = False
    return ours


@pytest.mark.slow
def test_valgrind_answered_box_no_definite_leak_of_ours(desktop, lab):
    """One answered box under valgrind: no definite leak whose allocation our
    own code made."""
    valgrind = shutil.which("valgrind")
    assert valgrind, "valgrind is not installed"
    box = lab.box(["--leak-check=full", "--show-leak-kinds=definite", "--num-callers=40",
                   str(lab.quivo), "-yn", "-t", "valgrind", "msg"], desktop.env, seconds=90,
                  program=valgrind)
    window = desktop.wait_window("valgrind", 30, box)
    if window is None:
        box.end()
        pytest.fail("no box (%s)" % harness.tail(box.stderr()), pytrace=False)
    desktop.focus(window)
    desktop.key("y", clear_modifiers=False)
    code = box.wait()
    log = box.stderr().decode(errors="replace")
    assert code == 0, "%s (%s)" % (harness.exit_text(code), log[-300:])
    ours = leaks_of_ours(log)
    assert not ours, "definite leaks allocated by quivo: %s" % "\n".join(ours)
