#!/usr/bin/env python3
"""Time to window, press to exit, memory and CPU time of quivo and the
message-box peers that are installed, interleaved in one run on a private
Xvfb with a private D-Bus session; plus the console paths.

Run through bench/run.sh, which builds what this needs. Usage:
  bench.py QUIVO BOXPROBE [--rounds N] [--resident PROGRAM] [--compare NAME=QUIVO]...
           [--boxes-only] [--alone ALONE]
--boxes-only measures the boxes alone, without the console paths, whose
unknown-option runs wait 5 s on each peer that opens a box there: many
rounds in little time, to compare builds.
"""
import argparse
import contextlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

TITLE = "確認"
MESSAGE = "続けますか？"

GTK_PEERS = {"yad", "gxmessage", "zenity"}
# The rows on Plasma's session, where quivo shows its Qt box: quivo-qt's
# peer is the Qt box command Plasma ships, run there too.
QT_PEERS = {"kdialog-plasma"}

# What Plasma's session says of itself: Qt programs then look as Plasma's do
# (its theme, button order and icons), and quivo picks quivo-qt.
PLASMA = ["env", "XDG_CURRENT_DESKTOP=KDE", "KDE_SESSION_VERSION=5"]

# What each run yields, in boxprobe's order.
BOX_FIELDS = ["map", "press", "pss", "uss", "hwm", "cpu"]


def quivo_tool(name, quivo, session=()):
    session = list(session)
    return (name, session + [quivo, "-yn", "-t", TITLE, MESSAGE], "Return",
            session + [quivo, "--help"], session + [quivo, "-x"])


# The style quivo sends for -yn: Yes/No with the question icon.
YES_NO_QUESTION = "36"


def alone_tool(alone, quivo):
    """quivo's GTK box by itself: bench/alone.cpp hands quivo-gtk the request
    that quivo would and becomes it. Its console paths are the program's own
    usage line."""
    folder = os.path.dirname(os.path.abspath(quivo))
    program = os.path.join(folder, "quivo-gtk")
    return ("quivo-gtk alone",
            [alone, program, os.path.join(folder, "locale"), YES_NO_QUESTION, TITLE, MESSAGE],
            "Return", [program], [program, "-x"])


def peers(quivo, compare, alone=None):
    """Each tool's command for the same Yes/No box, the key that answers it,
    and its console paths (help, unknown option). `compare` adds other quivo
    builds by name, to measure a change against the build before it; `alone`
    (bench/alone.cpp) adds quivo's GTK box without quivo in front."""
    tools = [quivo_tool("quivo", quivo), quivo_tool("quivo-qt", quivo, PLASMA)]
    tools += [quivo_tool(name, path) for name, path in compare]
    tools += [quivo_tool(name + "-qt", path, PLASMA) for name, path in compare]
    if alone:
        tools.append(alone_tool(alone, quivo))
    tools += [
        ("yad", ["yad", f"--title={TITLE}", f"--text={MESSAGE}", "--image=dialog-question",
                 "--button=gtk-no:1", "--button=gtk-yes:0"], "Return",
         ["yad", "--help"], ["yad", "--no-such-option"]),
        ("gxmessage", ["gxmessage", "-title", TITLE, "-buttons", "Yes:0,No:1", "-default",
                       "Yes", MESSAGE], "Return",
         ["gxmessage", "-help"], ["gxmessage", "-no-such-option"]),
        ("zenity", ["zenity", "--question", f"--title={TITLE}", f"--text={MESSAGE}"], "Return",
         ["zenity", "--help"], ["zenity", "--no-such-option"]),
        ("kdialog", ["kdialog", "--title", TITLE, "--yesno", MESSAGE], "Return",
         ["kdialog", "--help"], ["kdialog", "--no-such-option"]),
        ("kdialog-plasma", PLASMA + ["kdialog", "--title", TITLE, "--yesno", MESSAGE], "Return",
         PLASMA + ["kdialog", "--help"], PLASMA + ["kdialog", "--no-such-option"]),
        ("xmessage", ["xmessage", "-title", TITLE, "-buttons", "Yes:0,No:1", "-default", "Yes",
                      MESSAGE], "Return",
         ["xmessage", "-help"], ["xmessage", "-no-such-option"]),
    ]
    return [t for t in tools if t[0].startswith("quivo") or shutil.which(program_of(t[1]))]


def program_of(command):
    """The program a tool's command runs, past the session's words."""
    return command[len(PLASMA)] if command[:len(PLASMA)] == PLASMA else command[0]


@contextlib.contextmanager
def resident(program):
    """Keeps `program` (bench/resident.c) running while the boxes are
    measured, so that the GTK libraries' pages are shared as on a desktop.
    Started first, it is also the display's first GTK program, which probes
    OpenGL and leaves the answer on the root window for every later one."""
    if not program:
        yield
        return
    process = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)  # its window is up long before the warm-up round ends
        yield
    finally:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def probe(boxprobe, args):
    out = subprocess.run([boxprobe] + args, capture_output=True, text=True, check=False).stdout
    return [float(x) for x in out.split()]


def summary(values):
    values = [v for v in values if v >= 0]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def fmt(stat, unit, scale=1.0):
    if stat is None:
        return "no result (no window, or still running after 5 s)"
    med, lo, hi = (v * scale for v in stat)
    return f"{med:.1f} {unit} ({lo:.1f}–{hi:.1f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quivo")
    parser.add_argument("boxprobe")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--resident", help="a GTK program kept open during the run")
    parser.add_argument("--compare", action="append", default=[], metavar="NAME=QUIVO",
                        help="another quivo build, shown as its own row")
    parser.add_argument("--boxes-only", action="store_true",
                        help="the boxes alone, without --help and the unknown option")
    parser.add_argument("--alone", help="bench/alone.cpp built: adds quivo's GTK box by itself")
    args = parser.parse_args()
    with resident(args.resident):
        measure(args)


def measure(args):
    tools = peers(args.quivo, [c.split("=", 1) for c in args.compare], args.alone)
    results = {name: {k: [] for k in BOX_FIELDS + ["help", "bad"]} for name, *_ in tools}
    order = random.Random(1)  # the same orders in every run
    for round_ in range(args.rounds + 1):  # round 0 warms the caches and is not counted
        # Interleaved, in a new order each round: no tool always follows the
        # same one (a heavy tool can leave helpers busy after it) or the idle
        # seconds in which a peer's unknown-option run is waited out.
        for name, box, key, help_, bad in order.sample(tools, len(tools)):
            measured = probe(args.boxprobe, ["--key", key, "--"] + box)
            run_help = run_bad = -1
            if not args.boxes_only:
                run_help = (probe(args.boxprobe, ["--console", "--"] + help_) or [-1])[0]
                run_bad = (probe(args.boxprobe, ["--console", "--"] + bad) or [-1])[0]
            if round_ == 0:
                continue
            r = results[name]
            for key_, value in zip(BOX_FIELDS, measured):
                r[key_].append(value)
            r["help"].append(run_help)
            r["bad"].append(run_bad)
        print(f"round {round_}/{args.rounds} done", file=sys.stderr)

    base = {k: summary(v) for k, v in results["quivo"].items()}
    print(f"{args.rounds} interleaved rounds after a warm-up round; median (min–max); "
          "ratio = the tool's median / quivo's median; memory just before the answer, summed "
          "over the command and every process under it\n")
    console = "" if args.boxes_only else " `--help` | unknown option |"
    print("| tool | time to window | press → exit | PSS | USS | peak RSS (VmHWM) | CPU time |" +
          console)
    print("|---|---|---|---|---|---|---|" + ("" if args.boxes_only else "---|---|"))
    for name, *_ in tools:
        r = {k: summary(v) for k, v in results[name].items()}

        def cell(key, unit, scale=1.0):
            text = fmt(r[key], unit, scale)
            if name != "quivo" and r[key] and base[key] and base[key][0] > 0:
                text += f" ×{r[key][0] / base[key][0]:.2f}"
            return text

        row = (f"| {name} | {cell('map', 'ms')} | {cell('press', 'ms')} | "
               f"{cell('pss', 'MB', 1 / 1024)} | {cell('uss', 'MB', 1 / 1024)} | "
               f"{cell('hwm', 'MB', 1 / 1024)} | {cell('cpu', 'ms')} |")
        if not args.boxes_only:
            row += f" {cell('help', 'ms')} | {cell('bad', 'ms')} |"
        print(row)

    # The targets, each as a ratio to the best GTK peer measured in this run.
    gtk = {name: {k: summary(v) for k, v in results[name].items()}
           for name, *_ in tools if name in GTK_PEERS}

    def best(key):
        values = [(v[key][0], name) for name, v in gtk.items() if v[key]]
        return min(values) if values else (None, None)

    if gtk and all(base[k] for k in ("map", "pss", "press")):
        print()
        for key, what, unit, scale, target in [
            ("map", "time to window", "ms", 1, "≤ 1.05× the fastest GTK peer"),
            ("pss", "PSS", "MB", 1 / 1024, "≤ 1.00× the lightest GTK peer"),
            # The box leaves at once once answered, its window off the X
            # server and its process reaped before quivo's status is out.
            ("press", "press → exit", "ms", 1, "≤ 0.80× the fastest GTK peer"),
            ("help", "`--help`", "ms", 1, None),
        ]:
            peer, peer_name = best(key)
            if peer is None or peer <= 0:
                continue
            mine = base[key][0]
            line = (f"- {what}: {mine * scale:.1f} {unit} = {mine / peer:.2f}× "
                    f"{peer_name}'s {peer * scale:.1f} {unit}")
            print(line + (f" (target {target})" if target else ""))

    # The Qt box against the Qt peer, both on Plasma's session.
    mine = {k: summary(v) for k, v in results["quivo-qt"].items()}
    for peer_name in sorted(QT_PEERS & set(results)):
        peer = {k: summary(v) for k, v in results[peer_name].items()}
        for key, what, unit, scale, target in [
            ("map", "time to window", "ms", 1, 0.6),
            ("pss", "PSS", "MB", 1 / 1024, 0.7),
        ]:
            if not mine[key] or not peer[key] or peer[key][0] <= 0:
                continue
            ratio = mine[key][0] / peer[key][0]
            print(f"- quivo-qt's {what}: {mine[key][0] * scale:.1f} {unit} = {ratio:.2f}× "
                  f"{peer_name}'s {peer[key][0] * scale:.1f} {unit} (target ≤ {target}×)")


if __name__ == "__main__":
    main()
