#!/usr/bin/env python3
"""Time to window, press to exit, peak RSS and CPU time of quivo and the
message-box peers that are installed, interleaved in one run on a private
Xvfb with a private D-Bus session; plus the console paths.

Run through bench/run.sh, which builds what this needs. Usage:
  bench.py QUIVO BOXPROBE [--rounds N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

TITLE = "確認"
MESSAGE = "続けますか？"


def quivo_tool(name, quivo):
    return (name, [quivo, "-yn", "-t", TITLE, MESSAGE], "Return", [quivo, "--help"],
            [quivo, "-x"])


def peers(quivo, compare):
    """Each tool's command for the same Yes/No box, the key that answers it,
    and its console paths (help, unknown option). `compare` adds other quivo
    builds by name, to measure a change against the build before it."""
    tools = [quivo_tool("quivo", quivo)]
    # The first box after a change of theme: no icon answer kept (a cache
    # folder that cannot be made).
    tools += [quivo_tool(FIRST_BOX, quivo)]
    tools += [quivo_tool(name, path) for name, path in compare]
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
        ("xmessage", ["xmessage", "-title", TITLE, "-buttons", "Yes:0,No:1", "-default", "Yes",
                      MESSAGE], "Return",
         ["xmessage", "-help"], ["xmessage", "-no-such-option"]),
    ]
    return [t for t in tools if t[0].startswith("quivo") or shutil.which(t[1][0])]


GTK_PEERS = {"yad", "gxmessage", "zenity"}
FIRST_BOX = "quivo, first box"


def probe(boxprobe, args, name):
    env = dict(os.environ, XDG_CACHE_HOME="/dev/null") if name == FIRST_BOX else None
    out = subprocess.run([boxprobe] + args, capture_output=True, text=True, check=False,
                         env=env).stdout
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
    parser.add_argument("--compare", action="append", default=[], metavar="NAME=QUIVO",
                        help="another quivo build, shown as its own row")
    args = parser.parse_args()

    tools = peers(args.quivo, [c.split("=", 1) for c in args.compare])
    results = {name: {"map": [], "press": [], "rss": [], "cpu": [], "help": [], "bad": []}
               for name, *_ in tools}
    for round_ in range(args.rounds + 1):  # round 0 warms the caches and is not counted
        # Interleaved, and rotated by one each round so that no tool always
        # follows the same one (a heavy tool can leave helpers busy after it).
        shift = round_ % len(tools)
        for name, box, key, help_, bad in tools[shift:] + tools[:shift]:
            mapped, press, rss, cpu, _ = probe(args.boxprobe, ["--key", key, "--"] + box, name)
            run_help = probe(args.boxprobe, ["--console", "--"] + help_, name)[0]
            run_bad = probe(args.boxprobe, ["--console", "--"] + bad, name)[0]
            if round_ == 0:
                continue
            r = results[name]
            r["map"].append(mapped)
            r["press"].append(press)
            r["rss"].append(rss)
            r["cpu"].append(cpu)
            r["help"].append(run_help)
            r["bad"].append(run_bad)
        print(f"round {round_}/{args.rounds} done", file=sys.stderr)

    base = {k: summary(v) for k, v in results["quivo"].items()}
    print(f"{args.rounds} interleaved rounds after a warm-up round; median (min–max); "
          "ratio = peer's median / quivo's median\n")
    print("| tool | time to window | press → exit | peak RSS before the answer, all processes "
          "| CPU time | `--help` | unknown option |")
    print("|---|---|---|---|---|---|---|")
    for name, *_ in tools:
        r = {k: summary(v) for k, v in results[name].items()}

        def cell(key, unit, scale=1.0):
            text = fmt(r[key], unit, scale)
            if name != "quivo" and r[key] and base[key] and base[key][0] > 0:
                text += f" ×{r[key][0] / base[key][0]:.2f}"
            return text

        print(f"| {name} | {cell('map', 'ms')} | {cell('press', 'ms')} | "
              f"{cell('rss', 'MB', 1 / 1024)} | {cell('cpu', 'ms')} | {cell('help', 'ms')} | "
              f"{cell('bad', 'ms')} |")

    # The targets, each as a ratio measured in this run.
    gtk = {name: {k: summary(v) for k, v in results[name].items()}
           for name, *_ in tools if name in GTK_PEERS}
    if gtk:
        fastest = min(v["map"][0] for v in gtk.values() if v["map"])
        lightest = min(v["rss"][0] for v in gtk.values() if v["rss"])
        fastest_press = min(v["press"][0] for v in gtk.values() if v["press"])
        fastest_help = min(v["help"][0] for v in gtk.values() if v["help"])
        print()
        print(f"- time to window: {base['map'][0]:.1f} ms = {base['map'][0] / fastest:.2f}× "
              f"the fastest GTK peer (target ≤ 0.85×)")
        print(f"- peak RSS: {base['rss'][0] / 1024:.1f} MB = {base['rss'][0] / lightest:.2f}× "
              f"the lightest GTK peer (target ≤ 0.95×)")
        # No worse than before the start-up work: 3.8 ms = 1.23× and
        # 1.6 ms = 0.13× in the run of 2026-12-15.
        print(f"- press → exit: {base['press'][0]:.1f} ms = "
              f"{base['press'][0] / fastest_press:.2f}× the fastest GTK peer (target ≤ 1.23×)")
        print(f"- --help: {base['help'][0]:.1f} ms = {base['help'][0] / fastest_help:.2f}× the "
              f"fastest GTK peer (target ≤ 0.13×)")


if __name__ == "__main__":
    main()
