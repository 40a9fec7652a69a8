#!/usr/bin/env python3
"""Prints the benchmark table from the rows the collectors wrote.

A row is one line of tab-separated fields:

    figure  value  unit  target  met  per-line  vs-libmypaint

figure: what was measured; value: a number; unit: its unit; target: the goal
as text ("-" none); met: yes, no or -; per-line: the value over the tablet's
line rate (137 reports a second at 9600 baud) or -; vs-libmypaint: the value
over libmypaint's at the same task, or -. Lines starting with # are headings.
"""
import sys


def number(text):
    try:
        v = float(text)
    except ValueError:
        return text
    if v != 0 and (abs(v) >= 1e6):
        return f"{v / 1e6:.2f} M"
    if v != 0 and abs(v) >= 1e4:
        return f"{v / 1e3:.1f} k"
    if v == int(v):
        return f"{int(v)}"
    return f"{v:.3g}"


def main():
    rows = []
    for line in sys.stdin:
        line = line.rstrip("\n")
        if not line:
            continue
        if line.startswith("#"):
            rows.append(None if line == "#" else line[1:].strip())
            continue
        f = line.split("\t")
        f += ["-"] * (7 - len(f))
        figure, value, unit, target, met, per_line, mypaint = f[:7]
        rows.append((figure, number(value) + " " + unit, target, met,
                     per_line if per_line == "-" else f"{float(per_line):,.0f}x",
                     mypaint if mypaint == "-" else f"{float(mypaint):.1f}x"))
    head = ("figure", "value", "target", "met", "/line", "/libmypaint")
    table = [r for r in rows if isinstance(r, tuple)]
    w = [max(len(r[i]) for r in table + [head]) for i in range(6)]
    fmt = "  ".join("{:<%d}" % w[0:1][0] if i == 0 else "{:>%d}" % w[i] for i in range(6))
    print(fmt.format(*head))
    print("  ".join("-" * x for x in w))
    missed = 0
    for r in rows:
        if isinstance(r, str):
            print(f"-- {r}")
        elif r is not None:
            print(fmt.format(*r))
            missed += r[3] == "no"
    print(f"{missed} target(s) missed" if missed else "every target met")


if __name__ == "__main__":
    main()
