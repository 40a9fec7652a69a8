"""Headless Chromium driven over the DevTools protocol on a pipe (fds 3 and 4,
NUL-terminated JSON), and a static server for the built page: no package
beyond Python's own library, and no browser but the installed one."""

import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

CHROMIUM = os.environ.get("SHADINK_CHROMIUM", "/usr/bin/chromium")


class ProtocolError(Exception):
    pass


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="shadink-chromium-")
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        args = [
            CHROMIUM,
            "--headless",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-extensions",
            "--disable-dev-shm-usage",
            "--disable-background-timer-throttling",
            "--disable-renderer-backgrounding",
            "--disable-backgrounding-occluded-windows",
            "--remote-debugging-pipe",
            "--user-data-dir=" + self.profile,
            "--window-size=1280,900",
            "about:blank",
        ]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        # The browser reads commands on fd 3 and answers on fd 4.
        def give_fds():
            reading = os.dup(to_browser_r)
            writing = os.dup(from_browser_w)
            os.dup2(reading, 3)
            os.dup2(writing, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.process = subprocess.Popen(
            args,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            preexec_fn=give_fds,
            pass_fds=(3, 4),
        )
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.out = os.fdopen(to_browser_w, "wb", buffering=0)
        self.inp = os.fdopen(from_browser_r, "rb", buffering=0)
        self.next_id = 0
        self.lock = threading.Lock()
        self.replies = {}
        self.events = []
        self.cond = threading.Condition(self.lock)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        buffer = b""
        while True:
            try:
                data = self.inp.read(65536)
            except OSError:
                data = b""
            if not data:
                with self.cond:
                    self.replies[None] = "closed"
                    self.cond.notify_all()
                return
            buffer += data
            while b"\0" in buffer:
                message, buffer = buffer.split(b"\0", 1)
                item = json.loads(message)
                with self.cond:
                    if "id" in item:
                        self.replies[item["id"]] = item
                    else:
                        self.events.append(item)
                    self.cond.notify_all()

    def send(self, method, params=None, session=None, timeout=60):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.out.write(json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self.cond:
            while ident not in self.replies:
                if None in self.replies:
                    raise ProtocolError("the browser went away during " + method)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise ProtocolError("no answer to " + method)
                self.cond.wait(left)
            reply = self.replies.pop(ident)
        if "error" in reply:
            raise ProtocolError(method + ": " + reply["error"].get("message", str(reply["error"])))
        return reply.get("result", {})

    def open_tab(self, url):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tab = Tab(self, target, session)
        tab.send("Page.enable")
        tab.send("Runtime.enable")
        if url:
            tab.navigate(url)
        return tab

    def close(self):
        try:
            self.send("Browser.close", timeout=10)
        except ProtocolError:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.out.close()
        self.reader.join(timeout=10)
        self.inp.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Tab:
    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session

    def send(self, method, params=None, timeout=60):
        return self.browser.send(method, params, self.session, timeout)

    def navigate(self, url):
        self.send("Page.navigate", {"url": url})
        self.wait_for("document.readyState === 'complete' && !!window.shadink")

    def reload(self, ignore_cache=True):
        """ignore_cache=False: as a user reloads, through the page's worker."""
        self.evaluate("window.__old_page = true")
        self.send("Page.reload", {"ignoreCache": ignore_cache})
        self.wait_for("!window.__old_page && document.readyState === 'complete' && !!window.shadink")

    def evaluate(self, expression, timeout=60):
        result = self.send(
            "Runtime.evaluate",
            {"expression": expression, "awaitPromise": True, "returnByValue": True},
            timeout,
        )
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise ProtocolError("page: " + str(text))
        return result["result"].get("value")

    def wait_for(self, condition, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self.evaluate("!!(" + condition + ")"):
                    return
            except ProtocolError:
                pass
            if time.monotonic() > deadline:
                raise ProtocolError("timed out waiting for " + condition)
            time.sleep(0.02)

    def bytes_of(self, expression):
        """A Uint8Array the page makes, as bytes."""
        text = self.evaluate(
            "(async () => { const b = await (" + expression + "); let s = '';"
            " for (let i = 0; i < b.length; i += 8192)"
            " s += String.fromCharCode.apply(null, b.subarray(i, i + 8192));"
            " return btoa(s); })()"
        )
        import base64

        return base64.b64decode(text)

    def close(self):
        self.browser.send("Target.closeTarget", {"targetId": self.target})


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server:
    """The built site and a folder of test files beside it (/files/...),
    at the root or under a path ("some/path/")."""

    def __init__(self, site, under=""):
        self.root = tempfile.mkdtemp(prefix="shadink-site-")
        self.under = under
        self.folder = os.path.join(self.root, under)
        shutil.copytree(site, self.folder, dirs_exist_ok=True)
        os.makedirs(os.path.join(self.folder, "files"), exist_ok=True)
        handler = functools.partial(Quiet, directory=self.root)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s%s" % (self.port, self.under, path)

    def put(self, name, text):
        with open(os.path.join(self.folder, "files", name), "w") as f:
            f.write(text)
        return "files/" + name

    def stop(self):
        """The server goes away (its port answers no more); its files stay."""
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)
