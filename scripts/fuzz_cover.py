#!/usr/bin/env python3
"""Keeps at most N inputs of a libFuzzer merge: those that reach the most edges, picked
greedily from the merge's control file (one COV line of edges per input).

    fuzz_cover.py CONTROL_FILE N OUT_DIR     copies the chosen inputs into OUT_DIR
"""
import os
import shutil
import sys


def main():
    control, limit, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    lines = open(control).read().split("\n")
    count = int(lines[0])
    files = lines[2:2 + count]
    edges = {}
    for line in lines[2 + count:]:
        words = line.split()
        if words and words[0] == "COV":
            edges[int(words[1])] = set(words[2:])
    reached = set().union(*edges.values()) if edges else set()
    chosen, covered = [], set()
    while edges and len(chosen) < limit:
        best = max(edges, key=lambda i: (len(edges[i] - covered), -os.path.getsize(files[i])))
        if not edges[best] - covered:
            break
        chosen.append(best)
        covered |= edges[best]
    os.makedirs(out, exist_ok=True)
    for i in chosen:
        shutil.copy(files[i], os.path.join(out, os.path.basename(files[i])))
    print(f"fuzz: kept {len(chosen)} inputs reaching {len(covered)} of {len(reached)} edges")


if __name__ == "__main__":
    main()
