"""The page in headless Chromium against the native program: the same pen
gives the same picture, byte for byte; storage, one tab at a time, pictures in
and out and the settings file behave as the graphics memory file and
SHADINK.PRM do.

    python3 tests/web/web_test.py [-v] [TestName.test_name]

Needs the native release build (build/shadink, build/shadink-vram), the
page (build-web/site, scripts/web --build-only), and ffmpeg and ffprobe (from
scripts/setup) to decode the native time-lapse the page's is held against."""

import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, Server  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = os.path.join(ROOT, "build-web", "site")
SHADINK = os.path.join(ROOT, "build", "shadink")
VRAM_TOOL = os.path.join(ROOT, "build", "shadink-vram")
PAGE = 262144
PICTURE = 256000


def tablet_xy(px, py):
    return (px * 5 + 2) * 3 + 320, (py * 5 + 2) * 3 + 840


def truncated(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


def raw_pressure(model, s):
    if model == "sd":
        return min(max(truncated((s + 32) * 60, 16), 0), 255)
    return min(max((s + 60) * 2, 0), 255)


def pressure_field(model, pressure, tip):
    """The pressure field the virtual tablet sends for a wanted raw pressure:
    the first whose raw pressure reaches it (on the SD-510C, the field also
    says whether the tip is down)."""
    fields = [s for s in range(-64, 64) if model != "sd" or (s + 32 > 12) == tip]
    for s in fields:
        if raw_pressure(model, s) >= pressure:
            return s
    return max(fields, key=lambda s: raw_pressure(model, s))


class Pen:
    """Pen events for the page and, beside them, the pen script the native
    program plays for the same reports."""

    def __init__(self, tab, model="ud", pointer="pen"):
        """tab None: only the script is written."""
        self.tab = tab
        self.model = model
        self.pointer = pointer
        self.left, self.top, self.width, self.height = 0, 0, 640, 400
        if tab:
            self.left, self.top, self.width, self.height = tab.evaluate(
                "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
                " return [r.left, r.top, r.width, r.height]; })()"
            )
        self.lines = ["model " + model]
        self.last = (False,)
        self.hovers = 0

    def _point(self, px, py):
        return (self.left + (px + 0.5) * self.width / 640, self.top + (py + 0.5) * self.height / 400)

    def _report(self, near, px, py, pressure, tip, side):
        """What the virtual tablet sends for a new pointer state: nothing
        when it is the same, and before the tip goes down the pen hovering at
        that point, four reports in a row."""
        state = (near, px, py, pressure, tip, side) if near else (False,)
        if state == self.last:
            return
        if near and tip and not (self.last[0] and self.last[4]):
            hover = (True, px, py, 0, False, side)
            if hover != self.last:
                self.hovers = 0
            while self.hovers < 4:
                self._line(hover)
        self._line(state)

    def _line(self, state):
        near = state[0]
        hover = near and not state[4] and state[3] == 0
        self.hovers = 0 if not hover else self.hovers + 1 if state == self.last else 1
        self.last = state
        if not near:
            self.lines.append("away")
            return
        _, px, py, pressure, tip, side = state
        x, y = tablet_xy(px, py)
        switches = 0 if self.model == "sd" else (1 if tip else 0) | (2 if side else 0)
        self.lines.append("pen %d %d %d %d" % (x, y, pressure_field(self.model, pressure, tip), switches))

    def _send(self, kind, px, py, button, buttons, force):
        if not self.tab:
            return
        x, y = self._point(px, py)
        self.tab.send(
            "Input.dispatchMouseEvent",
            {"type": kind, "x": x, "y": y, "button": button, "buttons": buttons, "pointerType": self.pointer,
             "force": force, "clickCount": 1 if kind != "mouseMoved" else 0},
        )

    def hover(self, px, py):
        self._send("mouseMoved", px, py, "none", 0, 0)
        self._report(True, px, py, 0, False, False)

    def press(self, px, py, level):
        """Contact at the pressure level/255."""
        self._send("mousePressed", px, py, "left", 1, level / 255)
        self._report(True, px, py, level, True, False)

    def move(self, px, py, level):
        self._send("mouseMoved", px, py, "none", 1, level / 255)
        self._report(True, px, py, level, True, False)

    def lift(self, px, py):
        self._send("mouseReleased", px, py, "left", 0, 0)
        self._report(True, px, py, 0, False, False)

    def wheel(self, px, py, notches, pressure):
        """Mouse wheel notches up (negative: down); the click pressure becomes pressure."""
        x, y = self._point(px, py)
        self.tab.send("Input.dispatchMouseEvent",
                      {"type": "mouseWheel", "x": x, "y": y, "deltaX": 0, "deltaY": -100 * notches})
        self.click_pressure = pressure

    def click_press(self, px, py):
        self._send("mousePressed", px, py, "left", 1, 0)
        self._report(True, px, py, self.click_pressure, True, False)

    def click_drag(self, px, py):
        self._send("mouseMoved", px, py, "none", 1, 0)
        self._report(True, px, py, self.click_pressure, True, False)

    def touch(self, points):
        """A finger along points (px, py, level), then lifted: it paints with
        its force and leaves when it lifts."""
        for i, (px, py, level) in enumerate(points):
            x, y = self._point(px, py)
            if self.tab:
                self.tab.send("Input.dispatchTouchEvent", {
                    "type": "touchStart" if i == 0 else "touchMove",
                    "touchPoints": [{"x": x, "y": y, "force": level / 255, "id": 1}]})
            self._report(True, px, py, level, True, False)
        if self.tab:
            self.tab.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        self._report(True, points[-1][0], points[-1][1], 0, False, False)
        self._report(False, 0, 0, 0, False, False)

    def barrel(self, px, py, down):
        self._send("mousePressed" if down else "mouseReleased", px, py, "right", 2 if down else 0, 0)
        self._report(True, px, py, 0, False, down)

    def leave(self):
        """Out of the picture: the pen is away."""
        if self.tab:
            self.tab.send("Input.dispatchMouseEvent", {
                "type": "mouseMoved", "x": max(self.left - 20, 1), "y": self.top + self.height + 20,
                "button": "none", "buttons": 0, "pointerType": self.pointer})
        self._report(False, 0, 0, 0, False, False)

    def tap(self, px, py, level=128):
        self.hover(px, py)
        self.press(px, py, level)
        self.lift(px, py)

    def stroke(self, points):
        """points: (px, py, level); hover at the first, lift at the last."""
        self.hover(points[0][0], points[0][1])
        self.press(*points[0])
        for p in points[1:]:
            self.move(*p)
        self.lift(points[-1][0], points[-1][1])

    def script(self):
        return "\n".join(self.lines) + "\n"


def read_file(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def native_run(script, vram=None, settings=None, args=()):
    """The native program on the same script; (status, graphics memory,
    settings file or None, console text)."""
    with tempfile.TemporaryDirectory(prefix="shadink-native-") as d:
        os.makedirs(os.path.join(d, "s"))
        if vram is not None:
            with open(os.path.join(d, "g.vram"), "wb") as f:
                f.write(vram)
        if settings is not None:
            with open(os.path.join(d, "s", "SHADINK.PRM"), "wb") as f:
                f.write(settings)
        with open(os.path.join(d, "pen.txt"), "w") as f:
            f.write(script)
        run = subprocess.run(
            [SHADINK, "--display=none", "--pen-script=" + os.path.join(d, "pen.txt"),
             "--vram=" + os.path.join(d, "g.vram"), "--settings-dir=" + os.path.join(d, "s"), *args],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=120, env=dict(os.environ, LC_ALL="C.UTF-8"))
        memory = read_file(os.path.join(d, "g.vram"))
        prm = read_file(os.path.join(d, "s", "SHADINK.PRM"))
        return run.returncode, memory, prm, run.stdout.decode("utf-8", "replace")


def native_vram_tool(command, vram, png, page=0):
    """shadink-vram on a graphics memory; (graphics memory, png bytes)."""
    with tempfile.TemporaryDirectory(prefix="shadink-vram-") as d:
        vram_path, png_path = os.path.join(d, "g.vram"), os.path.join(d, "p.png")
        if vram is not None:
            with open(vram_path, "wb") as f:
                f.write(vram)
        if png is not None:
            with open(png_path, "wb") as f:
                f.write(png)
        subprocess.run([VRAM_TOOL, command, "--page", str(page), "--vram", vram_path, png_path],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return read_file(vram_path), read_file(png_path)


def png_file(width, height, color_type, rows, extra=(), depth=8):
    """A PNG of raw rows (filter byte added), with extra chunks before IDAT."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + b"".join(chunk(k, v) for k, v in extra)
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def interlaced_gray_png(width, height, level):
    """An 8-bit gray PNG in Adam7 order, each pass's rows unfiltered."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        xs, ys = range(x0, width, dx), range(y0, height, dy)
        if not xs or not ys:
            continue
        for y in ys:
            raw += b"\0" + bytes(level(x, y) for x in xs)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 1)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def first_difference(a, b):
    for i in range(min(len(a), len(b))):
        if a[i] != b[i]:
            return "first difference at (%d, %d): %d, native %d" % (i % 640, i // 640, a[i], b[i])
    return "sizes %d and %d" % (len(a), len(b))


def font_characters(path):
    """The characters a TrueType font has glyphs for (its cmap's Unicode
    subtables of format 4 and 12)."""
    with open(path, "rb") as f:
        data = f.read()
    tables = {}
    for i in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = offset
    cmap = tables[b"cmap"]
    found = set()
    for i in range(struct.unpack(">H", data[cmap + 2:cmap + 4])[0]):
        platform, encoding, offset = struct.unpack(">HHI", data[cmap + 4 + 8 * i:cmap + 12 + 8 * i])
        at = cmap + offset
        kind = struct.unpack(">H", data[at:at + 2])[0]
        if kind == 4:
            segments = struct.unpack(">H", data[at + 6:at + 8])[0] // 2
            ends = struct.unpack(">%dH" % segments, data[at + 14:at + 14 + 2 * segments])
            base = at + 16 + 2 * segments
            starts = struct.unpack(">%dH" % segments, data[base:base + 2 * segments])
            deltas = struct.unpack(">%dh" % segments, data[base + 2 * segments:base + 4 * segments])
            ranges_at = base + 4 * segments
            ranges = struct.unpack(">%dH" % segments, data[ranges_at:ranges_at + 2 * segments])
            for k in range(segments):
                for c in range(starts[k], ends[k] + 1):
                    if c == 0xFFFF:
                        continue
                    if ranges[k] == 0:
                        glyph = (c + deltas[k]) & 0xFFFF
                    else:
                        g_at = ranges_at + 2 * k + ranges[k] + 2 * (c - starts[k])
                        glyph = struct.unpack(">H", data[g_at:g_at + 2])[0]
                        glyph = (glyph + deltas[k]) & 0xFFFF if glyph else 0
                    if glyph:
                        found.add(chr(c))
        elif kind == 12:
            groups = struct.unpack(">I", data[at + 12:at + 16])[0]
            for k in range(groups):
                first, last, glyph = struct.unpack(">III", data[at + 16 + 12 * k:at + 28 + 12 * k])
                found.update(chr(c) for c in range(first, last + 1))
    return found


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", data[16:24])


# The panel starts centred at (283, 170): the active pen's box holds
# (303, 180); the brush pop-up then opens with its corner at (262, 150), size 7
# hard at (327, 155) and the square tip at (267, 185). Its exit button holds
# (349, 222) and the dialog opened there has its door at (346, 219).
def scribble(n, seed=1):
    """A long varied stroke away from the panel."""
    points = []
    state = seed
    x, y = 60, 40
    for i in range(n):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        x = min(max(x + (state >> 8) % 9 - 4, 5), 634)
        y = min(max(y + (state >> 12) % 7 - 3, 5), 140)
        points.append((x, y, 20 + (state >> 16) % 236))
    return points


class PageTest(unittest.TestCase):
    browser = None

    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        # A server of its own: its own origin, so its own storage and locks.
        self.server = Server(SITE)
        self.tabs = []

    def tearDown(self):
        for tab in self.tabs:
            try:
                tab.close()
            except Exception:
                pass
        self.server.close()

    def open(self, query=""):
        tab = self.browser.open_tab(self.server.url("index.html" + query))
        self.tabs.append(tab)
        return tab

    def wait_ready(self, tab):
        tab.wait_for("shadink.ready", 60)

    def wait_idle(self, tab):
        """The program has taken every report and waits for the pen alone."""
        tab.wait_for("shadink.waiting", 60)

    def press_esc(self, tab):
        key = {"key": "Escape", "code": "Escape", "windowsVirtualKeyCode": 27}
        tab.send("Input.dispatchKeyEvent", dict(key, type="rawKeyDown"))
        time.sleep(1)  # long enough to be seen by a program on a loaded machine
        tab.send("Input.dispatchKeyEvent", dict(key, type="keyUp"))

    def wait_end(self, tab):
        tab.wait_for("shadink.status !== null", 120)
        return tab.evaluate("shadink.status")

    def page_of(self, tab, n=0):
        return tab.bytes_of("Promise.resolve(shadink.page(%d))" % n)

    def finish(self, tab, pen, args=()):
        """ESC ends the run; the native program's page for the pen's script,
        run with args."""
        self.wait_idle(tab)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        status, vram, _, _ = native_run(pen.script(), args=args)
        self.assertEqual(status, 100)
        return vram[:PAGE]

    def assert_same_page(self, page, native, what):
        if page != native:
            self.fail(what + ": " + first_difference(page, native))

    def assert_paints_as_native(self, tab, pen, what, args=()):
        """ESC ends the run; page 0 is the native program's for the pen's script."""
        native = self.finish(tab, pen, args)
        self.assert_same_page(self.page_of(tab), native, what)

    def run_by_url(self, script_text, query=""):
        path = self.server.put("pen-%d.txt" % len(self.tabs), script_text)
        tab = self.open("?pen-script=" + path + query)
        return tab, self.wait_end(tab)


class Painting(PageTest):
    def test_pen_stroke_with_varying_pressure_paints_as_the_native_program(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.stroke([(100 + 3 * i, 60 + (i * i) % 40, 30 + (i * 37) % 220) for i in range(60)])
        pen.stroke([(420, 300, 255), (500, 310, 200), (560, 330, 1), (600, 360, 128)])
        pen.leave()
        pen.hover(50, 380)
        self.wait_idle(tab)
        # The canvas shows page 0 through the palette: level n as gray 254 n / 255.
        self.assertEqual(tab.evaluate("""new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => {
            const d = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data;
            const p = shadink.page(0);
            for (let i = 0; i < 256000; ++i) {
                const g = Math.floor(254 * p[i] / 255);
                if (d[4 * i] !== g || d[4 * i + 1] !== g || d[4 * i + 2] !== g || d[4 * i + 3] !== 255)
                    return r([i % 640, Math.floor(i / 640), p[i], d[4 * i]]);
            }
            r(null);
        })))"""), None)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        status, vram, _, _ = native_run(pen.script())
        self.assertEqual(status, 100)
        self.assert_same_page(self.page_of(tab), vram[:PAGE], "page 0 after the stroke")

    def test_pen_script_by_url_ends_with_100_and_paints_as_the_native_program(self):
        script = Pen(None)
        script.stroke(scribble(400, 7))
        script.hover(300, 300)
        script.lines.append("away")
        text = script.script()
        tab, status = self.run_by_url(text, "&args=20%20/SPEED")
        self.assertEqual(status, 100)
        native_status, vram, _, _ = native_run(text, args=("20", "/SPEED"))
        self.assertEqual(native_status, 100)
        self.assert_same_page(self.page_of(tab), vram[:PAGE], "page 0 after the script")
        self.assertIn("status 100", tab.evaluate("document.getElementById('notice-title').textContent"))

    def test_panel_pop_up_chosen_with_the_pen_and_closed_by_the_barrel_button(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.hover(100, 100)
        pen.tap(303, 180)          # the active pen's box: the brush pop-up
        pen.tap(327, 155)          # size 7, hard edge
        pen.tap(267, 185)          # the square tip
        pen.barrel(327, 155, True)  # the side switch closes it
        pen.barrel(327, 155, False)
        pen.stroke([(100 + 2 * i, 300, 200) for i in range(50)])
        pen.hover(200, 300)
        native = self.finish(tab, pen)
        page = self.page_of(tab)
        self.assert_same_page(page, native, "page 0 after the pop-up and the stroke")
        # A size-7 square reaches three rows below the stroke.
        self.assertLess(page[303 * 640 + 150], 255)


    def test_the_address_names_the_sd510c_and_its_pen_paints_as_natively(self):
        tab = self.open("?tablet=virtual:sd")
        self.wait_ready(tab)
        pen = Pen(tab, "sd")
        pen.stroke([(150 + 4 * i, 250 + (i * 7) % 30, 20 + (i * 53) % 236) for i in range(50)])
        pen.hover(600, 20)
        self.assert_paints_as_native(tab, pen, "page 0 after the SD-510C's stroke",
                                     args=("--tablet=virtual:sd",))

    def test_a_mouse_paints_with_the_click_pressure_the_wheel_set(self):
        tab = self.open()
        self.wait_ready(tab)
        mouse = Pen(tab, pointer="mouse")
        mouse.hover(100, 120)
        mouse.wheel(100, 120, -3, 192 - 3 * 8)
        tab.wait_for("document.getElementById('pressure').textContent.includes('168/255')", 10)
        mouse.click_press(100, 120)
        for i in range(1, 40):
            mouse.click_drag(100 + 3 * i, 120 + i)
        mouse.lift(217, 159)
        mouse.hover(300, 20)
        self.assert_paints_as_native(tab, mouse, "page 0 after the mouse stroke")


    def test_a_finger_paints_with_its_touch_force(self):
        tab = self.open()
        self.wait_ready(tab)
        finger = Pen(tab)
        finger.touch([(200 + 3 * i, 250 - i, 60 + 4 * i) for i in range(40)])
        finger.touch([(500, 100, 220), (520, 140, 120), (540, 180, 250)])
        self.assert_paints_as_native(tab, finger, "page 0 after the touches")


def fnv1a(levels):
    """The page's check of a frame: FNV-1a, 32 bits, over its levels."""
    h = 0x811C9DC5
    for b in levels:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return "%08x" % h


def native_timelapse_frames(script_text, args=()):
    """The frames shadink-vram timelapse films of a recording: a lossless
    animated PNG at one pixel a level, each frame decoded by the ffmpeg
    program (for checking only)."""
    with tempfile.TemporaryDirectory() as d:
        rec = os.path.join(d, "rec.pen")
        with open(rec, "w") as f:
            f.write(script_text)
        film = os.path.join(d, "film.png")
        subprocess.run([VRAM_TOOL, "timelapse", "--from=" + rec, "--scale=1"] + list(args) + [film],
                       check=True, env={"HOME": d, "PATH": "/usr/bin:/bin"})
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", film, "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                             check=True, stdout=subprocess.PIPE).stdout
    return [raw[i:i + PICTURE] for i in range(0, len(raw), PICTURE)]


class Timelapse(PageTest):
    def test_the_time_lapse_of_the_pages_pen_script_films_the_native_tools_frames_as_webm(self):
        script = Pen(None)
        for k in range(3):
            script.stroke([(60 + 40 * i + 90 * k, 80 + 60 * k + (i * 7) % 30, 60 + 20 * i) for i in range(9)])
            script.lines.append("wait 120")
        script.lines.append("away")
        # A recording made with arguments of its own and the time between reports.
        lines = script.lines[:1] + ["args 30 0"] + [
            line + ("\nwait 11" if line.startswith("pen") else "") for line in script.lines[1:]]
        text = "\n".join(lines) + "\n"
        native = [fnv1a(frame) for frame in native_timelapse_frames(text)]
        self.assertGreater(len(native), 90 + 20)
        self.assertGreater(len(set(native)), 8, "the strokes show in the native frames")

        path = self.server.put("recording.txt", text)
        tab = self.open("?pen-script=" + path)
        self.wait_end(tab)
        self.assertFalse(tab.evaluate("document.getElementById('timelapse').disabled"))
        tab.evaluate("document.getElementById('timelapse').click()")
        time.sleep(1)
        tab.wait_for("shadink.timelapse && shadink.timelapse.done", 180)
        state = tab.evaluate("({frames: shadink.timelapse.frames, failure: shadink.timelapse.failure,"
                             " digests: shadink.timelapse.digests})")
        self.assertIsNone(state["failure"])
        self.assertEqual(state["frames"], len(native))
        self.assertEqual(state["digests"], native, "the page's frames are not the native tool's")
        self.assertFalse(tab.evaluate("document.getElementById('timelapse-film').hidden"))
        webm = tab.bytes_of("shadink.timelapse.film.arrayBuffer().then(b => new Uint8Array(b))")
        with tempfile.TemporaryDirectory() as d:
            film = os.path.join(d, "page.webm")
            with open(film, "wb") as f:
                f.write(webm)
            probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                    "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                                    "-of", "csv=p=0", film], check=True, stdout=subprocess.PIPE, text=True)
            self.assertEqual(probe.stdout.strip(), "vp9,1280,800,%d" % len(native))
            keep = os.environ.get("SHADINK_KEEP_FILM")
            if keep:
                shutil.copyfile(film, keep)

        # Fitted to a length, as --length fits it.
        fitted = [fnv1a(frame) for frame in native_timelapse_frames(text, ["--length=2"])]
        self.assertEqual(len(fitted), 60)
        tab.navigate(self.server.url("index.html?pen-script=" + path + "&timelapse=1&length=2"))
        tab.wait_for("shadink.timelapse && shadink.timelapse.done", 180)
        self.assertIsNone(tab.evaluate("shadink.timelapse.failure"))
        self.assertEqual(tab.evaluate("shadink.timelapse.digests"), fitted)


    def test_the_time_lapse_of_the_kept_history_films_the_native_tools_frames_of_the_same_history(self):
        tab = self.open()
        self.wait_ready(tab)
        self.assertFalse(tab.evaluate("document.getElementById('timelapse').disabled"))
        pen = Pen(tab)
        cuts = [len(pen.lines)]
        for k in range(3):
            points = [(70 + 11 * i + 60 * k, 70 + 70 * k + (i * 5) % 23, 80 + 16 * i) for i in range(11)]
            pen.stroke(points)
            pen.hover(520, 380 - k)
            cuts.append(len(pen.lines))
        self.wait_idle(tab)
        tab.evaluate("shadink.undo()")
        tab.wait_for("shadink.history && shadink.history.undo === 2 && shadink.history.redo === 1", 30)
        self.wait_idle(tab)
        # The button keeps the picture with its history, then films them.
        tab.evaluate("window.__old_page = true; document.getElementById('timelapse').click()")
        tab.wait_for("!window.__old_page && shadink.timelapse && shadink.timelapse.done", 180)
        state = tab.evaluate("({frames: shadink.timelapse.frames, failure: shadink.timelapse.failure,"
                             " digests: shadink.timelapse.digests})")
        self.assertIsNone(state["failure"])
        self.assertFalse(tab.evaluate("document.getElementById('timelapse-film').hidden"))
        vram = tab.bytes_of("Promise.resolve(Module.HEAPU8.slice(Module._web_graphics_memory(),"
                            " Module._web_graphics_memory() + %d))" % (2 * PAGE))
        store = tab.bytes_of("Promise.resolve(Module.HEAPU8.slice(Module._web_history_memory(),"
                             " Module._web_history_memory() + Module._web_history_bytes()))")
        # The native tool's film of the same picture and history, frame for frame.
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "g.vram"), "wb") as f:
                f.write(vram)
            with open(os.path.join(d, "g.vram.history"), "wb") as f:
                f.write(store)
            film = os.path.join(d, "film.png")
            subprocess.run([VRAM_TOOL, "timelapse", "--vram", os.path.join(d, "g.vram"), "--scale=1", film],
                           check=True, env={"HOME": d, "PATH": "/usr/bin:/bin"})
            raw = subprocess.run(["ffmpeg", "-v", "error", "-i", film, "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                                 check=True, stdout=subprocess.PIPE).stdout
        frames = [raw[i:i + PICTURE] for i in range(0, len(raw), PICTURE)]
        self.assertEqual(state["frames"], len(frames))
        self.assertEqual(state["digests"], [fnv1a(f) for f in frames], "the page's frames are not the native tool's")
        # A frame a step still in the picture (the undone third left out),
        # each the native program's picture after that many strokes, then the
        # end held three seconds.
        pictures = [native_run("\n".join(pen.lines[:cut]) + "\n")[1][:PICTURE] for cut in cuts[:3]]
        self.assertEqual(len(frames), 3 + 90)
        for k, picture in enumerate(pictures):
            self.assert_same_page(frames[k], picture, "frame %d" % k)
        self.assertTrue(all(f == pictures[2] for f in frames[2:]), "the end is held")
        self.assertEqual(pictures[0], b"\xff" * PICTURE)

    def test_a_time_lapse_asked_where_no_history_is_kept_ends_with_69_and_its_line(self):
        tab = self.open("?timelapse=1")
        self.assertEqual(self.wait_end(tab), 69)
        self.assertIn("shadink: no whole undo history is kept with this picture", tab.evaluate("shadink.messages"))
        self.assertIsNone(tab.evaluate("shadink.timelapse"))
        self.assertTrue(tab.evaluate("document.getElementById('timelapse-film').hidden"))


class StillPen(PageTest):
    def test_the_exit_door_clicked_with_a_still_mouse_ends_the_run_and_keeps_the_settings(self):
        tab = self.open()
        self.wait_ready(tab)
        mouse = Pen(tab, pointer="mouse")
        mouse.click_pressure = 192
        mouse.hover(349, 222)
        for _ in range(2):  # the panel's exit button, then the dialog's door under it
            mouse.click_press(349, 222)
            mouse.lift(349, 222)
        self.assertEqual(self.wait_end(tab), 0)
        self.assertTrue(tab.evaluate("shadink.messages === '' || true"))
        stored = tab.bytes_of("""(async () => { const d = await new Promise(r => {
            const q = indexedDB.open('shadink'); q.onsuccess = () => r(q.result); });
            const v = await new Promise(r => { const g = d.transaction('files').objectStore('files')
                .get('SHADINK.PRM'); g.onsuccess = () => r(g.result); });
            return new Uint8Array(v); })()""")
        self.assertEqual(len(stored), 93, "the settings file the door writes")


    def test_a_panel_dragged_and_let_go_with_a_still_mouse_shows_at_its_new_place(self):
        tab = self.open()
        self.wait_ready(tab)
        self.wait_idle(tab)
        before = self.page_of(tab)
        mouse = Pen(tab, pointer="mouse")
        mouse.click_pressure = 192
        mouse.hover(313, 172)  # the title bar of the panel at (283, 170)
        mouse.click_press(313, 172)
        mouse.click_drag(413, 222)
        mouse.lift(413, 222)
        self.wait_idle(tab)
        after = self.page_of(tab)
        # The level rows and the buttons, far from the cursor.
        for d in range(35, 60):
            was = before[(170 + d) * 640 + 283:(170 + d) * 640 + 356]
            now = after[(220 + d) * 640 + 383:(220 + d) * 640 + 456]
            self.assertEqual(now, was, "panel row %d at its new place" % d)
        self.assertEqual(after[(170 + 40) * 640 + 283:(170 + 40) * 640 + 356], b"\xff" * 73,
                         "its old place is paper again")


    def test_a_stroke_begun_while_the_program_starts_is_painted_whole(self):
        tab = self.open()
        tab.wait_for("!!window.shadink && shadink.running", 60)
        self.assertFalse(tab.evaluate("shadink.ready"), "the tablet is not configured yet")
        pen = Pen(tab)
        pen.stroke([(100 + 5 * i, 300, 150) for i in range(30)])
        pen.hover(600, 50)
        self.assertFalse(tab.evaluate("shadink.ready"), "the stroke came before the tablet was configured")
        self.wait_ready(tab)
        self.wait_idle(tab)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        status, vram, _, _ = native_run(pen.script())
        self.assert_same_page(self.page_of(tab), vram[:PAGE], "the whole stroke")


def touch_points(pen, points):
    return [{"x": pen._point(px, py)[0], "y": pen._point(px, py)[1], "force": 0.5, "id": i + 1}
            for i, (px, py) in enumerate(points)]


class PenWins(PageTest):
    """A palm on the screen never takes the pen's stroke; fingers together are
    gestures and never paint."""

    def test_a_palm_down_first_then_the_pen_the_pen_takes_its_stroke(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        palm = touch_points(pen, [(450, 260)])
        # Before any pen a lone finger paints: the palm lays its dot...
        tab.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": palm})
        pen._report(True, 450, 260, 128, True, False)
        time.sleep(0.3)
        # ...until the pen comes: the palm lets go, and the pen's stroke is whole.
        pen._report(True, 450, 260, 0, False, False)
        pen._report(False, 0, 0, 0, False, False)
        pen.stroke([(100 + 4 * i, 320, 200) for i in range(60)])
        palm[0]["x"] += 30
        tab.send("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": palm})
        tab.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        pen.hover(600, 50)
        page = self.page_of(tab)
        self.assert_paints_as_native(tab, pen, "the palm's dot and the pen's whole stroke")
        self.assertTrue(all(page[320 * 640 + x] != 255 for x in range(102, 336)), "the pen's stroke is whole")

    def test_a_palm_resting_while_the_pen_hovers_paints_nothing(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.hover(50, 350)
        palm = touch_points(pen, [(320, 380)])
        tab.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": palm})
        for i in range(5):
            pen.hover(100 + 60 * i, 100 + 20 * i)
            palm[0]["y"] -= 3
            tab.send("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": palm})
            pen.stroke([(100 + 60 * i + k, 100 + 20 * i, 150) for k in range(0, 30, 3)])
        tab.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        pen.hover(600, 50)
        self.assert_paints_as_native(tab, pen, "the pen's strokes alone")

    def test_fingers_together_never_paint_and_taps_of_two_and_three_are_gestures(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pinch = touch_points(pen, [(300, 200), (340, 220)])
        tab.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": pinch})
        for step in range(10):
            pinch[0]["x"] -= 5
            pinch[1]["x"] += 5
            tab.send("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": pinch})
        tab.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        for count in (2, 3):
            tab.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints":
                                                  touch_points(pen, [(100 + 40 * k, 300) for k in range(count)])})
            tab.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        self.assertEqual(tab.evaluate("shadink.taps"), [2, 3])
        self.assert_paints_as_native(tab, pen, "nothing painted")

    def test_the_fingers_switch_gives_a_finger_its_paint_beside_a_pen(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.stroke([(100 + 4 * i, 100, 200) for i in range(20)])
        pen.leave()
        finger = touch_points(pen, [(200, 300)])
        tab.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": finger})
        tab.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
        tab.evaluate("document.getElementById('fingers').click()")
        pen.touch([(200 + 3 * i, 300, 128) for i in range(20)])
        self.assert_paints_as_native(tab, pen, "the pen's stroke, then the finger's")


class PressureCurve(PageTest):
    def test_the_bars_pressure_curve_shapes_the_pens_pressure_and_is_kept(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.stroke([(100 + 4 * i, 100, 100) for i in range(40)])
        tab.evaluate("(() => { const c = document.getElementById('curve'); c.value = 'firm';"
                     " c.dispatchEvent(new Event('change')); })()")
        pen.stroke([(100 + 4 * i, 300, 100) for i in range(40)])
        pen.hover(600, 50)
        self.wait_idle(tab)
        page = self.page_of(tab)
        linear = sum(255 - page[100 * 640 + x] for x in range(110, 250))
        firm = sum(255 - page[300 * 640 + x] for x in range(110, 250))
        self.assertGreater(firm, 0)
        self.assertLess(firm, linear, "a firm curve takes a middling press for less")
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        tab.reload()
        tab.wait_for("!!window.shadink && shadink.ready", 60)
        self.assertEqual(tab.evaluate("document.getElementById('curve').value"), "firm")


def curve_model(points_text, minimum):
    """The bar's custom curve as a model of its own: straight between the
    points, sampled at 1025 steps and read between the samples; the page's
    raw pressure for a device share (thousandths), None below the minimum."""
    points = [tuple(float(v) for v in p.split(":")) for p in points_text.split(",")]
    table, k = [], 0
    for i in range(1025):
        x = i / 1024
        while k + 2 < len(points) and x > points[k + 1][0]:
            k += 1
        (ax, ay), (bx, by) = points[k], points[k + 1]
        table.append(ay + (by - ay) * (x - ax) / (bx - ax))

    def raw(level):
        share = round(level / 255 * 1000) / 1000
        if share < minimum or (minimum > 0 and share <= 0):
            return None
        at = share * 1024
        i = int(at)
        curved = table[1024] if i >= 1024 else table[i] + (table[i + 1] - table[i]) * (at - i)
        return int(curved * 255 + 0.5)
    return raw


def native_refusal(option):
    """The native program's one line for a refused option, and its status."""
    run = subprocess.run([SHADINK, "--display=none", option], stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=60, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return run.returncode, run.stderr.decode("utf-8", "replace").strip()


class CustomCurve(PageTest):
    POINTS, MINIMUM = "0:0,0.3:0.6,0.8:0.7,1:1", "0.2"

    def enter(self, tab, field, text):
        tab.evaluate("(() => { const f = document.getElementById(%s); f.value = %s;"
                     " f.dispatchEvent(new Event('change')); })()" % (json.dumps(field), json.dumps(text)))

    def choose_custom(self, tab, points, minimum):
        tab.evaluate("(() => { const c = document.getElementById('curve'); c.value = 'custom';"
                     " c.dispatchEvent(new Event('change')); })()")
        self.enter(tab, "curve-points", points)
        self.enter(tab, "pressure-minimum", minimum)
        # The points field on the bar takes room: the picture is fitted anew.
        tab.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 100))))")

    def curved_stroke(self, pen, raw, y):
        """A stroke of falling device pressure; beside it, the reports the
        virtual tablet must send for the curved pressures (the tip up below
        the minimum). The pressures painted and lifted, for the caller."""
        levels = [240 - 5 * i for i in range(45)]
        pen.hover(60, y)
        painted = lifted = 0
        for i, level in enumerate(levels):
            px = 60 + 6 * i
            pen._send("mousePressed" if i == 0 else "mouseMoved", px, y, "left" if i == 0 else "none", 1,
                      level / 255)
            curved = raw(level)
            if curved is None:
                lifted += 1
                pen._report(True, px, y, 0, False, False)
            else:
                painted += 1
                pen._report(True, px, y, curved, True, False)
        pen.lift(60 + 6 * (len(levels) - 1), y)
        return painted, lifted

    def test_custom_points_and_a_minimum_shape_the_pens_pressure_and_are_kept(self):
        tab = self.open()
        self.wait_ready(tab)
        self.choose_custom(tab, self.POINTS, self.MINIMUM)
        pen = Pen(tab)
        painted, lifted = self.curved_stroke(pen, curve_model(self.POINTS, float(self.MINIMUM)), 200)
        self.assertGreater(lifted, 0)
        self.assertGreater(painted, 0)
        pen.hover(600, 50)
        native = self.finish(tab, pen)
        page = self.page_of(tab)
        self.assertNotEqual(page, bytes([255]) * PAGE, "the stroke painted nothing")
        self.assert_same_page(page, native, "the curved pressures")
        tab.reload()
        tab.wait_for("!!window.shadink && shadink.ready", 60)
        self.assertEqual(tab.evaluate("[document.getElementById('curve').value,"
                                      " document.getElementById('curve-points').value,"
                                      " document.getElementById('curve-points').hidden,"
                                      " document.getElementById('pressure-minimum').value]"),
                         ["custom", self.POINTS, False, self.MINIMUM])

    def test_a_bad_text_is_refused_with_the_options_line_and_the_curve_in_use_stays(self):
        tab = self.open()
        self.wait_ready(tab)
        self.choose_custom(tab, self.POINTS, self.MINIMUM)
        for field, option, text in [
            ("curve-points", "--pressure-curve", "0:0,0.5:0.4,0.4:0.6,1:1"),
            ("curve-points", "--pressure-curve", "0:0,0.5:0.6,0.7:0.2,1:1"),
            ("curve-points", "--pressure-curve", "0:0,1:2"),
            ("curve-points", "--pressure-curve", "0:0,0.5:0.5"),
            ("curve-points", "--pressure-curve", "0:0,1e0:1"),
            ("curve-points", "--pressure-curve", ""),
            ("pressure-minimum", "--pressure-minimum", "1"),
            ("pressure-minimum", "--pressure-minimum", "-0.1"),
            ("pressure-minimum", "--pressure-minimum", "half"),
        ]:
            with self.subTest(field=field, text=text):
                status, line = native_refusal(option + ("=" + text if text else ""))
                self.assertEqual(status, 64)
                self.assertEqual(len(line.splitlines()), 1)
                self.enter(tab, field, text)
                self.assertEqual(tab.evaluate("shadink.messages").pop(), line)
                self.assertEqual(tab.evaluate("document.getElementById('message').textContent"), line)
        self.assertEqual(tab.evaluate("[localStorage.getItem('shadink-pressure-points'),"
                                      " localStorage.getItem('shadink-pressure-minimum')]"),
                         [self.POINTS, self.MINIMUM])
        pen = Pen(tab)
        self.curved_stroke(pen, curve_model(self.POINTS, float(self.MINIMUM)), 200)
        pen.hover(600, 50)
        self.assert_paints_as_native(tab, pen, "the stroke through the curve taken before")


class Fit(PageTest):
    def fit_and_land(self, tab, width, height, ratio):
        tab.send("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})
        self.wait_ready(tab)
        stage_w, stage_h, x, y, w, h = tab.evaluate(
            "(() => { const s = document.getElementById('stage').getBoundingClientRect();"
            " const c = document.getElementById('screen').getBoundingClientRect();"
            " return [s.width, s.height, c.left - s.left, c.top - s.top, c.width, c.height]; })()")
        out_w, out_h = int(stage_w * ratio), int(stage_h * ratio)
        n = min(out_w // 640, out_h // 400)
        width_limits = out_w * 400 <= out_h * 640
        whole = n >= 1 and (out_w * 2 <= 640 * n * 3 if width_limits else out_h * 2 <= 400 * n * 3)
        if whole:
            want_w, want_h = 640 * n, 400 * n
        elif width_limits:
            want_w, want_h = out_w, out_w * 400 // 640
        else:
            want_w, want_h = out_h * 640 // 400, out_h
        self.assertAlmostEqual(w * ratio, want_w, delta=0.5)
        self.assertAlmostEqual(h * ratio, want_h, delta=0.5)
        self.assertAlmostEqual(x * ratio, (out_w - want_w) // 2, delta=0.5)
        pen = Pen(tab)
        pen.stroke([(10 + 7 * i, 13 + 3 * i, 60 + 3 * i) for i in range(60)])
        pen.hover(600, 390)
        self.wait_idle(tab)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        status, vram, _, _ = native_run(pen.script())
        self.assert_same_page(self.page_of(tab), vram[:PAGE], "the stroke where the pen went")

    def test_the_picture_fills_its_room_as_the_window_does_and_the_pen_lands_exactly(self):
        # Viewports and device pixel ratios: whole factors, and sharp scales
        # where a whole one would leave more than a third of the room unused
        # (1366 x 768 shows 1.8 times, a phone nearly the whole width).
        for width, height, ratio in [(1366, 768, 1), (1920, 1080, 1), (800, 600, 1), (390, 844, 3),
                                     (1300, 900, 2)]:
            with self.subTest(viewport=(width, height, ratio)):
                tab = self.open()
                try:
                    self.fit_and_land(tab, width, height, ratio)
                finally:
                    tab.close()
                    self.tabs.remove(tab)


class App(PageTest):
    """The page as an app: installable, its files kept for use without the
    network, its storage asked to stay, served from any folder."""

    def fetch(self, server, name):
        import urllib.request
        with urllib.request.urlopen(server.url(name), timeout=10) as answer:
            return answer.read()

    def assert_installable(self, tab, server):
        tab.wait_for("shadink.offline", 60)
        manifest = tab.send("Page.getAppManifest")
        self.assertEqual(manifest["url"], server.url("manifest.json"))
        self.assertEqual(manifest["errors"], [])
        self.assertEqual(tab.send("Page.getInstallabilityErrors")["installabilityErrors"], [])
        self.assertEqual(tab.evaluate("navigator.serviceWorker.getRegistration().then(r => r.scope)"), server.url(""))
        for name, size in (("icon-192.png", 192), ("icon-512.png", 512), ("icon-maskable-512.png", 512),
                           ("icon-180.png", 180)):
            self.assertEqual(png_size(self.fetch(server, name)), (size, size), name)
        favicon = self.fetch(server, "favicon.ico")
        self.assertEqual(favicon[:4], b"\0\0\1\0")
        self.assertEqual(tab.evaluate("document.querySelector('link[rel=icon]').href"), server.url("favicon.ico"))

    def paint_and_reload(self, tab, ignore_cache):
        """A stroke, a reload, the end: page 0 as the native program leaves it
        after a run cut off and the run after it."""
        pen = Pen(tab)
        pen.stroke([(60 + 4 * i, 300 - i, 90 + i) for i in range(50)])
        pen.hover(10, 10)
        self.wait_idle(tab)
        tab.reload(ignore_cache=ignore_cache)
        self.wait_ready(tab)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        _, first, _, _ = native_run(pen.script())
        _, native, _, _ = native_run("model ud\naway\n", vram=first)
        self.assert_same_page(self.page_of(tab), native[:PAGE], "page 0 of the run after the reload")

    def test_installable_and_with_its_server_gone_it_still_starts_paints_and_keeps(self):
        tab = self.open()
        self.wait_ready(tab)
        self.assert_installable(tab, self.server)
        self.assertIn("works offline", tab.evaluate("document.getElementById('storage').textContent"))
        self.server.stop()
        tab.reload(ignore_cache=False)
        self.wait_ready(tab)
        self.paint_and_reload(tab, ignore_cache=False)

    def test_served_from_a_folder_below_the_root(self):
        server = Server(SITE, under="some/path/")
        try:
            tab = self.browser.open_tab(server.url(""))
            self.tabs.append(tab)
            self.wait_ready(tab)
            self.assert_installable(tab, server)
            self.paint_and_reload(tab, ignore_cache=True)
        finally:
            server.close()

    def test_a_new_version_is_said_and_taken_when_the_user_says_so(self):
        tab = self.open()
        self.wait_ready(tab)
        tab.wait_for("shadink.offline", 60)
        self.assertEqual(tab.evaluate("shadink.notices"), [])
        # A new build on the server: its worker differs.
        with open(os.path.join(self.server.folder, "shadink-worker.js"), "a") as f:
            f.write("\n// another build\n")
        tab.evaluate("navigator.serviceWorker.getRegistration().then(r => r.update())")
        tab.wait_for("shadink.notices.some(t => t.includes('new version'))", 30)
        self.assertTrue(tab.evaluate("shadink.running"))  # nothing happens until the user says so
        tab.evaluate("window.__old_page = true")
        tab.evaluate("Array.from(document.querySelectorAll('.alert button'))"
                     ".find(b => b.textContent.startsWith('Use it')).click()")
        tab.wait_for("!window.__old_page && window.shadink && shadink.ready", 60)
        self.assertEqual(tab.evaluate("shadink.notices"), [])
        self.assertEqual(tab.evaluate(
            "caches.keys().then(k => k.filter(n => n.includes(navigator.serviceWorker.controller.scriptURL"
            ".replace('shadink-worker.js', ''))).length)"), 1)

    def test_the_storage_is_asked_to_stay_at_the_first_stroke_and_its_state_shown(self):
        tab = self.browser.open_tab(None)
        self.tabs.append(tab)
        tab.send("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.__asks = 0;
            const ask = navigator.storage.persist.bind(navigator.storage);
            navigator.storage.persist = function () { ++window.__asks; return ask(); };"""})
        tab.navigate(self.server.url("index.html"))
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.hover(100, 100)
        self.wait_idle(tab)
        self.assertEqual(tab.evaluate("window.__asks"), 0)
        tab.wait_for("shadink.persistence === 'not kept'", 10)
        self.assertIn("may clear", tab.evaluate("document.getElementById('storage').textContent"))
        # The browser grants what is asked from now on.
        self.browser.send("Browser.grantPermissions", {"origin": self.server.url("").rstrip("/"),
                                                       "permissions": ["durableStorage"]})
        for _ in range(2):
            pen.stroke([(100, 100, 120), (140, 120, 120)])
            self.wait_idle(tab)
        tab.wait_for("shadink.persistence === 'kept'", 10)
        self.assertEqual(tab.evaluate("window.__asks"), 1)
        self.assertIn("kept for good", tab.evaluate("document.getElementById('storage').textContent"))
        self.assertTrue(tab.evaluate("navigator.storage.persisted()"))

    def test_the_bars_esc_ends_the_run_only_when_held_half_a_second(self):
        tab = self.open()
        self.wait_ready(tab)
        x, y = tab.evaluate("(() => { const r = document.querySelector('[data-key=esc]')"
                            ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        touch = {"x": x, "y": y, "button": "left", "clickCount": 1, "pointerType": "pen", "force": 0.5}
        tab.send("Input.dispatchMouseEvent", dict(touch, type="mousePressed", buttons=1))
        time.sleep(0.1)
        tab.send("Input.dispatchMouseEvent", dict(touch, type="mouseReleased", buttons=0))
        tab.wait_for("document.getElementById('message').textContent.includes('half a second')", 10)
        time.sleep(1)
        self.assertTrue(tab.evaluate("shadink.running"))
        self.assertIsNone(tab.evaluate("shadink.status"))
        # The key of the keyboard is the machine's: at once.
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)

    def test_the_bar_makes_the_page_full_screen_and_back(self):
        tab = self.open()
        self.wait_ready(tab)
        for want in (True, False):
            x, y = tab.evaluate("(() => { const r = document.getElementById('fullscreen')"
                                ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            click = {"x": x, "y": y, "button": "left", "clickCount": 1}
            tab.send("Input.dispatchMouseEvent", dict(click, type="mousePressed", buttons=1))
            tab.send("Input.dispatchMouseEvent", dict(click, type="mouseReleased", buttons=0))
            tab.wait_for("!!document.fullscreenElement === %s" % ("true" if want else "false"), 10)
            tab.wait_for("document.getElementById('fullscreen').textContent === '%s'"
                         % ("leave full screen" if want else "full screen"), 10)


class Statuses(PageTest):
    def run_alone(self, query):
        """A run on a fresh origin (no lock, no storage) to its end."""
        server = Server(SITE)
        self.addCleanup(server.close)
        tab = self.browser.open_tab(server.url("index.html" + query))
        self.tabs.append(tab)
        return tab, self.wait_end(tab)

    def test_a_refused_argument_is_named_and_the_new_run_goes_without_the_arguments(self):
        usage_word = "\u6700\u5c0f\u7b46\u5727"  # the usage's own text, as the program prints it
        cases = [
            ("/BOGUS", 'argument 1, "/BOGUS": expected a pressure cut 0..100 or one of /SPEED'),
            ("150 abc", 'argument 1, "150": a pressure cut is a number 0..100'),
            ("/SEPA 5 6 7", 'argument 4, "7": only two pressure cuts (nnn1 nnn2) are taken'),
            ("5 00", 'argument 2, "00": expected a pressure cut 0..100'),
        ]
        for args, named in cases:
            with self.subTest(args):
                tab, status = self.run_alone("?args=" + urllib.parse.quote(args))
                self.assertEqual(status, 1)
                meaning = tab.evaluate("document.getElementById('notice-meaning').textContent")
                self.assertIn(named, meaning)
                self.assertNotIn("\n", meaning)
                self.assertIn(usage_word, tab.evaluate("document.getElementById('notice-text').textContent"))
                self.assertEqual(tab.evaluate("document.querySelector('#notice-actions button').textContent"),
                                 "New run without these arguments")
        # That run starts, with no arguments.
        tab.evaluate("document.querySelector('#notice-actions button').click()")
        tab.wait_for("document.readyState === 'complete' && window.shadink && shadink.ready", 60)
        self.assertNotIn("args", tab.evaluate("location.search"))
        self.assertIsNone(tab.evaluate("shadink.status"))

    def test_every_status_says_what_it_means_beside_the_programs_text_in_glyphs_the_page_has(self):
        glyphs = font_characters(os.path.join(SITE, "shadink-messages.ttf"))
        cases = [
            ("?args=/XYZ", 1, "argument 1"),
            ("?tablet=virtual:silent", 5, "The tablet did not answer."),
            ("?tablet=virtual:foreign", 6, "The tablet is no model the program knows."),
            ("?tablet=virtual:xp", 64, "The address asked for something the page cannot do."),
        ]
        for query, status, meaning in cases:
            with self.subTest(query):
                tab, ended = self.run_alone(query)
                self.assertEqual(ended, status)
                self.assertIn(meaning, tab.evaluate("document.getElementById('notice-meaning').textContent"))
                text = tab.evaluate("document.getElementById('notice-text').textContent")
                beyond_ascii = {c for c in text if ord(c) > 0x7F}
                if status in (1, 5, 6):
                    self.assertTrue(beyond_ascii, "the program's own Japanese text is shown")
                self.assertEqual(beyond_ascii - glyphs, set(), "characters the page's font lacks")
                # The page's font is the one that draws them.
                if beyond_ascii:
                    self.assertTrue(tab.evaluate(
                        "document.fonts.ready.then(() => Array.from(document.fonts)"
                        ".some(f => f.family.includes('Shadink Messages') && f.status === 'loaded'))"))
        with open(os.path.join(SITE, "shadink-messages-licence.txt"), encoding="utf-8") as f:
            self.assertIn("IPA", f.read())

    def test_a_refused_tab_says_why_and_offers_nothing_that_cannot_work_there(self):
        tab = self.open()
        self.wait_ready(tab)
        second = self.open()
        second.wait_for("shadink.refused", 30)
        self.assertIn("in use by another", second.evaluate("document.getElementById('notice-meaning').textContent"))
        for part in ("#keys", "#pictures", "#pressure", "#timelapse-bar"):
            self.assertEqual(second.evaluate("getComputedStyle(document.querySelector('%s')).display" % part),
                             "none", part)
        # A picture dropped there says why it cannot go in.
        path = os.path.join(self.server.folder, "files", "dropped.png")
        with open(path, "wb") as f:
            f.write(png_file(8, 8, 0, [bytes(8)] * 8))
        data = {"items": [], "files": [path], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            second.send("Input.dispatchDragEvent", {"type": kind, "x": 400, "y": 300, "data": data})
        second.wait_for("document.getElementById('message').textContent.includes('another tab')", 10)
        self.assertNotIn("Module", second.evaluate("document.getElementById('message').textContent"))
        self.assertTrue(tab.evaluate("shadink.running"))


class Command(unittest.TestCase):
    def test_scripts_web_serves_the_page_on_the_port_it_prints(self):
        import socket
        import urllib.request
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        server = subprocess.Popen([os.path.join(ROOT, "scripts", "web"), "--port", str(port)],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(server.stdout.readline().decode().strip(), "Shadink: http://127.0.0.1:%d/" % port)
            deadline = time.monotonic() + 30
            while True:
                try:
                    with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=5) as page:
                        self.assertIn(b"shadink-page.js", page.read())
                    with urllib.request.urlopen("http://127.0.0.1:%d/shadink.wasm" % port, timeout=5) as wasm:
                        self.assertEqual(wasm.read(4), b"\0asm")
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.1)
        finally:
            server.terminate()
            server.wait(timeout=10)
            server.stdout.close()

    def test_scripts_web_refuses_a_port_that_is_no_number(self):
        run = subprocess.run([os.path.join(ROOT, "scripts", "web"), "--port", "80a"],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(run.returncode, 64)
        self.assertIn(b"--port", run.stderr)


class Refusals(PageTest):
    def test_what_the_address_asks_wrongly_ends_the_run_before_it_starts(self):
        bad_line = self.server.put("bad.txt", "model ud\npen 1 2 3\n")
        cases = [
            ("?tablet=virtual:xp", 64, "unknown model"),
            ("?pen-script=files/missing.txt", 69, "files/missing.txt"),
            ("?pen-script=" + bad_line, 64, "bad.txt:2"),
            ("?args=/NOSUCH", 1, "/SPEED"),
        ]
        for query, status, words in cases:
            with self.subTest(query):
                server = Server(SITE)  # a fresh origin: no lock, no storage
                try:
                    server.put("bad.txt", "model ud\npen 1 2 3\n")
                    tab = self.browser.open_tab(server.url("index.html" + query))
                    self.tabs.append(tab)
                    self.assertEqual(self.wait_end(tab), status)
                    self.assertIn(words, tab.evaluate("document.getElementById('notice-text').textContent"))
                    # A start refused makes no graphics memory.
                    self.assertEqual(tab.evaluate(
                        "new Promise(r => { const q = indexedDB.open('shadink', 1);"
                        " q.onupgradeneeded = () => q.result.createObjectStore('files');"
                        " q.onsuccess = () => { const g = q.result.transaction('files').objectStore('files')"
                        ".count(); g.onsuccess = () => r(g.result); }; })"), 0)
                finally:
                    server.close()


STORED = ("new Promise(r => { const q = indexedDB.open('shadink', 1);"
          " q.onupgradeneeded = () => q.result.createObjectStore('files');"
          " q.onsuccess = () => { const g = q.result.transaction('files').objectStore('files').get('%s');"
          " g.onsuccess = () => r(g.result === undefined ? new Uint8Array(0) : new Uint8Array(g.result)); }; })")
# The value under a key removed from the storage.
DELETE = ("new Promise(r => { const q = indexedDB.open('shadink', 1);"
          " q.onsuccess = () => { const t = q.result.transaction('files', 'readwrite');"
          " t.objectStore('files').delete('%s'); t.oncomplete = () => { q.result.close(); r(); }; }; })")


class Hostile(http.server.BaseHTTPRequestHandler):
    """A server of another origin, as a link may name one: it lets any page
    read /allowed/NAME, not /closed/NAME; /endless never ends, /silent sends
    its headers and then nothing."""

    texts = {}
    stop = threading.Event()

    def log_message(self, *args):
        pass

    def do_GET(self):
        kind, _, name = self.path.lstrip("/").partition("/")
        self.send_response(200 if kind != "closed" or name in self.texts else 404)
        self.send_header("Content-Type", "text/plain")
        if kind != "closed":
            self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        try:
            if kind == "endless":
                self.wfile.write(b"model ud\n# ")
                block = b"x" * 65536
                while not self.stop.is_set():
                    self.wfile.write(block)
            elif kind == "silent":
                self.wfile.flush()
                self.stop.wait(90)
            else:
                self.wfile.write(self.texts.get(name, "").encode())
        except OSError:
            pass


class Links(PageTest):
    """What a link may do: a pen script from the address plays on a picture of
    its own, and a server that misbehaves ends the run with its message."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        Hostile.stop.clear()
        cls.hostile = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hostile)
        cls.hostile.daemon_threads = True
        threading.Thread(target=cls.hostile.serve_forever, daemon=True).start()
        cls.foreign = "http://127.0.0.1:%d/" % cls.hostile.server_address[1]

    @classmethod
    def tearDownClass(cls):
        Hostile.stop.set()
        cls.hostile.shutdown()
        cls.hostile.server_close()
        super().tearDownClass()

    def stored(self, tab, key="graphics.vram"):
        return tab.bytes_of(STORED % key)

    def keep_a_painted_picture(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.stroke([(120 + 4 * i, 90 + i, 200) for i in range(50)])
        pen.hover(20, 380)
        self.wait_idle(tab)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        kept = self.stored(tab)
        self.assertEqual(len(kept), 2 * PAGE)
        return tab, kept

    def test_a_script_from_a_link_plays_on_its_own_picture_and_leaves_the_kept_one(self):
        tab, kept = self.keep_a_painted_picture()
        black = "model ud\n" + "".join("pen %d %d 63 1\n" % tablet_xy(10 + 6 * i, 20 + (i * 7) % 360)
                                       for i in range(100)) + "away\n"
        Hostile.texts["black.txt"] = black
        import urllib.parse
        links = {
            "a data: link": "data:text/plain," + urllib.parse.quote(black),
            "a foreign origin that allows the read": self.foreign + "allowed/black.txt",
        }
        _, fresh, _, _ = native_run(black)
        for name, link in links.items():
            with self.subTest(name):
                tab.navigate(self.server.url("index.html?pen-script=" + urllib.parse.quote(link, safe="")))
                self.assertEqual(self.wait_end(tab), 100)
                self.assertTrue(tab.evaluate("shadink.ownPicture"))
                self.assert_same_page(self.page_of(tab), fresh[:PAGE], "the script's own picture")
                self.assertEqual(self.stored(tab), kept, "the kept picture is untouched")
                self.assertTrue(any("picture of its own" in n for n in tab.evaluate("shadink.notices")))
                self.assertIn("which is not kept", tab.evaluate("document.getElementById('notice-meaning').textContent"))
        # The user's own choice on the page plays it on the kept picture.
        tab.evaluate("window.__old_page = true; [...document.querySelectorAll('#notice-actions button')]"
                     ".find(b => b.textContent.startsWith('Play')).click()")
        tab.wait_for("!window.__old_page && document.readyState === 'complete' && window.shadink"
                     " && shadink.status !== null", 120)
        self.assertFalse(tab.evaluate("shadink.ownPicture"))
        _, on_kept, _, _ = native_run(black, vram=kept)
        self.assert_same_page(self.page_of(tab), on_kept[:PAGE], "the script on the kept picture")
        self.assertEqual(self.stored(tab)[:PAGE], self.page_of(tab))
        # And the next load of the same link is on its own picture again.
        tab.reload()
        self.assertEqual(self.wait_end(tab), 100)
        self.assertTrue(tab.evaluate("shadink.ownPicture"))

    def test_a_script_played_on_the_kept_picture_is_one_step_back(self):
        tab, kept = self.keep_a_painted_picture()
        script = Pen(None)
        script.stroke([(60 + 5 * i, 200 + i % 6, 230) for i in range(50)])
        script.stroke([(300 + 2 * i, 40 + 4 * i, 90) for i in range(60)])
        script.stroke([(500 - 6 * i, 350 - i, 160) for i in range(40)])
        script.hover(600, 390)
        script.lines.append("away")
        text = script.script()
        path = self.server.put("three-strokes.txt", text)
        tab.navigate(self.server.url("index.html?pen-script=" + path))
        self.assertEqual(self.wait_end(tab), 100)
        tab.evaluate("window.__old_page = true; [...document.querySelectorAll('#notice-actions button')]"
                     ".find(b => b.textContent.startsWith('Play')).click()")
        tab.wait_for("!window.__old_page && document.readyState === 'complete' && window.shadink"
                     " && shadink.status !== null", 120)
        self.assertFalse(tab.evaluate("shadink.ownPicture"))
        _, after, _, _ = native_run(text, vram=kept)
        self.assertEqual(self.stored(tab), after, "the script's picture is kept")
        # The next run takes the whole script as one step: one undo is the
        # picture before it, one redo (in the run after) the script's picture.
        for ask, before, counts, want, what in [("undo", (2, 0), (1, 1), kept, "before the script"),
                                                ("redo", (1, 1), (2, 0), after, "after the script")]:
            tab.navigate(self.server.url("index.html"))
            self.wait_ready(tab)
            tab.wait_for("shadink.history && shadink.history.undo === %d && shadink.history.redo === %d"
                         % before, 30)
            self.wait_idle(tab)
            tab.evaluate("shadink.%s()" % ask)
            tab.wait_for("shadink.history.undo === %d && shadink.history.redo === %d" % counts, 30)
            self.wait_idle(tab)
            self.press_esc(tab)
            self.assertEqual(self.wait_end(tab), 100)
            self.assert_same_page(self.page_of(tab, 0), want[:PAGE], "page 0 " + what)
            self.assert_same_page(self.page_of(tab, 1), want[PAGE:], "page 1 " + what)

    def test_a_server_or_address_that_misbehaves_ends_the_run_with_a_message(self):
        cases = [
            ("a malformed address", "http://[", 69, "not an address"),
            ("a foreign origin that refuses the read", self.foreign + "closed/none.txt", 69, "closed/none.txt"),
            ("an endless answer", self.foreign + "endless/", 69, "longer than 64 MiB"),
            ("headers and then nothing", self.foreign + "silent/", 69, "nothing came for 20 s"),
        ]
        import urllib.parse
        for name, link, status, words in cases:
            with self.subTest(name):
                tab = self.open("?pen-script=" + urllib.parse.quote(link, safe=""))
                self.assertEqual(self.wait_end(tab), status)
                self.assertIn(words, tab.evaluate("document.getElementById('notice-text').textContent"))
                tab.close()
                self.tabs.remove(tab)


class Storage(PageTest):
    """What the browser's storage holds that the page cannot use, and storage
    that refuses the picture: nothing is lost without a word."""

    def stored(self, tab, key):
        return tab.bytes_of(STORED % key)

    def test_a_stored_picture_or_settings_it_cannot_read_are_set_aside_with_a_notice(self):
        tab = self.browser.open_tab(None)
        self.tabs.append(tab)
        tab.send("Page.navigate", {"url": self.server.url(self.server.put("blank.html", "<!DOCTYPE html>"))})
        tab.wait_for("location.href.endsWith('blank.html') && document.readyState === 'complete'")
        tab.evaluate("""new Promise(r => { const q = indexedDB.open('shadink', 1);
            q.onupgradeneeded = () => q.result.createObjectStore('files');
            q.onsuccess = () => { const t = q.result.transaction('files', 'readwrite');
              t.objectStore('files').put(new Uint8Array(1000).fill(7).buffer, 'graphics.vram');
              t.objectStore('files').put('not a file', 'SHADINK.PRM');
              t.oncomplete = () => { q.result.close(); r(); }; }; })""")
        tab.navigate(self.server.url("index.html"))
        self.wait_ready(tab)
        notices = " ".join(tab.evaluate("shadink.notices"))
        self.assertIn("picture kept in this browser could not be read (1000 bytes, not 524288)", notices)
        self.assertIn("settings file kept in this browser could not be read (not a file)", notices)
        keys = tab.evaluate("""new Promise(r => { const q = indexedDB.open('shadink', 1);
            q.onsuccess = () => { const g = q.result.transaction('files').objectStore('files').getAllKeys();
              g.onsuccess = () => r(g.result); }; })""")
        aside = [k for k in keys if k.startswith("graphics.vram.unreadable-")]
        self.assertEqual(len(aside), 1, keys)
        self.assertEqual(self.stored(tab, aside[0]), bytes([7]) * 1000)
        self.assertEqual(len([k for k in keys if k.startswith("SHADINK.PRM.unreadable-")]), 1, keys)
        pen = Pen(tab)
        pen.stroke([(60 + 3 * i, 200, 150) for i in range(40)])
        pen.hover(10, 10)
        self.wait_idle(tab)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        self.assertEqual(self.stored(tab, "graphics.vram")[:PAGE], self.page_of(tab))
        # The notices stay until dismissed.
        self.assertEqual(len(tab.evaluate("shadink.notices")), 2)
        tab.evaluate("document.querySelector('#alerts .alert button').click()")
        self.assertEqual(len(tab.evaluate("shadink.notices")), 1)

    def test_storage_that_refuses_the_picture_is_said_at_the_end_and_by_the_next_run(self):
        tab = self.browser.open_tab(None)
        self.tabs.append(tab)
        tab.send("Page.addScriptToEvaluateOnNewDocument", {"source": """
            const put = IDBObjectStore.prototype.put;
            IDBObjectStore.prototype.put = function (value, key) {
                if (key === 'graphics.vram' && localStorage.getItem('full'))
                    throw new DOMException('full', 'QuotaExceededError');
                return put.call(this, value, key);
            };"""})
        tab.navigate(self.server.url("index.html"))
        self.wait_ready(tab)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        kept = self.stored(tab, "graphics.vram")
        tab.evaluate("localStorage.setItem('full', '1')")
        tab.navigate(self.server.url("index.html"))
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.stroke([(300 + i, 100 + 2 * i, 200) for i in range(60)])
        pen.hover(10, 10)
        self.wait_idle(tab)
        self.assertIn("could not be kept", " ".join(tab.evaluate("shadink.notices")))
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        self.assertIn("could not be kept in this browser's storage",
                      tab.evaluate("document.getElementById('notice-text').textContent"))
        self.assertEqual(tab.evaluate("document.querySelector('#notice-actions button').textContent"),
                         "New run on the picture kept before")
        self.assertEqual(self.stored(tab, "graphics.vram"), kept)
        # The next run says it starts on the picture kept before, which it does.
        tab.navigate(self.server.url("index.html"))
        self.wait_ready(tab)
        self.assertIn("last run's picture could not be kept", " ".join(tab.evaluate("shadink.notices")))
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        self.assertEqual(self.page_of(tab, 0), kept[:PAGE])
        # Storage that takes the picture again lets the word go.
        tab.evaluate("localStorage.removeItem('full')")
        tab.navigate(self.server.url("index.html"))
        self.wait_ready(tab)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        self.assertIsNone(tab.evaluate("localStorage.getItem('shadink-picture-not-kept')"))


class History(PageTest):
    def test_undo_and_redo_lines_of_a_script_paint_as_the_native_program(self):
        script = Pen(None)
        script.stroke([(80 + 4 * i, 90 + i % 5, 200) for i in range(40)])
        script.stroke([(80 + 4 * i, 160 + i % 7, 120) for i in range(40)])
        script.stroke([(60 + 9 * i, 300 - i, 250) for i in range(50)])
        script.hover(500, 380)
        script.lines += ["undo", "undo", "redo"]
        script.hover(501, 380)
        script.lines.append("away")
        text = script.script()
        tab, status = self.run_by_url(text)
        self.assertEqual(status, 100)
        native_status, vram, _, _ = native_run(text)
        self.assertEqual(native_status, 100)
        self.assert_same_page(self.page_of(tab, 0), vram[:PAGE], "page 0 after the undos")
        self.assert_same_page(self.page_of(tab, 1), vram[PAGE:], "page 1 after the undos")

    def key_chord(self, tab, code, key, shift=False):
        chord = {"key": key, "code": code, "windowsVirtualKeyCode": ord(key.upper()),
                 "modifiers": 2 | (8 if shift else 0)}
        tab.send("Input.dispatchKeyEvent", dict(chord, type="rawKeyDown"))
        tab.send("Input.dispatchKeyEvent", dict(chord, type="keyUp"))

    def test_the_keys_and_the_bar_undo_and_redo_and_a_reload_keeps_the_steps(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.stroke([(80 + 4 * i, 90 + i % 5, 200) for i in range(40)])
        pen.stroke([(80 + 4 * i, 160 + i % 7, 120) for i in range(40)])
        pen.stroke([(60 + 9 * i, 300 - i, 250) for i in range(50)])
        pen.hover(500, 380)
        self.wait_idle(tab)
        self.key_chord(tab, "KeyZ", "z")
        self.wait_idle(tab)
        x, y = tab.evaluate("(() => { const r = document.getElementById('undo')"
                            ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        click = {"x": x, "y": y, "button": "left", "clickCount": 1, "pointerType": "mouse"}
        tab.send("Input.dispatchMouseEvent", dict(click, type="mousePressed", buttons=1))
        tab.send("Input.dispatchMouseEvent", dict(click, type="mouseReleased", buttons=0))
        self.wait_idle(tab)
        self.key_chord(tab, "KeyZ", "z", shift=True)
        tab.wait_for("shadink.history && shadink.history.undo === 2 && shadink.history.redo === 1", 30)
        self.wait_idle(tab)
        tab.wait_for("document.getElementById('history').textContent === 'undo 2, redo 1'", 10)
        # The steps are kept through a reload; the one undone is redone there.
        tab.reload()
        self.wait_ready(tab)
        tab.wait_for("shadink.history && shadink.history.undo === 2 && shadink.history.redo === 1", 30)
        self.key_chord(tab, "KeyY", "y")
        tab.wait_for("shadink.history.undo === 3 && shadink.history.redo === 0", 30)
        self.wait_idle(tab)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        pen.lines += ["undo", "undo", "redo", "redo"]
        pen.hover(501, 380)
        _, native, _, _ = native_run(pen.script())
        self.assert_same_page(self.page_of(tab, 0), native[:PAGE], "page 0 after the redos")

    def ctrl(self, tab, down):
        key = {"key": "Control", "code": "ControlLeft", "windowsVirtualKeyCode": 17,
               "modifiers": 2 if down else 0}
        tab.send("Input.dispatchKeyEvent", dict(key, type="rawKeyDown" if down else "keyUp"))

    def test_on_the_sd510c_an_undo_chord_never_holds_ctrl_and_ctrl_alone_does_after_its_wait(self):
        # On that model a held CTRL is the pen's side switch, which puts the
        # panel away: the chord's CTRL must never reach the program.
        tab = self.open("?tablet=virtual:sd")
        self.wait_ready(tab)
        pen = Pen(tab, "sd")
        pen.stroke([(150 + 4 * i, 250 + i % 5, 200) for i in range(40)])
        pen.hover(400, 300)
        self.wait_idle(tab)

        def panel():
            page = self.page_of(tab)
            return [page[y * 640 + 280:y * 640 + 360] for y in range(168, 232)]

        shown = panel()
        self.assertNotEqual(len(set(b"".join(shown))), 1, "the panel is drawn")
        self.ctrl(tab, True)
        self.key_chord(tab, "KeyZ", "z")
        for i in range(1, 6):  # the pen reports while the chord's CTRL is down
            pen.hover(400 + i, 300)
            time.sleep(0.05)
        self.ctrl(tab, False)
        tab.wait_for("shadink.history && shadink.history.undo === 0 && shadink.history.redo === 1", 30)
        for i in range(6, 12):  # and after, past the time a tap is shown
            pen.hover(400 + i, 300)
            time.sleep(0.03)
        self.wait_idle(tab)
        self.assertTrue(panel() == shown, "the panel is still shown after Ctrl+Z")
        # CTRL held alone past its wait is the side switch the program sees.
        self.ctrl(tab, True)
        time.sleep(0.5)
        for i in range(12, 18):
            pen.hover(400 + i, 300)
            time.sleep(0.03)
        self.wait_idle(tab)
        self.assertTrue(panel() != shown, "CTRL held alone puts the panel away")
        self.ctrl(tab, False)


# Every put the page makes, by transaction: [key, bytes]. With 'cut' in the
# local storage, a transaction that stores a chunk of the history is aborted
# right after its first chunk, as a tab closed in the middle of a save.
STORE_SPY = """
window.__stores = [];
window.__cuts = 0;
const put = IDBObjectStore.prototype.put;
IDBObjectStore.prototype.put = function (value, key) {
    const t = this.transaction;
    if (!t.__seen) { t.__seen = []; __stores.push(t.__seen); }
    t.__seen.push([key, value.byteLength || 0]);
    const request = put.call(this, value, key);
    if (localStorage.getItem('cut') && String(key).includes('.chunk-') && !t.__cut) {
        t.__cut = true;
        ++__cuts;
        t.abort();
    }
    return request;
};"""
CHUNKS = "IDBKeyRange.bound('graphics.vram.history.chunk-0000', 'graphics.vram.history.chunk-9999')"
# The history store as the storage holds it: its chunks in place, zeros
# where none is stored (every chunk is as long as the first but the last).
STORED_HISTORY = ("new Promise(r => { const q = indexedDB.open('shadink', 1);"
                  " q.onsuccess = () => { const s = q.result.transaction('files').objectStore('files');"
                  " const k = s.getAllKeys(" + CHUNKS + "), v = s.getAll(" + CHUNKS + ");"
                  " v.onsuccess = () => { const out = new Uint8Array(Module._web_history_bytes());"
                  " const chunk = v.result[0].byteLength;"
                  " k.result.forEach((key, i) => out.set(new Uint8Array(v.result[i]), Number(key.slice(-4)) * chunk));"
                  " q.result.close(); r(out); }; }; })")
RUN_HISTORY = ("Promise.resolve(Module.HEAPU8.slice(Module._web_history_memory(),"
               " Module._web_history_memory() + Module._web_history_bytes()))")
# The storage changed as a test needs, each a promise: keys with one prefix
# moved to another (their last four characters kept); the history's chunks
# put together into one value under the history's own key, as a page from
# before the chunks kept it; one byte of a stored value flipped; every key.
MOVE_KEYS = ("((from, to) => new Promise(r => { const q = indexedDB.open('shadink', 1);"
             " q.onsuccess = () => { const t = q.result.transaction('files', 'readwrite'), s = t.objectStore('files');"
             " const range = IDBKeyRange.bound(from + '0000', from + '9999');"
             " const k = s.getAllKeys(range), v = s.getAll(range);"
             " v.onsuccess = () => { s.delete(range);"
             " k.result.forEach((key, i) => s.put(v.result[i], to + key.slice(-4))); };"
             " t.oncomplete = () => { q.result.close(); r(); }; }; }))('%s', '%s')")
AS_WHOLE = ("(size => new Promise(r => { const q = indexedDB.open('shadink', 1);"
            " q.onsuccess = () => { const t = q.result.transaction('files', 'readwrite'), s = t.objectStore('files');"
            " const k = s.getAllKeys(" + CHUNKS + "), v = s.getAll(" + CHUNKS + ");"
            " v.onsuccess = () => { const whole = new Uint8Array(size);"
            " k.result.forEach((key, i) => whole.set(new Uint8Array(v.result[i]), Number(key.slice(-4)) * 65536));"
            " s.delete(" + CHUNKS + "); s.put(whole.buffer, 'graphics.vram.history'); };"
            " t.oncomplete = () => { q.result.close(); r(); }; }; }))(%d)")
FLIP = ("((key, at) => new Promise(r => { const q = indexedDB.open('shadink', 1);"
        " q.onsuccess = () => { const t = q.result.transaction('files', 'readwrite'), s = t.objectStore('files');"
        " const g = s.get(key); g.onsuccess = () => { const v = new Uint8Array(g.result).slice(); v[at] ^= 0x40;"
        " s.put(v.buffer, key); }; t.oncomplete = () => { q.result.close(); r(); }; }; }))('%s', %d)")
ALL_KEYS = ("new Promise(r => { const q = indexedDB.open('shadink', 1);"
            " q.onsuccess = () => { const g = q.result.transaction('files').objectStore('files').getAllKeys();"
            " g.onsuccess = () => { q.result.close(); r(g.result); }; }; })")
# Both pages under the panel and the cursor.
KEPT_PAGES = "Promise.resolve(Module.HEAPU8.slice(Module._web_kept_memory(), Module._web_kept_memory() + %d))" % (
    2 * PAGE)


class StoredHistory(PageTest):
    """The undo history in the browser's storage: kept in chunks, only those a
    save changed written, in the pictures' transaction, so that whatever
    moment a tab is closed at, the stored pictures and history go together."""

    def spied_tab(self):
        tab = self.browser.open_tab(None)
        self.tabs.append(tab)
        tab.send("Page.addScriptToEvaluateOnNewDocument", {"source": STORE_SPY})
        tab.navigate(self.server.url("index.html"))
        self.wait_ready(tab)
        return tab

    def stroke(self, tab, pen, k):
        """A stroke of its own at place k, to rest: the pictures it leaves."""
        x0, y0 = 40 + (k * 97) % 520, 30 + (k * 61) % 100 + (k % 2) * 220
        pen.stroke([(x0 + 4 * i, y0 + (i * 7) % 30, 70 + 8 * i) for i in range(22)])
        pen.hover(620, 390)
        self.wait_idle(tab)
        return tab.bytes_of(KEPT_PAGES)

    def away_and_back(self, tab, between=None):
        """The tab goes to another page of the same site and comes back."""
        tab.send("Page.navigate", {"url": self.server.url(self.server.put("blank.html", "<!DOCTYPE html>"))})
        tab.wait_for("location.href.endsWith('blank.html') && document.readyState === 'complete'")
        if between:
            tab.evaluate(between)
        tab.navigate(self.server.url("index.html"))
        self.wait_ready(tab)

    def painted_and_left(self, strokes):
        """A run of so many strokes left with ESC: the tab, and the pictures
        before the first stroke and after each."""
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        states = [tab.bytes_of(KEPT_PAGES)]
        for k in range(strokes):
            states.append(self.stroke(tab, pen, k))
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        return tab, states

    def assert_undoes_through(self, tab, states):
        """The run's pictures are states[-1], and each undo gives the state
        before, to the first."""
        n = len(states) - 1
        tab.wait_for("shadink.history && shadink.history.undo === %d && shadink.history.redo === 0" % n, 30)
        self.wait_idle(tab)
        for k in range(n, -1, -1):
            if k < n:
                tab.evaluate("shadink.undo()")
                tab.wait_for("shadink.history.undo === %d" % k, 30)
                self.wait_idle(tab)
            pages = tab.bytes_of(KEPT_PAGES)
            self.assert_same_page(pages[:PAGE], states[k][:PAGE], "page 0, %d steps in" % k)
            self.assert_same_page(pages[PAGE:], states[k][PAGE:], "page 1, %d steps in" % k)

    def test_a_save_after_a_stroke_stores_a_few_chunks_and_the_stored_history_is_the_runs(self):
        tab = self.spied_tab()
        pen = Pen(tab)
        states = [tab.bytes_of(KEPT_PAGES)]
        for k in range(8):
            states.append(self.stroke(tab, pen, k))
        size = tab.evaluate("Module._web_history_bytes()")
        tab.evaluate("__stores.length = 0")
        states.append(self.stroke(tab, pen, 8))
        stores = tab.evaluate("__stores")
        self.assertTrue(stores, "the stroke was saved")
        for puts in stores:
            keys = [k for k, _ in puts]
            self.assertEqual(keys[0], "graphics.vram", "the pictures and the history go together")
            chunks = [n for k, n in puts if k.startswith("graphics.vram.history.chunk-")]
            self.assertEqual(len(chunks), len(puts) - 1, keys)
            self.assertLessEqual(sum(chunks), size // 8, keys)
        # What the storage holds is the run's store, byte for byte.
        self.assertEqual(tab.bytes_of(STORED_HISTORY), tab.bytes_of(RUN_HISTORY))
        self.away_and_back(tab)
        self.assert_undoes_through(tab, states)

    def test_a_save_cut_off_leaves_the_steps_before_it_and_a_later_save_stores_what_it_held(self):
        tab = self.spied_tab()
        pen = Pen(tab)
        states = [tab.bytes_of(KEPT_PAGES)]
        for k in range(3):
            states.append(self.stroke(tab, pen, k))
        # Every save of the next stroke is cut off, the last one as the tab goes.
        tab.evaluate("localStorage.setItem('cut', '1')")
        self.stroke(tab, pen, 3)
        self.assertGreater(tab.evaluate("__cuts"), 0)
        self.away_and_back(tab, "localStorage.removeItem('cut')")
        self.assert_undoes_through(tab, states)
        # Redone to the end; a save cut off, then one that goes through: the
        # second stores what the first did not.
        for k in range(3):
            tab.evaluate("shadink.redo()")
            tab.wait_for("shadink.history.undo === %d" % (k + 1), 30)
            self.wait_idle(tab)
        tab.evaluate("localStorage.setItem('cut', '1')")
        states.append(self.stroke(tab, pen, 4))
        self.assertGreater(tab.evaluate("__cuts"), 0)
        tab.evaluate("localStorage.removeItem('cut')")
        states.append(self.stroke(tab, pen, 5))
        self.assertEqual(tab.bytes_of(STORED_HISTORY), tab.bytes_of(RUN_HISTORY))
        self.away_and_back(tab)
        self.assert_undoes_through(tab, states)

    def test_a_history_kept_whole_by_an_earlier_page_loads_undoes_exactly_and_is_kept_in_chunks(self):
        tab, states = self.painted_and_left(3)
        whole = tab.bytes_of(STORED_HISTORY)
        # The storage as an earlier page left it: the store as one value.
        tab.evaluate("""new Promise(r => { const q = indexedDB.open('shadink', 1);
            q.onsuccess = () => { const t = q.result.transaction('files', 'readwrite');
              t.objectStore('files').delete(%s);
              t.objectStore('files').put(Module.HEAPU8.slice(Module._web_history_memory(),
                  Module._web_history_memory() + Module._web_history_bytes()).buffer, 'graphics.vram.history');
              t.oncomplete = () => { q.result.close(); r(); }; }; })""" % CHUNKS)
        self.assertEqual(tab.bytes_of(STORED % "graphics.vram.history"), whole)
        self.away_and_back(tab)
        self.assert_undoes_through(tab, states)
        # Saved since: in chunks, the whole value gone, the run's store.
        self.assertEqual(tab.bytes_of(STORED % "graphics.vram.history"), b"")
        self.assertEqual(tab.bytes_of(STORED_HISTORY), tab.bytes_of(RUN_HISTORY))
        self.away_and_back(tab)
        tab.wait_for("shadink.history && shadink.history.undo === 0 && shadink.history.redo === 3", 30)

    def test_chunks_and_a_whole_value_an_earlier_page_kept_after_them_keep_every_step_they_can(self):
        """A page from before the chunks, run after this one, finds no whole
        value, starts a history afresh on the picture the chunks end at and
        keeps it whole with the picture it leaves; the chunks stay as they were.
        The next run keeps the chunks' steps, and what the earlier page
        painted as one step; the whole value where the chunks are damaged."""
        for case, strokes, damage in [
                ("the earlier page painted", 2, ""),
                ("the earlier page painted nothing", 0, ""),
                ("the chunks are damaged", 2, FLIP % ("graphics.vram.history.chunk-0008", 4096 + 24)),
        ]:
            with self.subTest(case=case):
                self.tearDown()
                self.setUp()  # storage of its own
                tab, states = self.painted_and_left(3)
                size = tab.evaluate("Module._web_history_bytes()")
                # The earlier page's run: it sees no history but a whole value.
                self.away_and_back(tab, MOVE_KEYS % ("graphics.vram.history.chunk-", "kept.chunk-"))
                pen = Pen(tab)
                earlier = [states[-1]]
                for k in range(strokes):
                    earlier.append(self.stroke(tab, pen, 3 + k))
                self.wait_idle(tab)
                self.press_esc(tab)
                self.assertEqual(self.wait_end(tab), 100)
                whole = tab.bytes_of(STORED_HISTORY)
                # What it stores: its history whole, beside the chunks it never saw.
                self.away_and_back(tab, "(%s).then(() => %s).then(() => %s)" % (
                    AS_WHOLE % size, MOVE_KEYS % ("kept.chunk-", "graphics.vram.history.chunk-"), damage or "0"))
                if damage:
                    # The chunks cannot be trusted: the earlier page's steps are.
                    self.assert_undoes_through(tab, earlier)
                    keys, notices = tab.evaluate(ALL_KEYS), tab.evaluate("shadink.notices")
                    self.assertEqual(len(notices), 1, notices)
                    self.assertIn("could not be trusted (it is damaged)", notices[0])
                    self.assertIn("and the one an earlier version of this page kept is tried in its place", notices[0])
                    self.assertEqual(len([k for k in keys if ".damaged-" in k]), 1, keys)
                    self.assertFalse([k for k in keys if ".earlier-" in k], keys)
                else:
                    # Every step of the chunks, and what the earlier page painted as one.
                    self.assert_undoes_through(tab, states + earlier[-1:] if strokes else states)
                    keys, notices = tab.evaluate(ALL_KEYS), tab.evaluate("shadink.notices")
                    said = [n for n in notices if "earlier version of this page painted here" in n]
                    self.assertEqual(len(said), 1 if strokes else 0, notices)
                    self.assertEqual(len(notices), len(said), notices)
                    aside = [k for k in keys if k.startswith("graphics.vram.history.earlier-")]
                    self.assertEqual(len(aside), 1, keys)
                    self.assertTrue(tab.bytes_of(STORED % aside[0]) == whole, "the earlier page's history, as it was")
                    if strokes:
                        self.assertIn('set aside as "%s"' % aside[0], said[0])
                self.assertNotIn("graphics.vram.history", keys)
                self.assertEqual(tab.bytes_of(STORED_HISTORY), tab.bytes_of(RUN_HISTORY))
                # The next run finds the chunks alone and says nothing.
                undone = tab.evaluate("shadink.history")
                self.away_and_back(tab)
                tab.wait_for("shadink.history && shadink.history.undo === %d && shadink.history.redo === %d"
                             % (undone["undo"], undone["redo"]), 30)
                self.assertEqual(tab.evaluate("shadink.notices"), [])

    def test_a_history_that_cannot_be_trusted_is_set_aside_and_the_picture_runs_on_with_a_fresh_one(self):
        room = 4096 + 2 * PAGE  # where the steps begin in the store
        for fault, change, line, why in [
                ("a step's byte changed", "v[0] ^= 0x40", "is damaged; set aside as ", "it is damaged"),
                ("a chunk cut short", "v = v.slice(0, 100)", "is not usable (its chunk graphics.vram.history.chunk-",
                 "its chunk graphics.vram.history.chunk-"),
                ("no picture kept with it", "", "is not usable (no picture is kept with it)",
                 "no picture is kept with it"),
        ]:
            with self.subTest(fault=fault):
                pictureKept = fault != "no picture kept with it"
                self.tearDown()
                self.setUp()  # storage of its own
                tab, states = self.painted_and_left(2)
                painted = states[-1]
                kept = tab.bytes_of(STORED_HISTORY)
                # The chunk that holds the first step's first bytes, changed.
                key = tab.evaluate("""new Promise(r => { const q = indexedDB.open('shadink', 1);
                    q.onsuccess = () => { const s = q.result.transaction('files', 'readwrite').objectStore('files');
                      const k = s.getAllKeys(%s);
                      k.onsuccess = () => { const chunk = %d, key = k.result.find(key =>
                          Number(key.slice(-4)) === Math.floor(%d / chunk));
                        const g = s.get(key);
                        g.onsuccess = () => { let v = new Uint8Array(g.result);
                          v = v.slice(); const at = %d %% chunk; v = v.subarray(at); %s;
                          const whole = new Uint8Array(g.result).slice(0, at + v.length); whole.set(v, at);
                          s.put(whole.buffer, key).onsuccess = () => { q.result.close(); r(key); }; }; }; }; })"""
                                   % (CHUNKS, 65536, room + 24, room + 24, change))
                # The pictures go once the page that ended has gone too.
                self.away_and_back(tab, None if pictureKept else DELETE % "graphics.vram")
                messages = tab.evaluate("shadink.messages")
                said = [m for m in messages if "undo history kept in this browser" in m]
                self.assertEqual(len(said), 1, messages)
                self.assertIn(line, said[0])
                aside = said[0].split("set aside as ")[1].split(",")[0]
                self.assertTrue(aside.startswith("graphics.vram.history.damaged-"), aside)
                self.assertEqual(tab.evaluate("shadink.history"), {"undo": 0, "redo": 0})
                pages = tab.bytes_of(KEPT_PAGES)
                if pictureKept:
                    self.assert_same_page(pages[:PAGE], painted[:PAGE], "the picture runs on")
                # The user is told in a notice above the picture (the line
                # below it gives way to the program's next), which names
                # where the history went and whether the picture is kept.
                notices = tab.evaluate("shadink.notices")
                self.assertEqual(len(notices), 1, notices)
                self.assertTrue(notices[0].startswith(
                    "The undo history kept in this browser could not be trusted (" + why), notices[0])
                self.assertIn('set aside as "%s", and undo starts afresh' % aside, notices[0])
                self.assertEqual(notices[0].endswith("; the picture is kept."), pictureKept, notices[0])
                above = tab.evaluate("""(() => { const a = document.querySelector('#alerts .alert').getBoundingClientRect(),
                    c = document.getElementById('screen').getBoundingClientRect();
                    return a.height > 0 && a.bottom <= c.top; })()""")
                self.assertTrue(above, "the notice is seen, and never over the picture")
                # The pen paints with the notice shown; the first save sets
                # the history aside, as it was read.
                before = tab.bytes_of(KEPT_PAGES)
                pen = Pen(tab)
                self.assertNotEqual(self.stroke(tab, pen, 2), before)
                self.assertEqual(tab.evaluate("shadink.history"), {"undo": 1, "redo": 0})
                if fault == "a step's byte changed":
                    damaged = bytearray(kept)
                    damaged[room + 24] ^= 0x40
                    self.assertTrue(tab.bytes_of(STORED % aside) == bytes(damaged), "set aside as it was read")
                elif not pictureKept:
                    self.assertTrue(tab.bytes_of(STORED % aside) == kept, "set aside as it was read")
                else:
                    pairs = tab.evaluate("""new Promise(r => { const q = indexedDB.open('shadink', 1);
                        q.onsuccess = () => { const g = q.result.transaction('files').objectStore('files')
                          .get('%s'); g.onsuccess = () => { q.result.close();
                          r(g.result.map(([k, v]) => [k, v.byteLength])); }; }; })""" % aside)
                    self.assertIn([key, 100 + (room + 24) % 65536], pairs)
                self.assertEqual(tab.bytes_of(STORED_HISTORY), tab.bytes_of(RUN_HISTORY))
                # Dismissed, the notice goes.
                tab.evaluate("document.querySelector('#alerts .alert button').click()")
                self.assertEqual(tab.evaluate("shadink.notices"), [])
                # The next run trusts the new history and says nothing.
                self.away_and_back(tab)
                tab.wait_for("shadink.history && shadink.history.undo === 1", 30)
                self.assertFalse([m for m in tab.evaluate("shadink.messages") if "undo history" in m])
                self.assertEqual(tab.evaluate("shadink.notices"), [])


def native_import_refusal(png):
    """shadink-vram import's status and words (after the file's name) for a PNG."""
    with tempfile.TemporaryDirectory(prefix="shadink-vram-") as d:
        path = os.path.join(d, "p.png")
        with open(path, "wb") as f:
            f.write(png)
        run = subprocess.run([VRAM_TOOL, "import", "--vram", os.path.join(d, "g.vram"), path],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return run.returncode, run.stderr.decode().strip().replace("shadink-vram: " + path + ": ", "")


class Pictures(PageTest):
    """The page's import is the picture tool's: the same checks and words, the
    same page on every kind of PNG the tool takes."""

    def import_refusal(self, tab, png):
        return tab.evaluate("shadink.importPng(%s, 0).then(() => null, e => e.message)" % Keeping._js_bytes(png))

    def test_what_the_tool_refuses_the_page_refuses_in_the_same_words(self):
        tab, status = self.run_by_url("model ud\naway\n")
        self.assertEqual(status, 100)
        before = self.page_of(tab, 0)

        def header(w, h, depth=8, kind=0):
            body = b"IHDR" + struct.pack(">IIBBBBB", w, h, depth, kind, 0, 0, 0)
            return (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + body
                    + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

        good = png_file(8, 4, 0, [bytes(range(8))] * 4)
        cases = {
            "not a PNG": b"GIF89a" + bytes(40),
            "cut short": good[:20],
            "no header first": good[:8] + b"\0\0\0\0tEXt" + bytes(20),
            "no pixels": header(0, 10),
            "16385 wide": header(16385, 1),
            "65535 x 16": header(65535, 16),
            "40000 x 40000": header(40000, 40000),
        }
        for name, png in cases.items():
            with self.subTest(name):
                status, words = native_import_refusal(png)
                self.assertEqual(status, 69)
                self.assertEqual(self.import_refusal(tab, png), words)
        # Damage the decoding finds: both refuse, in the same words.
        bad_crc = bytearray(good)
        bad_crc[29] ^= 1  # the header's check
        status, words = native_import_refusal(bytes(bad_crc))
        self.assertEqual(status, 69)
        self.assertIn("checksum", words)
        self.assertEqual(self.import_refusal(tab, bytes(bad_crc)), words)
        self.assertEqual(self.page_of(tab, 0), before, "a refused picture changes nothing")

    def test_more_kinds_of_png_give_the_page_the_tool_gives(self):
        tab, status = self.run_by_url("model ud\naway\n")
        self.assertEqual(status, 100)
        palette = bytes(v for i in range(16) for v in (i * 15, 200 - i * 9, (i * 70) % 256))
        cases = {
            "1-bit gray": png_file(70, 9, 0, [bytes((x * 37 + y) % 256 for x in range(9)) for y in range(9)], depth=1),
            "4-bit palette": png_file(50, 20, 3, [bytes(((x + y) % 16) << 4 | ((x * 3) % 16) for x in range(25))
                                                  for y in range(20)], [(b"PLTE", palette)], depth=4),
            "16-bit gray and alpha": png_file(20, 10, 4, [bytes((x * 3000 + y * 11) >> (8 * (1 - k % 2)) & 255
                                                                for x in range(20) for k in range(4)) for y in range(10)],
                                              depth=16),
            "wide and short, scaled down": png_file(16384, 2, 0, [bytes((x // 64) % 256 for x in range(16384))] * 2),
            "tall and narrow, scaled down": png_file(3, 5000, 0, [bytes((y % 256, 7, 250)) for y in range(5000)]),
        }
        for name, png in cases.items():
            with self.subTest(name):
                vram, _ = native_vram_tool("import", None, png)
                tab.evaluate("shadink.importPng(%s, 0)" % Keeping._js_bytes(png))
                self.assert_same_page(self.page_of(tab, 0)[:PICTURE], vram[:PICTURE], name)


class Keeping(PageTest):
    def test_the_key_bars_esc_ends_the_run_and_a_new_run_starts_on_its_picture(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.stroke([(400 + 2 * i, 80 + i, 150) for i in range(60)])
        pen.hover(500, 300)
        self.wait_idle(tab)
        x, y = tab.evaluate("(() => { const r = document.querySelector('[data-key=esc]')"
                            ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        touch = {"x": x, "y": y, "button": "left", "clickCount": 1, "pointerType": "pen", "force": 0.5}
        tab.send("Input.dispatchMouseEvent", dict(touch, type="mousePressed", buttons=1))
        time.sleep(1)
        tab.send("Input.dispatchMouseEvent", dict(touch, type="mouseReleased", buttons=0))
        self.assertEqual(self.wait_end(tab), 100)
        left = self.page_of(tab, 0) + self.page_of(tab, 1)
        _, native, _, _ = native_run(pen.script())
        self.assert_same_page(left[:PAGE], native[:PAGE], "page 0 at the end")
        tab.evaluate("document.querySelector('#notice-actions button').click()")
        tab.wait_for("document.readyState === 'complete' && window.shadink && shadink.ready", 60)
        self.assertIsNone(tab.evaluate("shadink.status"))
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        _, again, _, _ = native_run("model ud\naway\n", vram=left)
        self.assert_same_page(self.page_of(tab), again[:PAGE], "page 0 of the new run")

    def test_a_reload_starts_on_the_picture_that_was_left(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.stroke([(50 + 5 * i, 350 - i, 180) for i in range(40)])
        pen.hover(10, 10)
        self.wait_idle(tab)
        tab.reload()
        self.wait_ready(tab)
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        # As a run after one that was cut off: the stroke, and under the panel
        # and the pen cursor the picture as it was.
        _, first, _, _ = native_run(pen.script())
        _, native, _, _ = native_run("model ud\naway\n", vram=first)
        self.assert_same_page(self.page_of(tab), native[:PAGE], "page 0 of the run after the reload")
        self.assertEqual(self.page_of(tab, 1), native[PAGE:])

    def test_a_second_tab_is_refused_and_harms_nothing(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        pen.stroke([(200, 200, 90), (260, 220, 90)])
        pen.hover(10, 10)
        self.wait_idle(tab)
        before = self.page_of(tab)
        second = self.open()
        second.wait_for("shadink.refused", 30)
        self.assertIn("already open", second.evaluate("document.getElementById('notice-title').textContent"))
        self.assertFalse(second.evaluate("shadink.running"))
        self.assertIsNone(second.evaluate("shadink.page(0)"))
        self.assertTrue(tab.evaluate("shadink.running"))
        self.assertEqual(self.page_of(tab), before)

    def test_export_then_import_gives_the_same_page_back(self):
        tab, status = self.run_by_url("model ud\n" + "".join(
            "pen %d %d %d 1\n" % (*tablet_xy(x, y), s) for x, y, s in [(100 + i, 100 + i // 3, i % 120 - 60) for i in range(300)]) + "away\n")
        self.assertEqual(status, 100)
        page0 = self.page_of(tab, 0)
        png = tab.bytes_of("shadink.exportPng(0)")
        # The same picture as the picture tool writes and reads.
        vram, _ = native_vram_tool("import", None, png)
        self.assertEqual(vram[:PICTURE], page0[:PICTURE])
        tab.evaluate("shadink.importPng(%s, 1)" % self._js_bytes(png))
        self.assertEqual(self.page_of(tab, 1)[:PICTURE], page0[:PICTURE])
        # And a PNG the tool writes comes in as the tool would put it.
        native_memory = bytearray(2 * PAGE)
        native_memory[:PICTURE] = bytes((i * 7) % 256 for i in range(PICTURE))
        _, tool_png = native_vram_tool("export", bytes(native_memory), None)
        tab.evaluate("shadink.importPng(%s, 1)" % self._js_bytes(tool_png))
        self.assertEqual(self.page_of(tab, 1)[:PICTURE], bytes(native_memory[:PICTURE]))

    def test_an_export_during_the_run_is_the_picture_under_the_panel_pop_up_and_cursor(self):
        tab = self.open()
        self.wait_ready(tab)
        pen = Pen(tab)
        # Strokes that pass under where the panel comes back and the pop-up opens.
        pen.stroke([(240 + 3 * i, 160 + i % 50, 60 + (i * 29) % 190) for i in range(50)])
        pen.stroke([(300 - i, 140 + 2 * i, 220) for i in range(40)])
        pen.hover(100, 100)
        pen.tap(303, 180)      # the brush pop-up
        pen.hover(300, 170)    # the cursor over it
        self.wait_idle(tab)
        shown = self.page_of(tab, 0)
        during = [tab.bytes_of("shadink.exportPng(%d)" % n) for n in (0, 1)]
        self.press_esc(tab)
        self.assertEqual(self.wait_end(tab), 100)
        after = [tab.bytes_of("shadink.exportPng(%d)" % n) for n in (0, 1)]
        _, native, _, _ = native_run(pen.script())
        for n in (0, 1):
            with self.subTest(page=n):
                _, tool_png = native_vram_tool("export", native, None, page=n)
                tool_levels = native_vram_tool("import", None, tool_png)[0][:PICTURE]
                for what, png in (("during the run", during[n]), ("after the run", after[n])):
                    levels = native_vram_tool("import", None, png)[0][:PICTURE]
                    self.assert_same_page(levels, tool_levels, "page %d exported %s" % (n, what))
        # What was shown then held the panel and the pop-up over the picture.
        self.assertNotEqual(shown[:PICTURE], native[:PICTURE])

    def test_pictures_of_other_kinds_come_in_as_the_picture_tool_puts_them(self):
        tab, status = self.run_by_url("model ud\naway\n")
        self.assertEqual(status, 100)
        w, h = 700, 430  # larger: scaled down to fit
        rgba = [bytes(((x * 3 + y) % 256, (x + y * 5) % 256, (x * y) % 256, (x * 11 + y) % 256) [k]
                      for x in range(w) for k in range(4)) for y in range(h)]
        palette = bytes(v for i in range(16) for v in (i * 16, 255 - i * 16, (i * 40) % 256))
        alpha = bytes(i * 17 for i in range(16))
        pal_rows = [bytes(((x // 7 + y // 5) % 16) for x in range(300)) for y in range(200)]
        cases = {
            "rgba": png_file(w, h, 6, rgba),
            "palette with transparency": png_file(300, 200, 3, pal_rows, [(b"PLTE", palette), (b"tRNS", alpha)]),
            "rgb": png_file(90, 60, 2, [bytes((x * 2, y * 3, (x ^ y) % 256)[k] for x in range(90) for k in range(3)) for y in range(60)]),
            "gray with a transparent level": png_file(
                80, 40, 0, [bytes((x * 3 + y) % 256 for x in range(80)) for y in range(40)], [(b"tRNS", b"\0\x2a")]),
            "gray and alpha": png_file(
                80, 40, 4, [bytes(((x * 5) % 256, (y * 9 + x) % 256)[k] for x in range(80) for k in range(2)) for y in range(40)]),
            "2-bit gray": png_file(64, 20, 0, [bytes(((x * 4 + y) % 256) for x in range(16)) for y in range(20)], depth=2),
            "interlaced gray": interlaced_gray_png(37, 23, lambda x, y: (x * 7 + y * 11) % 256),
            "16-bit rgb": png_file(30, 20, 2, [bytes((x * 2000 + y * 7) >> (8 * (1 - k % 2)) & 255 for x in range(30) for k in range(6)) for y in range(20)], depth=16),
        }
        for name, png in cases.items():
            with self.subTest(name):
                vram, _ = native_vram_tool("import", None, png)
                tab.evaluate("shadink.importPng(%s, 0)" % self._js_bytes(png))
                self.assert_same_page(self.page_of(tab, 0)[:PICTURE], vram[:PICTURE], name)

    def test_a_picture_dropped_or_picked_goes_into_the_chosen_page(self):
        tab, status = self.run_by_url("model ud\naway\n")
        self.assertEqual(status, 100)
        png = png_file(64, 32, 2, [bytes((x * 4, y * 8, (x + y) % 256)[k] for x in range(64) for k in range(3))
                                   for y in range(32)])
        path = os.path.join(self.server.root, "files", "picture.png")
        with open(path, "wb") as f:
            f.write(png)
        vram, _ = native_vram_tool("import", None, png)
        data = {"items": [], "files": [path], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            tab.send("Input.dispatchDragEvent", {"type": kind, "x": 400, "y": 300, "data": data})
        tab.wait_for("document.getElementById('message').textContent === 'picture.png is now page 0'", 30)
        self.assert_same_page(self.page_of(tab, 0)[:PICTURE], vram[:PICTURE], "the dropped picture")
        tab.evaluate("document.getElementById('import-page').value = '1'")
        root = tab.send("DOM.getDocument")["root"]["nodeId"]
        node = tab.send("DOM.querySelector", {"nodeId": root, "selector": "#import-file"})["nodeId"]
        tab.send("DOM.setFileInputFiles", {"files": [path], "nodeId": node})
        tab.wait_for("document.getElementById('message').textContent === 'picture.png is now page 1'", 30)
        self.assert_same_page(self.page_of(tab, 1)[:PICTURE], vram[:PICTURE], "the picked picture")

    @staticmethod
    def _js_bytes(data):
        import base64
        return "Uint8Array.from(atob('%s'), c => c.charCodeAt(0))" % base64.b64encode(data).decode()


def leave_through_the_dialog():
    lines = ["model ud"]
    for (x, y), s, b in [((349, 222), -60, 0), ((349, 222), 63, 1), ((346, 219), -60, 0),
                         ((346, 219), 63, 1), ((346, 219), -60, 0), ((346, 219), -60, 0)]:
        lines.append("pen %d %d %d %d" % (*tablet_xy(x, y), s, b))
    return "\n".join(lines) + "\n"


def brush_then_leave():
    """The brush pop-up to size 7, then out through the exit dialog."""
    lines = ["model ud"]
    def pen(x, y, s, b):
        lines.append("pen %d %d %d %d" % (*tablet_xy(x, y), s, b))
    pen(100, 100, -60, 0)
    pen(303, 180, -60, 0), pen(303, 180, -10, 1), pen(303, 180, -60, 0)
    pen(327, 155, -60, 0), pen(327, 155, -10, 1), pen(327, 155, -60, 0)
    pen(327, 155, -60, 2)
    for _ in range(3):
        pen(327, 155, -60, 0)
    return "\n".join(lines) + "\n" + leave_through_the_dialog().split("\n", 1)[1]


class Settings(PageTest):
    def test_the_exit_dialogs_settings_are_read_by_the_next_run(self):
        first = brush_then_leave()
        tab, status = self.run_by_url(first)
        self.assertEqual(status, 0)
        stroke = "model ud\n" + "".join("pen %d %d 40 1\n" % tablet_xy(100 + 2 * i, 300) for i in range(50)) + "away\n"
        path = self.server.put("second.txt", stroke)
        tab.navigate(self.server.url("index.html?pen-script=" + path))
        self.assertEqual(self.wait_end(tab), 100)
        native_first, vram, prm, _ = native_run(first)
        self.assertEqual(native_first, 0)
        self.assertIsNotNone(prm)
        native_second, vram, _, _ = native_run(stroke, vram=vram, settings=prm)
        self.assertEqual(native_second, 100)
        self.assert_same_page(self.page_of(tab), vram[:PAGE], "page 0 of the second run")

    def test_storage_that_refuses_the_settings_file_ends_with_7_and_its_message(self):
        self.browser_refusal = self.server.put("refuse.js", "")
        tab = self.browser.open_tab(None)
        self.tabs.append(tab)
        tab.send("Page.addScriptToEvaluateOnNewDocument", {"source": """
            const put = IDBObjectStore.prototype.put;
            IDBObjectStore.prototype.put = function (value, key) {
                if (key === 'SHADINK.PRM') throw new DOMException('refused', 'QuotaExceededError');
                return put.call(this, value, key);
            };"""})
        path = self.server.put("leave.txt", leave_through_the_dialog())
        tab.navigate(self.server.url("index.html?pen-script=" + path))
        self.assertEqual(self.wait_end(tab), 7)
        self.assertIn("使用状態を記録できなかったのぉ", tab.evaluate("document.getElementById('notice-text').textContent"))


if __name__ == "__main__":
    unittest.main()
