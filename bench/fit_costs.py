#!/usr/bin/python3
"""Fits the cost model of pngenc/parameters.h to what bench/coder_costs.cpp
measured: per coder, processor time per filtered byte as a line in the
deflated share r (deflated bytes / filtered bytes), capped:

    ps per byte = min(base + slope * r, cap)

Matching costs more per byte the more short matches the data offers (more
positions searched, more candidates each), up to what its search depth
allows; the line is fitted where r is below RISING. The model errs on the
slow side: the line and the cap are raised until QUANTILE of the
measurements lie under them, so that what a frame may spend holds on hard
content.

    bench/fit_costs.py COSTS.txt...      (the lines coder_costs printed)
"""
import collections
import sys

QUANTILE = 0.9
# Up to this deflated share the cost rises with it; beyond, matching finds
# little and the cost levels off (noise costs less again).
RISING = 0.3


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def fit(points):
    """(base, slope, cap) in ps per byte for [(r, ps per byte)]: the line
    through the points below RISING (where the cost still rises with r),
    the cap over all of them."""
    cap = quantile([t for _, t in points], QUANTILE)
    points = [p for p in points if p[0] < RISING] or points
    n = len(points)
    mr = sum(r for r, _ in points) / n
    mt = sum(t for _, t in points) / n
    var = sum((r - mr) ** 2 for r, _ in points)
    slope = max(0.0, sum((r - mr) * (t - mt) for r, t in points) / var) if var else 0.0
    base = mt - slope * mr
    # Lifted until QUANTILE of the points lie under the line; the cap is the
    # same quantile of the points themselves.
    base += max(0.0, quantile([t - (base + slope * r) for r, t in points], QUANTILE))
    return max(0.0, base), slope, max(cap, base)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    points = collections.defaultdict(list)
    for path in sys.argv[1:]:
        for line in open(path):
            _, _, coder, n_in, n_out, ns = line.split()
            r = int(n_out) / int(n_in)
            points[coder].append((r, float(ns) * 1000 / int(n_in)))
    order = sorted((c for c in points if c != "reopen"), key=lambda c: -1 if c == "strips" else int(c))
    print("constexpr CoderCost kCoderCosts[] = {")
    for coder in order:
        base, slope, cap = fit(points[coder])
        level = 0 if coder == "strips" else int(coder)
        print("    {%d, %d, %d, %d},  // %d measurements" % (level, base, slope, cap, len(points[coder])))
    print("};")
    if "reopen" in points:
        base, slope, cap = fit(points["reopen"])
        print("constexpr CoderCost kReopen = {0, %d, %d, %d};" % (base, slope, cap))


if __name__ == "__main__":
    main()
