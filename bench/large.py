#!/usr/bin/env python3
"""Time to window, press to exit, memory and CPU time of quivo's box for
large messages, interleaved in one run next to a one-line box, on GTK's desktop
and with the Qt box on Plasma's session: the text
view's linear time at work. Run through bench/run.sh. Usage:
  large.py QUIVO BOXPROBE [--rounds N] [--resident PROGRAM] [--compare NAME=QUIVO]...
--compare measures other quivo builds on the same messages, interleaved
with the first.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

from bench import BOX_FIELDS, PLASMA, fmt, resident, summary

MB = 1 << 20


def log_lines(size):
    """About `size` bytes of log-like lines of 40 to 120 characters."""
    rng = random.Random(1)
    words = ("error warning value entry the a of request file disk quota retry "
             "connection timeout user backup 0x7f3a 12345 done failed").split()
    lines, total, n = [], 0, 0
    while total < size:
        line = f"{n:08d} " + " ".join(rng.choice(words) for _ in range(rng.randint(6, 20)))
        lines.append(line)
        total += len(line) + 1
        n += 1
    return "\n".join(lines) + "\n"


def cases(folder):
    """(name, message file or None for the one-line box, bytes of text)"""
    made = []
    for name, size, text in [
        ("1 MB, lines", MB, None),
        ("40 MB, lines", 40 * MB, None),
        ("1 MB, one line with spaces", MB, "spaces"),
        ("256 KB, one line without spaces", MB // 4, "x"),
    ]:
        path = os.path.join(folder, name.replace(" ", "_").replace(",", "") + ".txt")
        with open(path, "w") as f:
            if text is None:
                f.write(log_lines(size))
            elif text == "spaces":
                f.write(log_lines(size).replace("\n", " "))
            else:
                f.write("x" * size)
        made.append((name, path, os.path.getsize(path)))
    return [("one line", None, 0)] + made


def probe(boxprobe, quivo, path):
    """QUIVO: the command that runs quivo, a session's words before it."""
    command = quivo + ["-yn", "-t", "確認"] + (["-file", path] if path else ["続けますか？"])
    out = subprocess.run([boxprobe, "--settle", "1000", "--key", "Return", "--"] + command,
                         capture_output=True, text=True, check=False).stdout
    return [float(x) for x in out.split()][:len(BOX_FIELDS)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quivo")
    parser.add_argument("boxprobe")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--resident", help="a GTK program kept open during the run")
    parser.add_argument("--compare", action="append", default=[], metavar="NAME=QUIVO",
                        help="another quivo build, measured on the same messages")
    args = parser.parse_args()
    with resident(args.resident):
        measure(args)


def measure(args):
    compare = [tuple(c.split("=", 1)) for c in args.compare]
    # Each build on GTK's desktop and, with its Qt box, on Plasma's session.
    builds = [("quivo", [args.quivo]), ("quivo-qt", PLASMA + [args.quivo])]
    builds += [(name, [path]) for name, path in compare]
    builds += [(name + "-qt", PLASMA + [path]) for name, path in compare]

    with tempfile.TemporaryDirectory() as folder:
        all_cases = cases(folder)
        runs = [(build, case) for case in all_cases for build in builds]
        results = {(b[0], c[0]): [] for b, c in runs}
        order = random.Random(1)  # the same orders in every run
        for round_ in range(args.rounds + 1):  # round 0 warms the caches
            for (name, quivo), (case, path, _) in order.sample(runs, len(runs)):
                result = probe(args.boxprobe, quivo, path)
                if round_ > 0:
                    results[(name, case)].append(result)
            print(f"round {round_}/{args.rounds} done", file=sys.stderr)

    print(f"Large messages: {args.rounds} interleaved rounds after a warm-up round; "
          "median (min–max); the box answered with Return 1 s after it appeared; memory "
          "summed over quivo and the box's process\n")
    build_column = len(builds) > 1
    print("| message |" + (" build |" if build_column else "") +
          " time to window | press → exit | PSS | USS | peak RSS (VmHWM) | CPU time |")
    print("|---|" + ("---|" if build_column else "") + "---|---|---|---|---|---|")
    stats = {}
    for case, _, _ in all_cases:
        for name, _ in builds:
            measured = [r for r in results[(name, case)] if len(r) == len(BOX_FIELDS)]
            columns = list(zip(*measured)) if measured else [[]] * len(BOX_FIELDS)
            stat = dict(zip(BOX_FIELDS, (summary(list(c)) for c in columns)))
            stats[(name, case)] = stat
            print(f"| {case} |" + (f" {name} |" if build_column else "") +
                  f" {fmt(stat['map'], 'ms')} | {fmt(stat['press'], 'ms')} | "
                  f"{fmt(stat['pss'], 'MB', 1 / 1024)} | {fmt(stat['uss'], 'MB', 1 / 1024)} | "
                  f"{fmt(stat['hwm'], 'MB', 1 / 1024)} | {fmt(stat['cpu'], 'ms')} |")

    one, mb1, mb40 = (stats[("quivo", c)] for c in ("one line", "1 MB, lines", "40 MB, lines"))
    if one["map"] and mb1["map"] and mb40["map"] and one["pss"]:
        limit = max(3 * one["map"][0], one["map"][0] + 500)
        print()
        print(f"- 1 MB: {mb1['map'][0]:.0f} ms to window = {mb1['map'][0] / one['map'][0]:.2f}× "
              f"the one-line box (target ≤ {limit:.0f} ms: 3× or +0.5 s)")
        print(f"- 40 MB: {mb40['map'][0] / 1000:.2f} s to window (target ≤ 10 s)")
        for case, size in [("1 MB, lines", MB), ("40 MB, lines", 40 * MB)]:
            pss = stats[("quivo", case)]["pss"]
            if pss:
                aim = 8 * size / MB + one["pss"][0] / 1024
                print(f"- PSS, {case.split(',')[0]}: {pss[0] / 1024:.1f} MB (aim ≤ {aim:.0f} MB: "
                      f"8× the text plus the one-line box's)")


if __name__ == "__main__":
    main()
