"""Prints the invocation figures of the broker ("ours") and omniORB side by side.

Usage: report.py DIR, where DIR holds CLIENT.ROUND.json files of the clients
"ours" and "omniORB" as set up by default, "ours_5conn" (the broker with up to
five connections per endpoint), "ours_1conn" (the broker on one shared
connection) and "omniORB_1conn" (omniORB on one shared connection).
Round trip: the median over all rounds and repetitions of each one's per-call
median, and the heap allocations per call. Throughput: the median of their
calls per second at 1, 4, 16 and 64 threads. The range is the lowest and
highest figure of the rounds and repetitions.
"""
import glob
import json
import os
import statistics
import sys

TARGETS = {"median_us": ("us", "<=", 1.00), "items_per_second": ("calls/s", ">=", 1.00),
           "allocs_per_call": ("allocs", None, None)}
CLIENTS = ("ours", "omniORB", "ours_5conn", "ours_1conn", "omniORB_1conn")


def figures(paths):
    per = {}
    for path in paths:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type") != "iteration":
                    continue
                name = b["run_name"].replace("/real_time", "")
                for counter in TARGETS:
                    if counter in b:
                        per.setdefault((name, counter), []).append(b[counter])
    return {k: (statistics.median(v), min(v), max(v)) for k, v in per.items()}


def median(figure):
    return None if figure is None else figure[0]


def spread(figure):
    return f"{figure[1]:.1f}-{figure[2]:.1f}"


def ratio_cell(value, reference):
    """The value and its ratio to reference, or dashes when either is missing."""
    if value is None or reference is None:
        return f"{'-':>12} {'-':>6}"
    return f"{value:12.1f} {value / reference:6.2f}"


def main(directory):
    runs = {c: figures(glob.glob(os.path.join(directory, c + ".*.json"))) for c in CLIENTS}
    print("Both clients as set up by default; ratio = ours / omniORB:")
    print(f"{'benchmark':32} {'ours':>10} {'omniORB':>10}  {'unit':8} {'ratio':>5}  target    met"
          f"  {'ours range':>19} {'omniORB range':>19}")
    keys = sorted(runs["ours"].keys() | runs["omniORB"].keys())
    for key in keys:
        name, counter = key
        unit, op, bound = TARGETS[counter]
        a, b = runs["ours"].get(key), runs["omniORB"].get(key)
        if a is None or b is None:
            print(f"{name:32} missing from one of the clients")
            continue
        ranges = f"  {spread(a):>19} {spread(b):>19}"
        if op is None:
            print(f"{name:32} {a[0]:10.2f} {b[0]:10.2f}  {unit:8}{'':22}{ranges}")
            continue
        ratio = a[0] / b[0]
        met = ratio <= bound if op == "<=" else ratio >= bound
        print(f"{name:32} {a[0]:10.1f} {b[0]:10.1f}  {unit:8} {ratio:5.2f}  {op} {bound:.2f}  "
              f"{'yes' if met else 'NO '}{ranges}")
    print()
    print("With the other's connection policy. Left: ours with up to 5 connections per")
    print("endpoint against omniORB by default. Right: both on 1 shared connection.")
    print(f"{'benchmark':32} {'ours 5 conn':>12} {'ratio':>6} {'ours 1 conn':>12} {'ratio':>6}")
    for key in keys:
        if TARGETS[key[1]][1] is None:
            continue
        twin = median(runs["omniORB"].get(key))
        single_twin = median(runs["omniORB_1conn"].get(key))
        print(f"{key[0]:32} {ratio_cell(median(runs['ours_5conn'].get(key)), twin)} "
              f"{ratio_cell(median(runs['ours_1conn'].get(key)), single_twin)}")


if __name__ == "__main__":
    main(sys.argv[1])
