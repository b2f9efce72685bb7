#!/usr/bin/env python3
"""Extraction benchmark: orvane-replay --save against the tools people use
instead, on the corpora of make_corpus.py, with the rounds interleaved so that
noise on a shared machine hits every tool alike. Prints one markdown table.

    extraction_bench.py --corpus-dir DIR --work-dir DIR --replay EXE --floor EXE
                        [--rounds N] [--corpora office,big,small] [--tools ...]
"""
import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

# Per-message peers run once per message, each into its own folder
# OUT/<message file without .eml>/, by a plain sh loop.
LOOPS = {
    "ripmime": 'ripmime -i "$f" -d "$OUT/$n"',
    "munpack": 'cd "$OUT/$n" && munpack -q "$f" >/dev/null; cd "$OUT"',
    "mu extract": 'mu extract --muhome="$OUT/.mu" --save-attachments --target-dir="$OUT/$n" "$f"',
}
# munpack also takes every message in one process, all files into one folder:
# no process start per message, but same-named attachments collide.
BATCH = {
    "munpack one process": 'cd "$OUT" && munpack -q "$MAIL"/*.eml >/dev/null',
}
FLOORS = ["floor", "floor two sinks"]
# The same floors with each message's files flushed to the disk as
# mark_as_read does: the floors of "orvane mark_as_read".
FLUSHED_FLOORS = ["floor flushed", "floor flushed two sinks"]
ALL_TOOLS = ["orvane", "orvane mark_as_read", "floor", "floor two sinks", "floor flushed", "floor flushed two sinks",
             "python email", "mu extract", "ripmime", "munpack", "munpack one process"]


def floors_of(tool):
    flushed = tool == "orvane mark_as_read" or tool.startswith("floor flushed")
    return FLUSHED_FLOORS if flushed else FLOORS


def command(tool, args, mail, out):
    if tool.startswith("orvane"):
        # One rule that every message of the corpora matches. With
        # mark_as_read every file is flushed to the disk before its message
        # could be marked as seen.
        config = os.path.join(out, "..", "orvane-config.json")
        with open(config, "w", encoding="utf-8") as f:
            json.dump({"mail_password": "x", "email_filters": [{"sender": "@", "keywords": ["第"], "directory": out}],
                       "mark_as_read": tool == "orvane mark_as_read"}, f)
        # The run log goes to its file, as in a real run; the per-message
        # report on standard output is not part of a run.
        return [args.replay, "--config", config, "--save", "--log", os.path.join(out, "..", "orvane.log"), mail]
    if tool.startswith("floor"):
        # "two sinks": each log line also to standard error, as the run log does
        return [args.floor] + (["--stderr"] if tool.endswith("two sinks") else []) + (
            ["--flush"] if "flushed" in tool else []) + [mail, out, os.path.join(out, "..", "floor.log")]
    if tool == "python email":
        return [PYTHON, os.path.join(HERE, "peers", "python_email.py"), mail, out]
    if tool in BATCH:
        return ["sh", "-c", BATCH[tool]]
    loop = ('for f in "$MAIL"/*.eml; do n=${f##*/}; n=${n%.eml}; ' + LOOPS[tool] + "; done")
    return ["sh", "-c", loop]


def prepare(tool, mail, out, truth):
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    if tool in LOOPS:
        for m in truth["messages"]:
            os.mkdir(os.path.join(out, m["file"][:-4]))


def run_once(tool, args, mail, out, truth):
    prepare(tool, mail, out, truth)
    subprocess.run(["sync"], check=True)  # the last tool's dirty pages are not this one's cost
    rusage = os.path.join(out, "..", "time.txt")
    env = dict(os.environ, MAIL=os.path.abspath(mail), OUT=os.path.abspath(out))
    started = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-v", "-o", rusage] + command(tool, args, mail, out), env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=os.path.join(out, ".."))
    wall = time.monotonic() - started
    peak_kb = 0
    with open(rusage) as f:
        for line in f:
            if "Maximum resident set size" in line:
                peak_kb = int(line.split(":")[1])
    return wall, peak_kb * 1024, done.returncode


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def message_outputs(tool, out, message):
    """name -> path of every file the tool wrote for one message."""
    if tool.startswith("orvane"):
        prefix = message["stamp"] + "_"
        return {e[len(prefix):]: os.path.join(out, e) for e in message_outputs.listing if e.startswith(prefix)}
    folder = os.path.join(out, message["file"][:-4])
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            found[name] = os.path.join(root, name)
    return found


def check_pooled(out, truth):
    """For a tool that writes every message's files into one folder: an
    attachment is exact when a file of its name holds its bytes; each file
    counts for one attachment only."""
    by_name, by_digest, names = Counter(), Counter(), set()
    for root, _, files in os.walk(out):
        for name in files:
            d = digest(os.path.join(root, name))
            by_name[(name, d)] += 1
            by_digest[d] += 1
            names.add(name)
    counts = {"exact": 0, "wrong name": 0, "wrong bytes": 0, "missing": 0}
    rest = []
    for message in truth["messages"]:
        for a in message["attachments"]:
            if by_name[(a["name"], a["sha256"])] > 0:
                by_name[(a["name"], a["sha256"])] -= 1
                by_digest[a["sha256"]] -= 1
                counts["exact"] += 1
            else:
                rest.append(a)
    for a in rest:
        if by_digest[a["sha256"]] > 0:
            by_digest[a["sha256"]] -= 1
            counts["wrong name"] += 1
        elif a["name"] in names:
            counts["wrong bytes"] += 1
        else:
            counts["missing"] += 1
    return counts


def check(tool, out, truth):
    if tool in BATCH:
        return check_pooled(out, truth)
    message_outputs.listing = sorted(os.listdir(out)) if tool.startswith("orvane") else []
    counts = {"exact": 0, "wrong name": 0, "wrong bytes": 0, "missing": 0}
    for message in truth["messages"]:
        outputs = message_outputs(tool, out, message)
        by_size = {}
        for name, path in outputs.items():
            by_size.setdefault(os.path.getsize(path), []).append(path)
        for a in message["attachments"]:
            path = outputs.get(a["name"])
            if path and os.path.getsize(path) == a["size"] and digest(path) == a["sha256"]:
                counts["exact"] += 1
            elif any(digest(p) == a["sha256"] for p in by_size.get(a["size"], [])):
                counts["wrong name"] += 1
            elif path:
                counts["wrong bytes"] += 1
            else:
                counts["missing"] += 1
    return counts


def describe(counts, total):
    if counts["exact"] == total:
        return "exact"
    wrong = [f"{v:,} {k}" for k, v in counts.items() if k != "exact" and v]
    return ", ".join(wrong)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--corpus-dir", required=True)
    p.add_argument("--work-dir", required=True)
    p.add_argument("--replay", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--corpora", default="office,big,small")
    p.add_argument("--tools", default=",".join(ALL_TOOLS))
    p.add_argument("--slow", type=float, default=120, help="a tool slower than this (s) runs one round only")
    args = p.parse_args()
    args.replay, args.floor = os.path.abspath(args.replay), os.path.abspath(args.floor)
    tools = args.tools.split(",")
    rows = []
    print("# peers: " + ", ".join(subprocess.run(c, shell=True, capture_output=True, text=True).stdout.strip()
          for c in ["ripmime -V 2>&1 | head -1", "mu --version | head -1", "dpkg-query -W -f='mpack ${Version}' mpack",
                    "/usr/bin/python3 --version"]), file=sys.stderr)
    for corpus in args.corpora.split(","):
        with open(os.path.join(args.corpus_dir, corpus, "truth.json"), encoding="utf-8") as f:
            truth = json.load(f)
        mail = os.path.abspath(os.path.join(args.corpus_dir, corpus, "mail"))
        total = sum(len(m["attachments"]) for m in truth["messages"])
        walls = {t: [] for t in tools}
        peaks = {t: 0 for t in tools}
        verdicts = {}
        for r in range(args.rounds):
            # each round starts with another tool, so no tool always runs first
            order = tools[r % len(tools):] + tools[:r % len(tools)]
            for tool in order:
                if r > 0 and walls[tool][0] > args.slow:
                    continue  # one round of a tool this slow says enough
                out = os.path.abspath(os.path.join(args.work_dir, corpus, tool.replace(" ", "-"), "out"))
                wall, peak, rc = run_once(tool, args, mail, out, truth)
                walls[tool].append(wall)
                peaks[tool] = max(peaks[tool], peak)
                print(f"# {corpus} round {r + 1} {tool}: {wall:.2f} s, {peak / 1e6:.0f} MB, status {rc}",
                      file=sys.stderr, flush=True)
                if tool not in verdicts:
                    # the floor names nothing: only its time counts
                    verdicts[tool] = "" if tool.startswith("floor") else describe(check(tool, out, truth), total)
        for tool in tools:
            floors = [statistics.median(walls[f]) if f in walls else None for f in floors_of(tool)]
            wall = statistics.median(walls[tool])
            rows.append([corpus, tool, f"{wall:.2f}", f"{truth['decoded_bytes'] / 1e6 / wall:.0f}",
                         f"{len(truth['messages']) / wall:,.0f}", f"{peaks[tool] / 1e6:.0f}"]
                        + [f"{wall / floor:.2f}" if floor else "" for floor in floors] + [verdicts[tool]])
        shutil.rmtree(os.path.join(args.work_dir, corpus), ignore_errors=True)
    print(f"Extraction, median of {args.rounds} interleaved round(s) (a tool over {args.slow:.0f} s: one round);"
          f" output on {args.work_dir}")
    print("(× floor: orvane mark_as_read and the flushed floors against the flushed floors, the rest against the"
          " unflushed ones)")
    print()
    print("| corpus | tool | wall s | MB/s decoded | messages/s | peak MB | × floor | × floor two sinks"
          " | names and bytes |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
