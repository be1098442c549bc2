"""Prints the invocation figures of the broker ("ours") and omniORB side by side.

Usage: report.py DIR, where DIR holds CLIENT.ROUND.json files of the clients
"ours", "omniORB" and "omniORB_1conn" (omniORB on one shared connection).
Round trip: the median over all rounds and repetitions of each one's per-call
median. Throughput: the median of their calls per second over 16 threads.
"""
import glob
import json
import os
import statistics
import sys

TARGETS = {"median_us": ("us", "<=", 1.10), "items_per_second": ("calls/s", ">=", 0.90)}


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


def main(directory):
    runs = {c: figures(glob.glob(os.path.join(directory, c + ".*.json")))
            for c in ("ours", "omniORB", "omniORB_1conn")}
    ours, twin, single = runs["ours"], runs["omniORB"], runs["omniORB_1conn"]
    print(f"{'benchmark':22} {'ours':>10} {'omniORB':>10}  {'unit':8} {'ratio':>5}  target"
          f"    met  {'omniORB 1 conn':>14} {'ratio':>5}")
    for key in sorted(ours.keys() | twin.keys()):
        name, counter = key
        unit, op, bound = TARGETS[counter]
        a, b, c = ours.get(key), twin.get(key), single.get(key)
        if a is None or b is None:
            print(f"{name:22} missing from one of the clients")
            continue
        ratio = a / b
        met = ratio <= bound if op == "<=" else ratio >= bound
        extra = f"{c:14.1f} {a / c:5.2f}" if c else ""
        print(f"{name:22} {a:10.1f} {b:10.1f}  {unit:8} {ratio:5.2f}  {op} {bound:.2f}  "
              f"{'yes' if met else 'NO ':3}  {extra}")


if __name__ == "__main__":
    main(sys.argv[1])
