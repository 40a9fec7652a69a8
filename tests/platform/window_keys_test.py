"""The window's undo and redo keys as a person uses them: the program in its
window on an X server of its own (Xvfb), painted with the pointer and driven
with real key presses through XTEST, and the graphics memory it leaves held
byte for byte against the recorded strokes played without a history.

    python3 tests/platform/window_keys_test.py BUILD_DIR [-v]

Ends with status 77 (skipped) where Xvfb is not installed."""

import ctypes
import ctypes.util
import os
import random
import re
import select
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

XVFB = shutil.which("Xvfb")
BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build")
SHADINK = os.path.join(BUILD, "shadink")
VRAM_TOOL = os.path.join(BUILD, "shadink-vram")
PAGE = 262144
# Keysyms.
ESC, CTRL, SHIFT, Z, Y = 0xFF1B, 0xFFE3, 0xFFE1, 0x7A, 0x79
# Every wait is for a condition, with a deadline a loaded machine still meets.
DEADLINE = 60


class X:
    """A client of the X server: the program's window, its title, the screen,
    and pointer and key events put in through XTEST as a device's would be."""

    def __init__(self, name):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        p, ul, i, ui = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
        for name_, res, args in [
            ("XOpenDisplay", p, [ctypes.c_char_p]),
            ("XCloseDisplay", i, [p]),
            ("XDefaultRootWindow", ul, [p]),
            ("XFlush", i, [p]),
            ("XInternAtom", ul, [p, ctypes.c_char_p, i]),
            ("XQueryTree", i, [p, ul, ctypes.POINTER(ul), ctypes.POINTER(ul),
                               ctypes.POINTER(ctypes.POINTER(ul)), ctypes.POINTER(ui)]),
            ("XGetWindowProperty", i, [p, ul, ul, ctypes.c_long, ctypes.c_long, i, ul,
                                       ctypes.POINTER(ul), ctypes.POINTER(i), ctypes.POINTER(ul),
                                       ctypes.POINTER(ul), ctypes.POINTER(p)]),
            ("XGetGeometry", i, [p, ul, ctypes.POINTER(ul), ctypes.POINTER(i), ctypes.POINTER(i),
                                 ctypes.POINTER(ui), ctypes.POINTER(ui), ctypes.POINTER(ui),
                                 ctypes.POINTER(ui)]),
            ("XGetImage", p, [p, ul, i, i, ui, ui, ul, i]),
            ("XGetPixel", ul, [p, i, i]),
            ("XDestroyImage", i, [p]),
            ("XFree", i, [p]),
            ("XKeysymToKeycode", ctypes.c_ubyte, [p, ul]),
        ]:
            f = getattr(self.x11, name_)
            f.restype, f.argtypes = res, args
        for name_, args in [("XTestFakeMotionEvent", [p, i, i, i, ul]),
                            ("XTestFakeButtonEvent", [p, ui, i, ul]),
                            ("XTestFakeKeyEvent", [p, ui, i, ul])]:
            getattr(self.xtst, name_).argtypes = args
        # A window that goes while it is looked at is an error of the
        # protocol, which Xlib's own handler would end this process for.
        self.ignore = ctypes.CFUNCTYPE(i, p, p)(lambda d, e: 0)
        self.x11.XSetErrorHandler(self.ignore)
        self.display = self.x11.XOpenDisplay(name.encode())
        if not self.display:
            raise AssertionError("cannot open the display " + name)
        self.root = self.x11.XDefaultRootWindow(self.display)
        self.net_wm_name = self.x11.XInternAtom(self.display, b"_NET_WM_NAME", 0)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
        self.display = None

    def title(self, window):
        kind, size, n, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if self.x11.XGetWindowProperty(self.display, window, self.net_wm_name, 0, 1024, 0, 0,
                                       ctypes.byref(kind), ctypes.byref(size), ctypes.byref(n),
                                       ctypes.byref(after), ctypes.byref(data)) != 0:
            return ""
        if not data.value:
            return ""
        text = ctypes.string_at(data.value, n.value).decode("utf-8", "replace")
        self.x11.XFree(data)
        return text

    def window(self):
        """The program's window shown on the screen: (id, x, y, width, height)."""
        parent, top = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, self.root, ctypes.byref(top),
                                   ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n)):
            return None
        found = None
        for k in range(n.value):
            if self.title(kids[k]).startswith("Shadink"):
                g = [ctypes.c_int(), ctypes.c_int(), ctypes.c_uint(), ctypes.c_uint()]
                rest = [ctypes.c_ulong(), ctypes.c_uint(), ctypes.c_uint()]
                if self.x11.XGetGeometry(self.display, kids[k], ctypes.byref(rest[0]),
                                         *(ctypes.byref(v) for v in g),
                                         ctypes.byref(rest[1]), ctypes.byref(rest[2])):
                    found = (kids[k],) + tuple(v.value for v in g)
        if kids:
            self.x11.XFree(kids)
        return found

    def pixel(self, x, y):
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)
        if not image:
            return 0
        value = self.x11.XGetPixel(image, 0, 0) & 0xFFFFFF
        self.x11.XDestroyImage(image)
        return value

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def keys(self, *events):
        """(keysym, down, ms) in order; each waits ms in the X server after the
        one before, so a tap lasts as long as it is meant to however this
        process is scheduled, and the server's key repeat never sees it held."""
        for keysym, down, ms in events:
            code = self.x11.XKeysymToKeycode(self.display, keysym)
            self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, ms)
        self.x11.XFlush(self.display)

    def chord(self, *keysyms):
        """The keys pressed in order and let go in reverse, as a person's
        fingers do: a tap of the last, 60 ms."""
        downs = [(k, True, 30 if n else 0) for n, k in enumerate(keysyms)]
        ups = [(k, False, 60 if n == 0 else 20) for n, k in enumerate(reversed(keysyms))]
        self.keys(*downs, *ups)


def ends_with_this_process():
    """For a child: SIGTERM once this process is gone, however it ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def text_of(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def wait_for(what, condition, seconds=DEADLINE):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("waited %d s for %s" % (seconds, what))
        time.sleep(0.01)


class Xvfb:
    """An X server of its own, on a display number nobody else holds."""

    def __init__(self, work):
        self.process = None
        for _ in range(20):
            number = random.randint(200, 899)
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            ready, told = os.pipe()
            log = open(os.path.join(work, "xvfb.log"), "ab")
            self.process = subprocess.Popen(
                [XVFB, ":%d" % number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 "-displayfd", str(told)],
                pass_fds=[told], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                preexec_fn=ends_with_this_process)
            os.close(told)
            log.close()
            # The server writes its display number once it takes clients, and
            # closes the pipe unwritten when it cannot start (another took it).
            said = b""
            with os.fdopen(ready, "rb", buffering=0) as f:
                deadline = time.monotonic() + DEADLINE
                while not said.endswith(b"\n") and time.monotonic() < deadline:
                    if select.select([f], [], [], 0.1)[0]:
                        got = f.read(16)
                        if not got:
                            break
                        said += got
            said = said.strip()
            if said == str(number).encode():
                self.name = ":%d" % number
                return
            self.stop()
        raise AssertionError("Xvfb did not start: " + text_of(os.path.join(work, "xvfb.log")))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


class Run:
    """The program in its window on the display, with its picture and settings
    in the work folder."""

    def __init__(self, test, args):
        self.test, self.x = test, test.x
        env = {k: v for k, v in os.environ.items()
               if k not in ("SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "XAUTHORITY")}
        env.update(DISPLAY=test.xvfb.name, LC_ALL="C.UTF-8", HOME=test.work,
                   XDG_DATA_HOME=test.work, XDG_CONFIG_HOME=test.work)
        # Under LeakSanitizer: what the desktop's message bus library keeps
        # for the window's display library is not the program's to free.
        suppressions = os.path.join(test.work, "leaks.supp")
        with open(suppressions, "w") as f:
            f.write("leak:libdbus-1.so\n")
        env["LSAN_OPTIONS"] = ":".join(
            filter(None, [env.get("LSAN_OPTIONS"), "suppressions=" + suppressions]))
        self.err = os.path.join(test.work, "err-%d.txt" % len(test.runs))
        with open(self.err, "wb") as err:
            self.process = subprocess.Popen(
                [SHADINK, "--vram=" + test.vram, "--settings-dir=" + os.path.join(test.work, "s"),
                 *args], cwd=test.work, env=env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=err, preexec_fn=ends_with_this_process)
        test.runs.append(self)
        self.id, self.left, self.top, width, height = self.alive(
            "the window", self.x.window)
        self.scale_x, self.scale_y = width / 640.0, height / 400.0
        # Shown as a person sees it: the paper is up and the title counts steps.
        self.alive("the paper on the screen", lambda: self.x.pixel(*self.at(20, 390)) != 0)
        self.alive("the step counts in the title", self.counts)

    def alive(self, what, condition):
        def check():
            if self.process.poll() is not None:
                raise AssertionError("the program ended (%d) while waiting for %s: %s" % (
                    self.process.returncode, what, text_of(self.err)))
            return condition()
        return wait_for(what, check)

    def at(self, px, py):
        """The screen point in the middle of picture pixel (px, py)."""
        return (self.left + int((px + 0.5) * self.scale_x),
                self.top + int((py + 0.5) * self.scale_y))

    def counts(self):
        """(undo, redo) as the title shows them."""
        m = re.search(r"undo (\d+), redo (\d+)", self.x.title(self.id))
        return m and (int(m.group(1)), int(m.group(2)))

    def until_counts(self, what, undo, redo):
        self.alive("%s: the title's undo %d, redo %d (it says '%s')" % (
            what, undo, redo, self.x.title(self.id)), lambda: self.counts() == (undo, redo))

    def stroke(self, y):
        """A zigzag along row y, left to right, with the left button held."""
        self.x.move(*self.at(40, y))
        time.sleep(0.05)
        self.x.button(True)
        for k in range(1, 20):
            time.sleep(0.015)
            self.x.move(*self.at(40 + k * 10, y + (k % 2) * 4))
        time.sleep(0.015)
        self.x.button(False)

    def leave(self):
        """ESC pressed and let go; the run ends as ESC ends it."""
        self.x.keys((ESC, True, 0), (ESC, False, 100))
        self.process.wait(timeout=DEADLINE)
        self.test.assertEqual(self.process.returncode, 100, text_of(self.err))


def reference(work, lines, name):
    """The graphics memory that pen-script lines leave on white paper, played
    with no display and no history."""
    script, vram = os.path.join(work, name + ".pen"), os.path.join(work, name + ".vram")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    run = subprocess.run([SHADINK, "--display=none", "--pen-script=" + script, "--vram=" + vram,
                          "--settings-dir=" + os.path.join(work, name), "--history=0"],
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=DEADLINE * 2,
                         env=dict(os.environ, LC_ALL="C.UTF-8"))
    if run.returncode != 100 or os.path.exists(vram + ".history"):
        raise AssertionError("the reference run of %s: %d %s" % (name, run.returncode, run.stderr))
    with open(vram, "rb") as f:
        return f.read()


def strokes_of(recording, model):
    """The recording's lines, and where each stroke starts: a report with the
    tip down after one without (the SD-510C's tip follows its pressure, the
    others' is switch bit 0)."""
    lines = recording.splitlines()
    starts, tip = [], False
    for n, line in enumerate(lines):
        word = line.split()
        if word and word[0] in ("pen", "away"):
            now = word[0] == "pen" and (int(word[3]) + 32 > 12 if model == "sd"
                                        else int(word[4]) & 1 == 1)
            if now and not tip:
                starts.append(n)
            tip = now
    return lines, starts


def difference(a, b):
    if len(a) != len(b):
        return "sizes %d and %d" % (len(a), len(b))
    wrong = [i for i in range(len(a)) if a[i] != b[i]]
    if not wrong:
        return "none"
    i = wrong[0]
    return "%d bytes differ, the first on page %d at (%d, %d): %d, expected %d" % (
        len(wrong), i // PAGE, i % PAGE % 640, i % PAGE // 640, a[i], b[i])


class WindowKeys(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="shadink-window-keys-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.vram = os.path.join(self.work, "g.vram")
        self.runs = []
        self.addCleanup(self.end_runs)
        self.xvfb = Xvfb(self.work)
        self.addCleanup(self.xvfb.stop)
        self.x = X(self.xvfb.name)
        self.addCleanup(self.x.close)

    def end_runs(self):
        for run in self.runs:
            if run.process.poll() is None:
                run.process.kill()
                run.process.wait()

    def session(self, model):
        """Three strokes, Ctrl+Z twice and Ctrl+Shift+Z: the picture of the
        first two, byte for byte. The next run takes up the kept history, and
        a held chord repeats until every step is undone, then every step is
        redone."""
        recorded = os.path.join(self.work, "rec.pen")
        run = Run(self, ["--tablet=virtual:" + model, "--record=" + recorded])
        self.assertEqual(run.counts(), (0, 0))
        for n, y in enumerate((60, 100, 140)):
            run.stroke(y)
            run.until_counts("stroke %d" % (n + 1), n + 1, 0)
        run.x.chord(CTRL, Z)
        run.until_counts("the first Ctrl+Z", 2, 1)
        run.x.chord(CTRL, Z)
        run.until_counts("the second Ctrl+Z", 1, 2)
        run.x.chord(CTRL, SHIFT, Z)
        run.until_counts("Ctrl+Shift+Z", 2, 1)
        run.x.move(*run.at(600, 380))
        run.leave()

        with open(recorded) as f:
            lines, starts = strokes_of(f.read(), model)
        self.assertEqual(len(starts), 3, "strokes in the recording")
        self.assertEqual(lines.count("undo"), 2, "undo lines in the recording")
        self.assertEqual(lines.count("redo"), 1, "redo lines in the recording")
        keys = [line for line in lines if line.startswith("key ")]
        if model == "sd":
            # Its reports are decoded with the modifiers: a chord's never reach it.
            self.assertEqual(keys, [], "modifiers the program saw")
        else:
            self.assertIn("key CTRL down", keys)
            self.assertIn("key SHIFT down", keys)
        with open(self.vram, "rb") as f:
            left = f.read()
        two = reference(self.work, lines[:starts[2]], "two")
        self.assertTrue(left == two, "the picture after the keys against the first two strokes: "
                        + difference(left, two))

        again = Run(self, ["--tablet=virtual:" + model])
        self.assertEqual(again.counts(), (2, 1), "the kept history at the start")
        again.x.move(*again.at(600, 380))
        again.x.keys((CTRL, True, 0), (Z, True, 30))
        again.until_counts("Ctrl+Z held", 0, 3)
        again.x.keys((Z, False, 0), (CTRL, False, 20))
        again.x.keys((CTRL, True, 0), (Y, True, 30))
        again.until_counts("Ctrl+Y held", 3, 0)
        again.x.keys((Y, False, 0), (CTRL, False, 20))
        again.leave()
        first_key = min(n for n, line in enumerate(lines) if line.split()[:1] in
                        (["undo"], ["redo"], ["key"]))
        with open(self.vram, "rb") as f:
            left = f.read()
        three = reference(self.work, lines[:first_key], "three")
        self.assertTrue(left == three, "the picture after every step is redone against the "
                        "three strokes: " + difference(left, three))
        self.assertFalse(three == two)

    def test_a_display_that_goes_away_ends_the_run_with_everything_kept(self):
        recorded = os.path.join(self.work, "rec.pen")
        run = Run(self, ["--record=" + recorded])
        run.stroke(60)
        run.until_counts("the stroke", 1, 0)
        self.x.close()
        self.xvfb.stop()
        run.process.wait(timeout=DEADLINE)
        self.assertEqual(run.process.returncode, 100, text_of(run.err))
        self.assertIn("the connection to the display was lost", text_of(run.err))
        with open(recorded) as f:
            lines = f.read().splitlines()
        with open(self.vram, "rb") as f:
            left = f.read()
        stroke = reference(self.work, lines, "stroke")
        self.assertTrue(left == stroke, "the picture against its recording: "
                        + difference(left, stroke))
        history = subprocess.run([VRAM_TOOL, "history", "--vram", self.vram], capture_output=True,
                                 text=True, timeout=DEADLINE)
        self.assertIn("1 steps, 1 to undo, 0 to redo", history.stdout + history.stderr)

    def test_keys_with_a_tablet_whose_modifiers_pass_at_once(self):
        self.session("ud")

    def test_keys_with_a_tablet_that_decodes_its_reports_with_the_modifiers(self):
        self.session("sd")


if __name__ == "__main__":
    if not XVFB:
        print("skipped: no Xvfb on this machine")
        sys.exit(77)
    unittest.main()
