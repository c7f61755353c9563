#!/usr/bin/env python3
"""Turns a bench/run.sh run (hyperfine's JSON, GNU time's peaks) into tables and plot data.

Usage: report.py RESULTS [--update BENCHMARKS.md]
Writes RESULTS/results.md, RESULTS/plot-encode.csv, plot-decode.csv and plot-peers.csv; with
--update, also puts results.md between the "figures" markers of the given file."""
import json
import math
import os
import re
import sys

ENGINES = ["pklock", "base"]
PEERS = ["ccrypt", "gpg", "7z", "age"]
PEER_NAMES = {"ccrypt": "ccrypt -r", "gpg": "gpgtar", "7z": "7-Zip", "age": "age (tar)"}
SMALL_FILES = "2000x4k"  # the case the small-file targets are set on
SMALL_ENCODE_GOAL, SMALL_DECODE_GOAL, LARGE_GOAL, PEAK_GOAL_MIB = 0.6, 1.0, 1.05, 32
BEGIN, END = "<!-- figures: begin -->", "<!-- figures: end -->"


def size_text(size):
    for unit, shift in (("GiB", 30), ("MiB", 20), ("KiB", 10)):
        if size >= 1 << shift and size % (1 << shift) == 0:
            return f"{size >> shift} {unit}"
    return f"{size} B"


def case_parts(case):
    """(files, bytes a file) from "2000x4k"; None for the mixed tree."""
    match = re.fullmatch(r"(\d+)x(\d+)([kmg]?)", case)
    if not match:
        return None
    shift = {"": 0, "k": 10, "m": 20, "g": 30}[match.group(3)]
    return int(match.group(1)), int(match.group(2)) << shift


def case_title(case, total_bytes):
    parts = case_parts(case)
    if parts is None:
        return f"mixed tree, {total_bytes / 1e6:.0f} MB"
    files, size = parts
    return f"one {size_text(size)} file" if files == 1 else f"{files:,} × {size_text(size)}"


class Step:
    """One case and step: each tool's runs."""

    def __init__(self, results, case, step):
        self.case, self.step = case, step
        with open(os.path.join(results, f"{case}-{step}.json")) as f:
            runs = json.load(f)["results"]
        self.runs = {r["parameters"]["tool"]: r for r in runs}
        with open(os.path.join(results, f"{case}.size")) as f:
            self.files, self.bytes = (int(v) for v in f.read().split())
        self.peak_kib = {}
        for tool in self.runs:
            path = os.path.join(results, "memory", f"{case}-{step}-{tool}.txt")
            with open(path) as f:
                kib = [int(line) for line in f if line.strip().isdigit()]
            self.peak_kib[tool] = max(kib) if kib else math.nan

    def median(self, tool):
        return self.runs[tool]["median"] if tool in self.runs else math.nan

    def ratio(self, tool, to):
        return self.median(tool) / self.median(to)

    def peak_mib(self, tool):
        return self.peak_kib.get(tool, math.nan) / 1024

    @property
    def title(self):
        return case_title(self.case, self.bytes)


def number(value, digits=3):
    return "–" if value is None or math.isnan(value) else f"{value:.{digits}f}"


def gather_rounds(results):
    """Writes CASE-STEP.json from rounds/CASE-STEP-N.json, hyperfine's export of each round:
    every tool's times from all rounds, with their median, mean, min and max."""
    rounds_dir = os.path.join(results, "rounds")
    if not os.path.isdir(rounds_dir):
        return
    gathered = {}
    for name in sorted(os.listdir(rounds_dir)):
        match = re.fullmatch(r"(.+-(?:encode|decode))-\d+\.json", name)
        if not match:
            continue
        with open(os.path.join(rounds_dir, name)) as f:
            for run in json.load(f)["results"]:
                tools = gathered.setdefault(match.group(1), {})
                tool = run["parameters"]["tool"]
                if tool in tools:
                    tools[tool]["times"] += run["times"]
                else:
                    tools[tool] = {"command": run["command"], "parameters": run["parameters"],
                                   "times": list(run["times"])}
    for case_step, tools in gathered.items():
        runs = []
        for run in tools.values():
            times = sorted(run["times"])
            middle = len(times) // 2
            median = times[middle] if len(times) % 2 else (times[middle - 1] + times[middle]) / 2
            runs.append(dict(run, median=median, mean=sum(times) / len(times), min=times[0],
                             max=times[-1]))
        with open(os.path.join(results, f"{case_step}.json"), "w") as f:
            json.dump({"results": runs}, f, indent=1)


def read_notes(results):
    notes = {}
    with open(os.path.join(results, "notes.txt")) as f:
        for line in f:
            key, _, value = line.partition(": ")
            notes[key] = value.strip()
    return notes


def read_steps(results):
    steps = []
    for name in sorted(os.listdir(results)):
        match = re.fullmatch(r"(.+)-(encode|decode)\.json", name)
        if match:
            steps.append(Step(results, match.group(1), match.group(2)))

    def order(s):  # single files after trees, by size; encode before decode
        parts = case_parts(s.case)
        key = (1, 0, s.bytes) if parts is None else (2 if parts[0] == 1 else 0, parts[1], -parts[0])
        return key, s.step != "encode"

    return sorted(steps, key=order)


def verdict(value, goal):
    return "–" if math.isnan(value) else ("met" if value <= goal else "missed")


def targets_table(steps):
    rows = ["| target | measured | goal | |", "|---|---:|---:|---|"]
    for s in steps:
        if s.case == SMALL_FILES:
            goal = SMALL_ENCODE_GOAL if s.step == "encode" else SMALL_DECODE_GOAL
            r = s.ratio("pklock", "base") if "base" in s.runs else math.nan
            note = "" if "base" in s.runs else " (run with --base)"
            rows.append(f"| {s.title}, {s.step}: pklock / base{note} | {number(r, 2)} | "
                        f"≤ {goal:.2f} | {verdict(r, goal)} |")
            if "scrubs" in s.runs:
                # A source may go only once the scrubs before it succeeded: the deletions and
                # scrubs alone, one after another, are as fast as an encryption can be.
                rows.append(f"| {s.title}, {s.step}: deletions and scrubs alone / base, the "
                            f"lowest reachable | {number(s.ratio('scrubs', 'base'), 2)} | | |")
                rows.append(f"| {s.title}, {s.step}: pklock / deletions and scrubs alone | "
                            f"{number(s.ratio('pklock', 'scrubs'), 2)} | | |")
    for s in steps:
        parts = case_parts(s.case)
        if parts and parts[0] == 1:
            r = s.ratio("pklock", "floor")
            rows.append(f"| {s.title}, {s.step}: pklock / floor | {number(r, 2)} | "
                        f"≤ {LARGE_GOAL:.2f} | {verdict(r, LARGE_GOAL)} |")
    peak = max((s.peak_mib("pklock") for s in steps), default=math.nan)
    rows.append(f"| peak memory, the largest of every pklock run | {number(peak, 1)} MiB | "
                f"≤ {PEAK_GOAL_MIB} MiB | {verdict(peak, PEAK_GOAL_MIB)} |")
    return rows


def engine_table(steps):
    rows = ["| case | step | pklock s | base s | floor s | pklock / base | pklock / floor | "
            "pklock min–max s | ms a file | MB/s | peak MiB pklock | peak MiB base |",
            "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for s in steps:
        p = s.runs["pklock"]
        rows.append(
            f"| {s.title} | {s.step} | {number(s.median('pklock'))} | {number(s.median('base'))} | "
            f"{number(s.median('floor'))} | {number(s.ratio('pklock', 'base'), 2)} | "
            f"{number(s.ratio('pklock', 'floor'), 2)} | {p['min']:.3f}–{p['max']:.3f} | "
            f"{number(1000 * s.median('pklock') / s.files, 2)} | "
            f"{number(s.bytes / 1e6 / s.median('pklock'), 1)} | {number(s.peak_mib('pklock'), 1)} | "
            f"{number(s.peak_mib('base'), 1)} |")
    return rows


def peers_table(steps):
    with_peers = [s for s in steps if any(t in s.runs for t in PEERS)]
    if not with_peers:
        return []
    head = "| case | step | pklock | " + " | ".join(PEER_NAMES[t] for t in PEERS) + " | floor |"
    rows = [head, "|---|---|" + "---:|" * (len(PEERS) + 2)]
    for s in with_peers:
        cells = [f"{number(s.median('pklock'))} s"]
        for tool in PEERS + ["floor"]:
            cells.append(f"{number(s.median(tool))} s ({number(s.ratio(tool, 'pklock'), 2)}×)")
        rows.append(f"| {s.title} | {s.step} | " + " | ".join(cells) + " |")
    rows += ["", "Peak memory of the same runs, MiB:", "",
             "| case | step | pklock | " + " | ".join(PEER_NAMES[t] for t in PEERS) + " |",
             "|---|---|" + "---:|" * (len(PEERS) + 1)]
    for s in with_peers:
        cells = [number(s.peak_mib(t), 1) for t in ["pklock"] + PEERS]
        rows.append(f"| {s.title} | {s.step} | " + " | ".join(cells) + " |")
    return rows


def write_plot_data(results, steps):
    """Throughput against file size for the trees and single files of one size (the largest
    tree where two share a size), and the peers' times."""
    for step in ("encode", "decode"):
        chosen = {}
        for s in steps:
            parts = case_parts(s.case)
            if s.step == step and parts and (parts[1] not in chosen or
                                             chosen[parts[1]].files < s.files):
                chosen[parts[1]] = s
        with open(os.path.join(results, f"plot-{step}.csv"), "w") as f:
            f.write("size,label,pklock_mbs,base_mbs,floor_mbs,pklock_to_floor,pklock_to_base\n")
            for size in sorted(chosen):
                s = chosen[size]
                mbs = [s.bytes / 1e6 / s.median(t) for t in ("pklock", "base", "floor")]
                values = mbs + [s.ratio("pklock", "floor"), s.ratio("pklock", "base")]
                f.write(f"{size},{size_text(size)},"
                        + ",".join("NaN" if math.isnan(v) else f"{v:.4f}" for v in values) + "\n")
    with open(os.path.join(results, "plot-peers.csv"), "w") as f:
        f.write("label,pklock," + ",".join(PEERS) + ",floor\n")
        for s in steps:
            if any(t in s.runs for t in PEERS):
                short = s.title.replace(",", "").replace("one ", "").replace(" tree", "")
                label = f"{short}\\n{s.step}"
                values = [s.median(t) for t in ["pklock"] + PEERS + ["floor"]]
                f.write(f"\"{label}\"," + ",".join(
                    "NaN" if math.isnan(v) else f"{v:.4f}" for v in values) + "\n")


def report(results):
    gather_rounds(results)
    notes = read_notes(results)
    steps = read_steps(results)
    base = f", base {notes['base']}" if "base" in notes else ""
    lines = [
        f"Medians of {notes.get('runs', '?')} runs each, {notes.get('date', '?')}; engine "
        f"{notes.get('engine', '?')}{base}; {notes.get('file system', '?')} on "
        f"{notes.get('kernel', '?')}; caches dropped: {notes.get('caches dropped', '?')}. "
        f"Load average before: {notes.get('load before', '?')}; after: "
        f"{notes.get('load after', '?')}.",
        "", "**Targets**", ""] + targets_table(steps) + [
        "", "**The engine beside its base and its floor**", ""] + engine_table(steps)
    peers = peers_table(steps)
    if peers:
        lines += ["", "**The peers** (median seconds; in brackets, the time over pklock's)",
                  ""] + peers
    write_plot_data(results, steps)
    return "\n".join(lines) + "\n"


def update(document, text):
    with open(document) as f:
        content = f.read()
    begin, end = content.find(BEGIN), content.find(END)
    if begin < 0 or end < begin:
        sys.exit(f"{document}: no {BEGIN} … {END} markers to put the figures between")
    with open(document, "w") as f:
        f.write(content[:begin + len(BEGIN)] + "\n\n" + text + "\n" + content[end:])


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--update"):
        sys.exit(__doc__)
    text = report(argv[1])
    with open(os.path.join(argv[1], "results.md"), "w") as f:
        f.write(text)
    if len(argv) == 4:
        update(argv[3], text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main(sys.argv)
