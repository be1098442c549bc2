"""Prints the invocation figures of the broker ("ours") and omniORB side by side.

Usage: report.py OURS.json... -- OMNIORB.json...
Median round trips: the median over all repetitions of each run's per-call
median; throughput: the median of the repetitions' calls per second.
"""
import json
import statistics
import sys


def figures(paths):
    per = {}
    for path in paths:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type") != "iteration":
                    continue
                name = b["run_name"].split("/threads:")[0].split("/real_time")[0]
                value = b.get("median_us", b.get("items_per_second"))
                per.setdefault(name, []).append(value)
    return {k: statistics.median(v) for k, v in per.items()}


def main(argv):
    split = argv.index("--")
    ours, twin = figures(argv[:split]), figures(argv[split + 1:])
    print(f"{'benchmark':28} {'ours':>14} {'omniORB':>14} {'ratio':>7}  target")
    for name in sorted(ours.keys() | twin.keys()):
        a, b = ours.get(name), twin.get(name)
        if a is None or b is None:
            print(f"{name:28} missing in one of the runs")
            continue
        if name.endswith("/median"):
            unit, target = "us", "<= 1.10 (ours/omniORB)"
        else:
            unit, target = "calls/s", ">= 0.90 (ours/omniORB)"
        print(f"{name:28} {a:11.1f} {unit:<2} {b:11.1f} {unit:<2} {a / b:7.2f}  {target}"
              if unit == "us" else
              f"{name:28} {a:11.0f} {'':2} {b:11.0f} {'':2} {a / b:7.2f}  {target}")


if __name__ == "__main__":
    main(sys.argv[1:])
