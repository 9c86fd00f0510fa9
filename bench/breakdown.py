#!/usr/bin/env python3
"""Where quivo's and yad's start-up goes, phase by phase, in counts that the
machine's load does not move: the instructions each process runs until its
box is up and drawn (callgrind over the whole process tree), the X requests
it waits on, the dynamic loader's relocations, and the memory (PSS) of
every mapping of the box's processes.

Run through bench/run.sh --breakdown, which builds quivo and starts a
private Xvfb and D-Bus session. Usage:
  breakdown.py QUIVO [--resident PROGRAM] [--compare NAME=QUIVO]...
"""
import argparse
import contextlib
import os
import re
import statistics
import subprocess
import tempfile
import time

from bench import MESSAGE, TITLE, resident

# The phases, as the GTK function that holds each; they do not nest in one
# another, so what is left of a process's total is its own code and the rest
# of GTK's. The theme's style sheet is parsed when the first widget asks for
# GTK's settings.
PHASES = [
    ("loading and relocating the libraries", "_dl_start"),
    ("other threads (fontconfig's set-up, on Pango's)", "start_thread"),
    ("gtk_init (the display, GDK, a11y bridge)", "gtk_init_check"),
    ("parsing the theme's style sheet", "gtk_css_provider_load_from_resource"),
    ("realizing the window (sizes, icon, fonts)", "gtk_widget_realize"),
    ("main loop until the first frame is drawn", None),  # g_main_loop_run or gtk_main
]
LOOPS = ("g_main_loop_run", "gtk_main")
# Within the phases above, wherever each program asks for its icon.
ICON = [
    ("of which finding the icon in the icon theme",
     ("gtk_icon_theme_lookup_icon_for_scale", "gtk_icon_theme_lookup_by_gicon_for_scale",
      "gtk_icon_theme_choose_icon_for_scale")),
    ("of which loading the icon's image", ("gtk_icon_info_load_icon", "gtk_icon_info_load_surface")),
]
ROUND_TRIPS = ("_XReply", "xcb_wait_for_reply")
MEMORY_ROUNDS = 9


def boxes(quivo, compare):
    tools = [("quivo", [quivo, "-yn", "-t", TITLE, MESSAGE])]
    tools += [(name, [path, "-yn", "-t", TITLE, MESSAGE]) for name, path in compare]
    tools.append(("yad", ["yad", f"--title={TITLE}", f"--text={MESSAGE}",
                          "--image=dialog-question", "--button=gtk-no:1",
                          "--button=gtk-yes:0"]))
    return tools


def tree(pid):
    """`pid` and every process under it."""
    found = [pid]
    for each in found:
        try:
            with open(f"/proc/{each}/task/{each}/children") as f:
                found += [int(child) for child in f.read().split()]
        except OSError:
            pass
    return found


def window_shown():
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE],
                          capture_output=True, check=False).returncode == 0


@contextlib.contextmanager
def box_up(command, seconds):
    """Starts `command` and waits up to `seconds` for its box; once the body
    is done, answers the box with Return. The process ends on every path."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + seconds
        while not window_shown():
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError(f"no window from {command[0]}")
            time.sleep(0.1)
        yield process
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE, "windowfocus",
                        "--sync", "key", "Return"], capture_output=True, check=False, timeout=60)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def profile(command, folder):
    """Runs `command` under callgrind; once its window is up and drawn, every
    process of it writes its counts so far, then the box is answered. Returns
    the files written, one per process."""
    callgrind = ["valgrind", "--tool=callgrind", "--trace-children=yes",
                 f"--callgrind-out-file={folder}/cg.%p"]
    with box_up(callgrind + command, 180) as process:
        time.sleep(5)  # under valgrind the first frame takes a few seconds
        for pid in tree(process.pid):
            subprocess.run(["callgrind_control", "--dump", str(pid)], capture_output=True,
                           check=False)
        time.sleep(2)
    return sorted(os.path.join(folder, name) for name in os.listdir(folder)
                  if re.fullmatch(r"cg\.\d+\.1", name))


def mappings(pid):
    """PSS in kB of each file a process maps (anonymous memory by its kind)."""
    pss, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if re.match(r"[0-9a-f]+-[0-9a-f]+ ", line):
                name = os.path.basename(fields[5]) if len(fields) > 5 else "[anonymous]"
            elif fields[0] == "Pss:":
                pss[name] = pss.get(name, 0) + int(fields[1])
    return pss


def memory(command):
    """PSS by mapping, summed over the command's processes once its box is up."""
    summed = {}
    with box_up(command, 30) as process:
        time.sleep(0.5)  # as bench.py reads it
        for pid in tree(process.pid):
            for name, kb in mappings(pid).items():
                summed[name] = summed.get(name, 0) + kb
    return summed


def median_by_mapping(runs):
    names = {name for run in runs for name in run}
    return {name: statistics.median(run.get(name, 0) for run in runs) for name in names}


def counts(path):
    """The program profiled, its total and each function's inclusive count."""
    out = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
                         capture_output=True, text=True, check=True).stdout
    program = re.search(r"Profiled target:\s+(\S+)", out).group(1)
    total = int(re.search(r"([\d,]+) \([\d.]+%\)\s+PROGRAM TOTALS", out).group(1).replace(",", ""))
    inclusive = {}
    for line in out.splitlines():
        m = re.match(r"\s*([\d,]+) \([^)]*\)\s+\S*?:(\S+?)(?:'\d+)? \[", line)
        if m and m.group(2) not in inclusive:
            inclusive[m.group(2)] = int(m.group(1).replace(",", ""))
    return os.path.basename(program), total, inclusive, calls(path)


def calls(path):
    """How often each function was called, from callgrind's own file."""
    names, called, current = {}, {}, None
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line)
            if m:
                if m.group(2):
                    names[m.group(1)] = m.group(2).strip()
                current = m.group(1) if line.startswith("cfn=") else None
            elif current and line.startswith("calls="):
                called[current] = called.get(current, 0) + int(line[6:].split()[0])
    return {names.get(k, k): v for k, v in called.items()}


def relocations(command):
    """The dynamic loader's relocations for `command` (LD_DEBUG=statistics)."""
    out = subprocess.run(command, env=dict(os.environ, LD_DEBUG="statistics"),
                         capture_output=True, text=True, check=False).stderr
    found = re.search(r"final number of relocations: (\d+)", out)
    cached = re.search(r"final number of relocations from cache: (\d+)", out)
    return (int(found.group(1)) if found else 0, int(cached.group(1)) if cached else 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quivo")
    parser.add_argument("--resident", help="a GTK program kept open during the run")
    parser.add_argument("--compare", action="append", default=[], metavar="NAME=QUIVO")
    args = parser.parse_args()
    tools = boxes(args.quivo, [c.split("=", 1) for c in args.compare])
    with resident(args.resident):
        columns = []
        for name, command in tools:
            with tempfile.TemporaryDirectory() as folder:
                for path in profile(command, folder):
                    program, total, inclusive, called = counts(path)
                    columns.append((f"{name}: {program}", total, inclusive, called))
        # Interleaved rounds: what else maps the same libraries moves each
        # page's share from one moment to the next.
        samples = {name: [] for name, _ in tools}
        for _ in range(MEMORY_ROUNDS):
            for name, command in tools:
                samples[name].append(memory(command))
        memories = [(name, median_by_mapping(samples[name])) for name, _ in tools]
    report(columns, args)
    report_memory(memories)


def report(columns, args):
    millions = lambda n: f"{n / 1e6:.1f} M"
    print("Instructions until the box is up and drawn (callgrind, the whole process tree; "
          "each process counted until the first frame)\n")
    print("| phase | " + " | ".join(c[0] for c in columns) + " |")
    print("|---|" + "---|" * len(columns))
    rows = []
    for what, function in PHASES:
        cells = []
        for _, _, inclusive, _ in columns:
            if function is None:
                cells.append(max(inclusive.get(f, 0) for f in LOOPS))
            else:
                cells.append(inclusive.get(function, 0))
        rows.append((what, cells))
    rest = [total - sum(cells[i] for _, cells in rows)
            for i, (_, total, _, _) in enumerate(columns)]
    rows.append(("the rest: the program's own code and the rest of GTK's", rest))
    rows.append(("total", [total for _, total, _, _ in columns]))
    for what, functions in ICON:
        rows.append((what, [max(inclusive.get(f, 0) for f in functions)
                            for _, _, inclusive, _ in columns]))
    for what, cells in rows:
        print(f"| {what} | " + " | ".join(millions(c) for c in cells) + " |")
    print("| X requests waited on (`_XReply`, `xcb_wait_for_reply`) | " +
          " | ".join(str(sum(c[3].get(f, 0) for f in ROUND_TRIPS)) for c in columns) + " |")

    print("\nRelocations at start (LD_DEBUG=statistics; of them, looked up through the cache)\n")
    quivo_gtk = os.path.join(os.path.dirname(os.path.abspath(args.quivo)), "quivo-gtk")
    for name, command in [("quivo", [args.quivo, "--help"]), ("quivo-gtk", [quivo_gtk]),
                          ("yad", ["yad", "--version"])]:
        total, cached = relocations(command)
        print(f"- {name}: {total} ({cached})")



def report_memory(memories):
    """The mappings that make up most of each tool's PSS, side by side."""
    shown = []
    for _, pss in memories:
        for name, _ in sorted(pss.items(), key=lambda item: -item[1])[:12]:
            if name not in shown:
                shown.append(name)
    print(f"\nPSS by mapping, summed over the command's processes, half a second after "
          f"its window appeared (kB, median of {MEMORY_ROUNDS} interleaved rounds)\n")
    print("| mapping | " + " | ".join(name for name, _ in memories) + " |")
    print("|---|" + "---|" * len(memories))
    for mapping in shown:
        print(f"| {mapping} | " + " | ".join(f"{pss.get(mapping, 0):.0f}" for _, pss in memories) +
              " |")
    rest = [sum(kb for name, kb in pss.items() if name not in shown) for _, pss in memories]
    print("| everything else | " + " | ".join(f"{kb:.0f}" for kb in rest) + " |")
    print("| sum of the medians | " +
          " | ".join(f"{sum(pss.values()):.0f}" for _, pss in memories) + " |")


if __name__ == "__main__":
    main()
