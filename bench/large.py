#!/usr/bin/env python3
"""Time to window, press to exit, peak RSS and CPU time of quivo's box for
large messages, interleaved in one run next to a one-line box: the text
view's linear time at work. Run through bench/run.sh. Usage:
  large.py QUIVO BOXPROBE [--rounds N]
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

from bench import fmt, summary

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
    command = [quivo, "-yn", "-t", "確認"] + (["-file", path] if path else ["続けますか？"])
    out = subprocess.run([boxprobe, "--settle", "1000", "--key", "Return", "--"] + command,
                         capture_output=True, text=True, check=False).stdout
    mapped, press, rss, cpu, code = (float(x) for x in out.split())
    return mapped, press, rss, cpu, code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quivo")
    parser.add_argument("boxprobe")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        all_cases = cases(folder)
        results = {name: [] for name, _, _ in all_cases}
        for round_ in range(args.rounds + 1):  # round 0 warms the caches
            shift = round_ % len(all_cases)
            for name, path, _ in all_cases[shift:] + all_cases[:shift]:
                result = probe(args.boxprobe, args.quivo, path)
                if round_ > 0:
                    results[name].append(result)
            print(f"round {round_}/{args.rounds} done", file=sys.stderr)

    print(f"Large messages: {args.rounds} interleaved rounds after a warm-up round; "
          "median (min–max); the box answered with Return 1 s after it appeared\n")
    print("| message | time to window | press → exit | peak RSS before the answer | CPU time |")
    print("|---|---|---|---|---|")
    stats = {}
    for name, _, size in all_cases:
        columns = list(zip(*results[name])) if results[name] else [[], [], [], [], []]
        stats[name] = [summary(list(c)) for c in columns[:4]]
        mapped, press, rss, cpu = stats[name]
        print(f"| {name} | {fmt(mapped, 'ms')} | {fmt(press, 'ms')} | "
              f"{fmt(rss, 'MB', 1 / 1024)} | {fmt(cpu, 'ms')} |")

    one, mb1, mb40 = stats["one line"], stats["1 MB, lines"], stats["40 MB, lines"]
    if one[0] and mb1[0] and mb40[0]:
        limit = max(3 * one[0][0], one[0][0] + 500)
        print()
        print(f"- 1 MB: {mb1[0][0]:.0f} ms to window = {mb1[0][0] / one[0][0]:.2f}× the one-line "
              f"box (target ≤ {limit:.0f} ms: 3× or +0.5 s)")
        print(f"- 40 MB: {mb40[0][0] / 1000:.2f} s to window (target ≤ 10 s)")
        for name, size in [("1 MB, lines", MB), ("40 MB, lines", 40 * MB)]:
            rss = stats[name][2][0] / 1024
            aim = 8 * size / MB + one[2][0] / 1024
            print(f"- peak RSS, {name.split(',')[0]}: {rss:.1f} MB (aim ≤ {aim:.0f} MB: "
                  f"8× the text plus the one-line box's)")


if __name__ == "__main__":
    main()
