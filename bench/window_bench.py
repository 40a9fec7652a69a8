#!/usr/bin/env python3
"""The window's cost and latency, measured from outside on an X display (run it
under Xvfb): the program runs in its window on the virtual tablet, and this
plays the pointer through XTEST and looks at the screen.

- idle: the pointer still over the window for 10 s: the program's CPU time
  (all its threads) and its wake-ups (context switches) a second;
- drag: a 10 s drag with the left button held, a motion every 5 ms: CPU time;
- latency: a 1,000-report stroke, one motion at a time, each at a random
  moment after the last was shown; from the motion sent to the first screen
  picture that shows the change under the pen;
- start: from the window shown to the first screen picture with the paper
  on it (the fade-in's first step), and stop: from ESC let go to the end of
  the process.

Prints benchmark table rows (see scripts/bench)."""
import ctypes
import ctypes.util
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(os.environ.get("SHADINK_BUILD", "build"))
program = os.path.join(build, "shadink")
ticks = os.sysconf("SC_CLK_TCK")

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("rest", ctypes.c_byte * 256)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                     ctypes.POINTER(WindowAttributes)]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                   ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("window bench: no X display (run it under xvfb-run)")
root = x11.XDefaultRootWindow(display)


def find_window():
    """The program's window (the only one on this display): its place on the
    screen and its size."""
    r, p, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), \
        ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(display, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids),
                          ctypes.byref(n)):
        return None
    best = None
    for i in range(n.value):
        a = WindowAttributes()
        x11.XGetWindowAttributes(display, kids[i], ctypes.byref(a))
        map_state = ctypes.cast(ctypes.byref(a), ctypes.POINTER(ctypes.c_int))[23]
        if a.width > 100 and map_state == 2:  # IsViewable
            rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            x11.XTranslateCoordinates(display, kids[i], root, 0, 0, ctypes.byref(rx),
                                      ctypes.byref(ry), ctypes.byref(child))
            best = (rx.value, ry.value, a.width, a.height)
    return best


def move(x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)


def button(down):
    xtst.XTestFakeButtonEvent(display, 1, 1 if down else 0, 0)
    x11.XFlush(display)


def block(x, y, r=3):
    """The screen's pixels within r of (x, y)."""
    img = x11.XGetImage(display, root, x - r, y - r, 2 * r + 1, 2 * r + 1, 0xFFFFFFFF, 2)
    values = tuple(x11.XGetPixel(img, i, j) & 0xFFFFFF
                   for j in range(2 * r + 1) for i in range(2 * r + 1))
    x11.XDestroyImage(img)
    return values


def escape(down):
    xtst.XTestFakeKeyEvent(display, x11.XKeysymToKeycode(display, 0xFF1B), 1 if down else 0, 0)
    x11.XFlush(display)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime: all threads


def wake_ups(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def row(figure, value, unit, target, met):
    print(f"{figure}\t{value:.3g}\t{unit}\t{target}\t{'yes' if met else 'no'}\t-\t-")


def main():
    work = tempfile.mkdtemp(prefix="shadink-window-bench-")
    proc = subprocess.Popen([program, "--vram=" + os.path.join(work, "g.vram"),
                             "--settings-dir=" + os.path.join(work, "s")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stop_ms = None
    try:
        where = None
        t_spawn = time.monotonic()
        while time.monotonic() - t_spawn < 10:
            time.sleep(0.001)
            where = find_window()
            if where:
                break
        if not where:
            sys.exit("window bench: the window did not appear")
        t_shown = time.monotonic()
        wx, wy, ww, wh = where
        scale = ww / 640.0
        # The paper in the middle of the picture, away from the panel and the hourglass.
        paper = (wx + int(ww * 0.2), wy + int(wh * 0.8))
        while block(*paper, r=0) == (0,) and time.monotonic() - t_shown < 5:
            pass
        first_picture_ms = (time.monotonic() - t_shown) * 1000

        def at(px, py):
            return int(wx + (px + 0.5) * scale), int(wy + (py + 0.5) * wh / 400.0)

        move(*at(60, 40))
        time.sleep(3)  # the start, the fade and the last counted waits are over

        # Idle: the pen still over the picture.
        c0, w0, t0 = cpu_seconds(proc.pid), wake_ups(proc.pid), time.monotonic()
        time.sleep(10)
        c1, w1, t1 = cpu_seconds(proc.pid), wake_ups(proc.pid), time.monotonic()
        idle_cpu = 100 * (c1 - c0) / (t1 - t0)
        idle_wakes = (w1 - w0) / (t1 - t0)

        # Drag: back and forth along rows near the bottom, a motion every 5 ms.
        move(*at(40, 330))
        time.sleep(0.2)
        button(True)
        c0, t0 = cpu_seconds(proc.pid), time.monotonic()
        n = 0
        while time.monotonic() - t0 < 10:
            k = n % 500
            x = 40 + (k if k < 250 else 500 - k) * 2
            move(*at(x, 330 + (n // 250) % 40))
            n += 1
            time.sleep(0.005)
        c1, t1 = cpu_seconds(proc.pid), time.monotonic()
        button(False)
        drag_cpu = 100 * (c1 - c0) / (t1 - t0)
        drag_rate = n / (t1 - t0)
        time.sleep(0.5)

        # Latency: a 1,000-report stroke over fresh paper in the top rows, each
        # motion two pixels on: the time until the screen around the pen
        # changes (the stamp and the cursor at the new point).
        move(*at(18, 12))
        time.sleep(0.3)
        button(True)
        time.sleep(0.3)
        latencies = []
        for i in range(1000):
            k = i % 250
            px = 20 + (k if (i // 250) % 2 == 0 else 249 - k) * 2
            py = 12 + (i // 250) * 8
            x, y = at(px, py)
            # Motions come whenever the hand moves, not in step with frames.
            time.sleep(random.uniform(0, 0.02))
            before = block(x, y)
            t0 = time.monotonic()
            move(x, y)
            while block(x, y) == before and time.monotonic() - t0 < 0.5:
                pass
            latencies.append((time.monotonic() - t0) * 1000)
        button(False)
        latencies.sort()
        median = statistics.median(latencies)
        worst = latencies[-1]
        time.sleep(0.5)

        # Stop: ESC pressed and let go, as a user does: the program leaves once
        # it is let go.
        escape(True)
        time.sleep(0.03)
        escape(False)
        t0 = time.monotonic()
        proc.wait(timeout=20)
        stop_ms = (time.monotonic() - t0) * 1000
    finally:
        if stop_ms is None:
            proc.terminate()
            proc.wait(timeout=20)
        shutil.rmtree(work, ignore_errors=True)

    frame = 1000 / 60.0
    print("# the window under Xvfb (software display), %dx%d at (%d, %d)" % (ww, wh, wx, wy))
    row("idle CPU, pen still over the window, 10 s", idle_cpu, "% core", "< 0.2 % core",
        idle_cpu < 0.2)
    row("idle wake-ups, pen still, 10 s", idle_wakes, "wake-ups/s", "< 5", idle_wakes < 5)
    row("drag CPU, %.0f motions/s, 10 s" % drag_rate, drag_cpu, "% core", "< 10 % core",
        drag_cpu < 10)
    row("latency median, pointer to pixels, 1,000 reports", median, "ms", "<= 2 ms",
        median <= 2)
    row("latency worst, pointer to pixels, 1,000 reports", worst, "ms", "<= 1 frame (16.7 ms)",
        worst <= frame)


    # The line going quiet before the first attempt takes 65,000 polls, about
    # 65 ms on the machine; the fade's first step may come 50 ms after that.
    row("start, window shown to the first picture frame", first_picture_ms, "ms", "<= 115 ms",
        first_picture_ms <= 115)
    row("stop, ESC let go to the end of the process", stop_ms, "ms", "< 200 ms", stop_ms < 200)


main()
