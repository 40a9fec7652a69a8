#!/usr/bin/env python3
"""Writes the heavy pen script the whole-program benchmark replays.

Long strokes of a hand drawing at about 5 cm a second on a UD-0608R (about six
fifth-pixels between reports at 137 reports a second), pressure rising and
falling along each stroke, each stroke starting and ending away from the tool
panel so that no stroke opens a pop-up. The same arguments always give the same
script.

    bench/heavy_pen_script.py [REPORTS] > heavy.pen
"""
import math
import random
import sys

# The panel's rectangle in pixels (built-in place and size), with a margin
# that keeps the first and last report of a stroke off it.
PANEL = (283 - 12, 170 - 12, 283 + 72 + 12, 170 + 59 + 12)
STROKE_REPORTS = 1000


def tablet_units(fx5, fy5):
    """UD-0608R units of a position in fifth-pixels."""
    return fx5 * 3 + 320, fy5 * 3 + 840


def off_panel(fx5, fy5):
    px, py = fx5 // 5, fy5 // 5
    return not (PANEL[0] <= px <= PANEL[2] and PANEL[1] <= py <= PANEL[3])


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def stroke(rng, count):
    """The positions and pressure fields of one stroke: a wandering curve."""
    while True:
        x, y = rng.uniform(100, 3100), rng.uniform(100, 1900)
        if off_panel(int(x), int(y)):
            break
    heading = rng.uniform(0, 2 * math.pi)
    turn = rng.uniform(-0.03, 0.03)
    reports = []
    for k in range(count):
        speed = 6.0 + 2.0 * math.sin(k / 37.0)
        turn += rng.uniform(-0.004, 0.004)
        turn = clamp(turn, -0.05, 0.05)
        heading += turn
        x += speed * math.cos(heading)
        y += speed * math.sin(heading)
        # Bounce off the canvas edges as a hand turns before the tablet's edge.
        if x < 50 or x > 3150:
            heading = math.pi - heading
            x = clamp(x, 50, 3150)
        if y < 50 or y > 1950:
            heading = -heading
            y = clamp(y, 50, 1950)
        # Pressure field -60..63: a press that swells and eases over the stroke.
        rise = math.sin(math.pi * (k + 1) / (count + 1))
        s = int(-20 + 80 * rise + 6 * math.sin(k / 11.0))
        reports.append((int(x), int(y), clamp(s, -59, 63)))
    # The lift must not land on the panel: end early where it would.
    while len(reports) > 2 and not off_panel(reports[-1][0], reports[-1][1]):
        reports.pop()
    return reports


def main():
    total = int(sys.argv[1]) if len(sys.argv) > 1 else 250000
    rng = random.Random(1992)
    out = sys.stdout
    out.write("model ud\n")
    written = 0
    while written < total:
        reports = stroke(rng, min(STROKE_REPORTS, max(total - written - 2, 3)))
        x0, y0 = tablet_units(reports[0][0], reports[0][1])
        out.write(f"pen {x0} {y0} -60 0\n")
        for fx5, fy5, s in reports:
            x, y = tablet_units(fx5, fy5)
            out.write(f"pen {x} {y} {s} 1\n")
        x1, y1 = tablet_units(reports[-1][0], reports[-1][1])
        out.write(f"pen {x1} {y1} -60 0\n")
        written += len(reports) + 2
    out.write("away\n")


if __name__ == "__main__":
    main()
