#!/usr/bin/python3
"""Reads a box as a screen reader does, through the accessibility tree.

Usage: box_a11y.py [--message] TITLE [TRIES]
Finds the window named TITLE (looking every 0.1 s) and prints, one a line,
the window itself as "window<TAB>role<TAB>modal or -", then each push button as "button<TAB>name<TAB>x,y,w,h<TAB>focused or -", each label as
"label<TAB>name" and each icon or picture as "icon<TAB>name<TAB>WxH", in the tree's
order.
Exits 1 when no such window shows.
With --message, prints instead the whole text of the message as it is, read
through the text interface: the longest text outside the buttons.
With --layout, prints where the message lies, "x,y,w,h", and where its last
character does, "x,y,w,h", on one line, separated by a TAB.
With --texts, prints each text outside the buttons (the message, the time
left, a heading) as "x,y,w,h<TAB>its first 40 characters", one a line.
"""
import sys
import time

import pyatspi


def find_window(title):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for window in app:
            if window is not None and window.name == title:
                return window
    return None


def walk(node, out):
    for child in node:
        if child is None:
            continue
        role = child.getRole()
        if role == pyatspi.ROLE_PUSH_BUTTON:
            box = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            focused = child.getState().contains(pyatspi.STATE_FOCUSED)
            out.append("button\t%s\t%d,%d,%d,%d\t%s" % (child.name, box.x, box.y, box.width,
                                                        box.height, "focused" if focused else "-"))
        elif role == pyatspi.ROLE_LABEL:
            out.append("label\t%s" % child.name)
        elif role in (pyatspi.ROLE_ICON, pyatspi.ROLE_IMAGE):
            # GTK's image says its size; Qt's picture only where it lies.
            try:
                size = child.queryImage().getImageSize()
            except NotImplementedError:
                extents = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                size = (extents.width, extents.height)
            out.append("icon\t%s\t%dx%d" % ((child.name,) + tuple(size)))
        walk(child, out)


def text_nodes(window):
    return pyatspi.findAllDescendants(
        window, lambda o: o.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_TEXT)
        and o.parent.getRole() != pyatspi.ROLE_PUSH_BUTTON)


def message_node(window):
    return max(text_nodes(window), key=lambda o: len(whole_text(o)), default=None)


def texts(window):
    out = []
    for node in text_nodes(window):
        where = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        text = whole_text(node)
        if text:
            out.append("%d,%d,%d,%d\t%s\n" % (where.x, where.y, where.width, where.height,
                                             text[:40].replace("\n", " ")))
    return "".join(out) or None


def message(window):
    node = message_node(window)
    return None if node is None else whole_text(node)


def layout(window):
    node = message_node(window)
    if node is None:
        return None
    where = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    text = node.queryText()
    last = text.getCharacterExtents(text.characterCount - 1, pyatspi.DESKTOP_COORDS)
    return "%d,%d,%d,%d\t%d,%d,%d,%d\n" % ((where.x, where.y, where.width, where.height)
                                           + tuple(last))


def whole_text(node):
    """The text of NODE, through the text interface where it has one (GTK's
    labels, any toolkit's text views); else its name, which is how a screen
    reader reads a Qt label."""
    try:
        text = node.queryText()
    except NotImplementedError:
        return node.name
    return text.getText(0, text.characterCount)


def main():
    args = sys.argv[1:]
    mode = args[0] if args[0] in ("--message", "--layout", "--texts") else None
    if mode:
        args = args[1:]
    title = args[0]
    tries = int(args[1]) if len(args) > 1 else 100
    for _ in range(tries):
        window = find_window(title)
        if window is not None and mode:
            text = {"--message": message, "--layout": layout, "--texts": texts}[mode](window)
            if text is not None:
                sys.stdout.write(text)
                return 0
        elif window is not None:
            modal = window.getState().contains(pyatspi.STATE_MODAL)
            out = ["window\t%s\t%s" % (window.getRoleName(), "modal" if modal else "-")]
            walk(window, out)
            if any(line.startswith("button\t") for line in out):
                print("\n".join(out))
                return 0
        time.sleep(0.1)
    return 1


sys.exit(main())
