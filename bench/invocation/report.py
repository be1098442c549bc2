"""Prints the invocation figures of the broker ("ours") and omniORB side by side.

Usage: report.py OURS.json... -- OMNIORB.json...
Round trip: the median over all runs and repetitions of each one's per-call
median. Throughput: the median of the runs' calls per second over 16 threads.
"""
import json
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


def main(argv):
    split = argv.index("--")
    ours, twin = figures(argv[:split]), figures(argv[split + 1:])
    print(f"{'benchmark':24} {'ours':>12} {'omniORB':>12}  unit     ratio  target   met")
    for key in sorted(ours.keys() | twin.keys()):
        name, counter = key
        unit, op, bound = TARGETS[counter]
        a, b = ours.get(key), twin.get(key)
        if a is None or b is None:
            print(f"{name:24} missing from one of the clients")
            continue
        ratio = a / b
        met = ratio <= bound if op == "<=" else ratio >= bound
        print(f"{name:24} {a:12.1f} {b:12.1f}  {unit:8} {ratio:5.2f}  {op} {bound:.2f}  "
              f"{'yes' if met else 'NO'}")


if __name__ == "__main__":
    main(sys.argv[1:])
