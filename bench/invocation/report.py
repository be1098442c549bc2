"""Prints the invocation figures of the broker ("ours") and omniORB side by side.

Usage: report.py DIR, where DIR holds CLIENT.ROUND.json files of the clients
"ours" and "omniORB" as set up by default, "ours_5conn" (the broker with up to
five connections per endpoint) and "omniORB_1conn" (omniORB on one shared
connection).
Round trip: the median over all rounds and repetitions of each one's per-call
median. Throughput: the median of their calls per second over 16 threads.
"""
import glob
import json
import os
import statistics
import sys

TARGETS = {"median_us": ("us", "<=", 1.10), "items_per_second": ("calls/s", ">=", 0.90)}
CLIENTS = ("ours", "omniORB", "ours_5conn", "omniORB_1conn")


def figures(paths):
    per = {}
    for path in paths:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type") != "iteration":
                    continue
                name = b["run_name"].split("/real_time")[0]
                for counter in TARGETS:
                    if counter in b:
                        per.setdefault((name, counter), []).append(b[counter])
    return {k: statistics.median(v) for k, v in per.items()}


def ratio_cell(value, reference):
    """The value and its ratio to reference, or dashes when either is missing."""
    if value is None or reference is None:
        return f"{'-':>12} {'-':>6}"
    return f"{value:12.1f} {value / reference:6.2f}"


def main(directory):
    runs = {c: figures(glob.glob(os.path.join(directory, c + ".*.json"))) for c in CLIENTS}
    print("Both clients as set up by default; ratio = ours / omniORB:")
    print(f"{'benchmark':22} {'ours':>10} {'omniORB':>10}  {'unit':8} {'ratio':>5}  target    met")
    keys = sorted(runs["ours"].keys() | runs["omniORB"].keys())
    for key in keys:
        name, counter = key
        unit, op, bound = TARGETS[counter]
        a, b = runs["ours"].get(key), runs["omniORB"].get(key)
        if a is None or b is None:
            print(f"{name:22} missing from one of the clients")
            continue
        ratio = a / b
        met = ratio <= bound if op == "<=" else ratio >= bound
        print(f"{name:22} {a:10.1f} {b:10.1f}  {unit:8} {ratio:5.2f}  {op} {bound:.2f}  "
              f"{'yes' if met else 'NO'}")
    print()
    print("With the other's connection policy. Left: ours with up to 5 connections per")
    print("endpoint against omniORB by default. Right: omniORB on 1 shared connection, and")
    print("ours by default against it.")
    print(f"{'benchmark':22} {'ours 5 conn':>12} {'ratio':>6} {'omniORB 1':>12} {'ratio':>6}")
    for key in keys:
        ours, twin = runs["ours"].get(key), runs["omniORB"].get(key)
        single = runs["omniORB_1conn"].get(key)
        single_text = f"{single:12.1f}" if single is not None else f"{'-':>12}"
        ratio_text = f"{ours / single:6.2f}" if ours and single else f"{'-':>6}"
        print(f"{key[0]:22} {ratio_cell(runs['ours_5conn'].get(key), twin)} "
              f"{single_text} {ratio_text}")


if __name__ == "__main__":
    main(sys.argv[1])
