#!/usr/bin/env python3
"""Drives a real velmora window under a private Xvfb display against a real velmora-service.

The program under test is velmora-e2e: the ordinary program with its primary address on a
loopback port where nothing listens and its fallback address on the port where this driver
listens. The driver's listener records every request target (the service's own log leaves the
query out) and forwards the request to the service, or holds it unanswered on demand.

    velmora_e2e.py --velmora BIN --service BIN --sign BIN --key FILE --public-key HEX
                   --fallback-port P --out DIR SCENARIO

Every wait is bounded; a failure ends the run with exit code 1 and one line saying what went
wrong. Screenshots and logs stay in DIR.
"""

import argparse
import ctypes
import fcntl
import glob
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

CAPTION_IDLE = "Velmora V1.0"
CAPTION_SEARCHING = "正在搜索商品，请稍后......"
CAPTION_UPDATING = "正在更新软件。。。"
PUBLISHER_ID = "mm_10011550_0_0"
# A brand name from the generated catalogue, on several pages of results. Latin letters:
# xdotool types characters outside the keyboard map by remapping a key on the fly, and under
# Xvfb the window sometimes reads such keys before the new map, losing them.
KEYWORD = "GXG"

# Places in the window, from its top-left corner: a 1-pixel border and the 30-pixel caption
# bar, then the client area; the form's panel starts 2 pixels further down.
CLIENT_TOP = 31
PANEL_TOP = CLIENT_TOP + 2
COLLAPSED_CLIENT_HEIGHT = 68
SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 900


class Failure(Exception):
    pass


class Skipped(Exception):
    """The scenario cannot run on this machine; the reason says why."""


# What ctest reads as a skipped test (SKIP_RETURN_CODE).
SKIP_EXIT_CODE = 77


def tied(command):
    """The command, set to get SIGTERM when this driver ends, however it ends (a runner's
    SIGKILL included), so that nothing a run started outlives it."""
    return ["setpriv", "--pdeathsig", "TERM", *command] if shutil.which("setpriv") else command


def log(message):
    print(f"[e2e {time.strftime('%H:%M:%S')}] {message}", flush=True)


def wait_for(what, predicate, timeout, interval=0.1):
    """Polls predicate until it returns something true; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


class RecordingProxy:
    """A loopback HTTP listener in front of the service.

    Each request is recorded (path and decoded query) before it is forwarded; the service
    closes every connection after its reply, so piping until it closes carries one exchange.
    Requests whose path ends with a name in `hold` are recorded and never answered.
    """

    def __init__(self, port, backend_port):
        self.backend_port = backend_port
        self.hold = set()
        self.requests = []
        self.lock = threading.Lock()
        self.held = []
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.listener.bind(("127.0.0.1", port))
        except OSError as error:
            raise Failure(f"cannot listen on 127.0.0.1:{port} ({error}); is another run still going?")
        self.listener.listen(64)
        self.stopping = False
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self.stopping = True
        self.listener.close()
        for connection in self.held:
            connection.close()

    def snapshot(self):
        with self.lock:
            return list(self.requests)

    def paths(self):
        return [path for path, _ in self.snapshot()]

    def _accept(self):
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        client.settimeout(30)
        try:
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = client.recv(65536)
                if not chunk:
                    client.close()
                    return
                data += chunk
                if len(data) > 1 << 20:
                    client.close()
                    return
            request_line = data.split(b"\r\n", 1)[0].decode("utf-8", "replace")
            parts = request_line.split(" ")
            target = parts[1] if len(parts) > 1 else ""
            path, _, query = target.partition("?")
            params = urllib.parse.parse_qs(query, keep_blank_values=True)
            with self.lock:
                self.requests.append((path, params))
            if any(path.endswith(name) for name in self.hold):
                self.held.append(client)
                return
            backend = socket.create_connection(("127.0.0.1", self.backend_port), timeout=30)
            backend.sendall(data)
            while True:
                chunk = backend.recv(65536)
                if not chunk:
                    break
                client.sendall(chunk)
            backend.close()
            client.close()
        except OSError:
            client.close()


class Session:
    """Xvfb, the service, the recording listener and the program, torn down in reverse."""

    def __init__(self, args, out_dir):
        self.args = args
        self.out = out_dir
        self.processes = []
        self.proxy = None
        self.app = None
        self.window = None
        self.env = dict(os.environ)
        self.runtime_dir = None  # the Wayland compositor's XDG_RUNTIME_DIR, when one runs
        self.x_display = None  # Xvfb's display, kept when the program itself leaves it

    # -- set-up -----------------------------------------------------------------------------

    def start_display(self):
        read_fd, write_fd = os.pipe()
        # -displayfd lets Xvfb pick a display number nobody uses and tell it once it is ready.
        xvfb = subprocess.Popen(
            tied(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
                  "-nolisten", "tcp", "-noreset"]),
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.out, "xvfb.log"), "wb"), start_new_session=True)
        os.close(write_fd)
        self.processes.append(xvfb)
        text = b""
        deadline = time.monotonic() + 20
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or xvfb.poll() is not None:
                raise Failure("Xvfb did not start (see xvfb.log)")
            ready, _, _ = select.select([read_fd], [], [], remaining)
            if ready:
                chunk = os.read(read_fd, 64)
                if not chunk:
                    raise Failure("Xvfb closed its display pipe without a display number")
                text += chunk
        os.close(read_fd)
        self.x_display = ":" + text.decode().strip()
        self.env["DISPLAY"] = self.x_display
        # The test runner selects the offscreen platform for the other Qt tests; this one
        # needs the real window.
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--no-sandbox --disable-gpu"
        tmp = os.path.join(self.out, "tmp")
        os.makedirs(tmp, exist_ok=True)
        self.env["TMPDIR"] = tmp
        log(f"Xvfb on display {self.env['DISPLAY']}")

    def start_weston(self, backend):
        """Starts a Weston of its own on a socket in a private runtime folder; the program is
        then started as a Wayland client of it, with no X display.

        backend "headless": no output to look at and no seat, so nothing can give it input.
        backend "x11": its output is a window on this session's Xvfb, and the pointer and
        keyboard of that display are its seat, so xdotool's input reaches the program through
        the compositor, as a user's would.
        """
        weston = shutil.which("weston")
        if weston is None:
            raise Skipped("weston is not installed (scripts/install-deps installs weston and qt6-wayland)")
        # mkdtemp makes it 0700, as a Wayland runtime folder must be.
        self.runtime_dir = tempfile.mkdtemp(prefix="velmora-wl-")
        config = os.path.join(self.runtime_dir, "weston.ini")
        with open(config, "w") as ini:
            # A black desktop without a panel: everything not black on the output is the window.
            # Nor the on-screen keyboard weston otherwise shows when a text field takes the focus
            # (an empty path starts no input method): it would be measured as part of the window.
            ini.write("[core]\nidle-time=0\n[shell]\nbackground-color=0xff000000\npanel-position=none\n"
                      "[input-method]\npath=\n")
        socket_name = "velmora-e2e"
        weston_log = os.path.join(self.out, "weston.log")
        command = [weston, f"--socket={socket_name}", f"--config={config}", f"--log={weston_log}"]
        env = dict(self.env)
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        if backend == "headless":
            command += ["--backend=headless-backend.so"]
            env.pop("DISPLAY", None)
        else:
            command += ["--backend=x11-backend.so", "--use-pixman", f"--width={SCREEN_WIDTH}",
                        f"--height={SCREEN_HEIGHT}"]
        compositor = subprocess.Popen(tied(command), env=env, stdout=subprocess.DEVNULL,
                                      stderr=open(os.path.join(self.out, "weston.stderr"), "wb"),
                                      start_new_session=True)
        self.processes.append(compositor)
        socket_path = os.path.join(self.runtime_dir, socket_name)

        def listening():
            if compositor.poll() is not None:
                raise Skipped(f"weston ended at start with code {compositor.returncode}: {tail(weston_log)}")
            return os.path.exists(socket_path)

        try:
            wait_for("weston's socket", listening, 20)
        except Failure as failure:
            raise Skipped(f"weston did not start: {failure}")
        # The program talks to the compositor only.
        self.env.pop("DISPLAY", None)
        self.env.update({"XDG_RUNTIME_DIR": self.runtime_dir, "WAYLAND_DISPLAY": socket_name,
                         "QT_QPA_PLATFORM": "wayland", "QTWEBENGINE_CHROMIUM_FLAGS": "--no-sandbox --disable-gpu"})
        tmp = os.path.join(self.out, "tmp")
        os.makedirs(tmp, exist_ok=True)
        self.env["TMPDIR"] = tmp
        log(f"weston ({backend}) on {socket_path}")

    def start_service(self, db, hold=()):
        backend_port = free_port()
        service = subprocess.Popen(
            tied([self.args.service, "serve", "--db", db, "--listen", f"127.0.0.1:{backend_port}",
                  "--public-url", f"http://127.0.0.1:{self.args.fallback_port}/"]),
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.out, "service.log"), "wb"),
            start_new_session=True)
        self.processes.append(service)

        def answers():
            if service.poll() is not None:
                raise Failure("velmora-service ended at start (see service.log)")
            try:
                with socket.create_connection(("127.0.0.1", backend_port), timeout=1) as probe:
                    probe.sendall(b"GET /taobao/I/count.html HTTP/1.0\r\n\r\n")
                    # It answers 503 until its catalogue index is loaded.
                    status_line = probe.recv(64).split(b"\r\n", 1)[0].split()
                    return len(status_line) >= 2 and status_line[1] == b"200"
            except OSError:
                return False

        wait_for("the service to answer", answers, 30)
        self.proxy = RecordingProxy(self.args.fallback_port, backend_port)
        self.proxy.hold.update(hold)

    def start_app(self, program=None, cwd=None):
        program = program or self.args.velmora
        self.app = subprocess.Popen(
            tied([program]), cwd=cwd or self.out, env=self.env,
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.out, "velmora.log"), "wb"),
            start_new_session=True)
        self.processes.append(self.app)
        log(f"started {program} (pid {self.app.pid})")

    def find_window(self, timeout=90):
        pattern = "^(" + "|".join(c.replace(".", r"\.") for c in (CAPTION_IDLE, CAPTION_UPDATING)) + ")$"

        def found():
            if self.app.poll() is not None:
                raise Failure(f"velmora ended early with code {self.app.returncode} (see velmora.log)")
            result = self.xdo("search", "--name", pattern, check=False)
            return result.split()[0] if result.strip() else None

        self.window = wait_for("the velmora window", found, timeout)
        return self.window

    # -- the user's hands ----------------------------------------------------------------------

    def xdo(self, *arguments, check=True):
        env = dict(self.env, DISPLAY=self.x_display) if self.x_display else self.env
        result = subprocess.run(["xdotool", *arguments], env=env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise Failure(f"xdotool {' '.join(arguments)} failed: {result.stderr.strip()}")
        return result.stdout

    def geometry(self):
        values = {}
        for line in self.xdo("getwindowgeometry", "--shell", self.window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values

    def click(self, x, y, button=1):
        g = self.geometry()
        self.xdo("mousemove", "--sync", str(g["X"] + x), str(g["Y"] + y))
        self.xdo("click", str(button))

    def caption(self):
        return self.xdo("getwindowname", self.window, check=False).strip()

    def screenshot(self, name):
        path = os.path.join(self.out, name + ".png")
        result = subprocess.run(["import", "-display", self.x_display, "-window", self.window, path],
                                capture_output=True, timeout=60)
        if result.returncode != 0:
            raise Failure(f"screenshot {name} failed: {result.stderr.decode(errors='replace').strip()}")
        return path

    # -- teardown -----------------------------------------------------------------------------

    def close(self):
        if self.proxy:
            self.proxy.close()
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    # Each started process leads its own group: the web engine's helpers go too.
                    os.killpg(process.pid, signal.SIGTERM)
                except OSError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(timeout=10)
        if self.runtime_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)


def tail(path, lines=3):
    try:
        with open(path, errors="replace") as text:
            return " | ".join(line.strip() for line in text.readlines()[-lines:])
    except OSError:
        return "(no log)"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def run(command, what, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{what} failed ({result.returncode}): {result.stderr.strip()}")
    return result


def make_catalogue(session, items=20000):
    db = os.path.join(session.out, "catalogue.db")
    run([session.args.service, "generate", "--items", str(items), "--seed", "7", "--db", db],
        "generating the catalogue")
    return db


def requests_of(session, name):
    return [params for path, params in session.proxy.snapshot() if path.endswith(name)]


def single(params, key):
    values = params.get(key, [])
    return values[0] if len(values) == 1 else None


# The result page inside the window: below the tab bar, left of the scroll bar's edge.
RESULT_AREA = "760x480+6+135"


def images_differ(a, b, region=None):
    """How many pixels differ between two screenshots, or between one region of them."""
    if region:
        a, b = f"{a}[{region}]", f"{b}[{region}]"
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True,
                            timeout=60)
    # compare exits 0 for equal images, 1 for different ones, 2 on trouble; it prints the
    # count of differing pixels on stderr.
    if result.returncode == 2:
        raise Failure(f"compare {a} {b}: {result.stderr.strip()}")
    count = float(result.stderr.split()[0]) if result.stderr.split() else 0.0
    return count


def settle_screen(session, name, timeout=30):
    """Takes screenshots one second apart until two in a row are identical; returns the last."""
    previous = session.screenshot(name)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(1)
        current = session.screenshot(name + "-next")
        if images_differ(previous, current) == 0:
            os.replace(current, previous)
            return previous
        os.replace(current, previous)
    raise Failure(f"the window never stopped changing ({name})")


# -- scenarios ----------------------------------------------------------------------------------


def scenario_startup(session):
    """Primary address refused, fallback up: check-in, categories, statistics page, in order."""
    session.start_display()
    session.start_service(make_catalogue(session, 2000))
    session.start_app()
    session.find_window()
    wait_for("the statistics page to be requested",
             lambda: any(p.endswith("/taobao/I/count.html") for p in session.proxy.paths()), 60)
    # Anything else the start-up would still send has had time to arrive.
    time.sleep(1)
    paths = session.proxy.paths()
    log(f"the fallback service received: {paths}")
    start_up = [p for p in paths if p.startswith("/taobao/")]
    expected = ["/taobao/I/ok_vm.php", "/taobao/tb_itemcats.php", "/taobao/I/count.html"]
    if start_up != expected:
        raise Failure(f"start-up requests at the fallback were {start_up}, expected {expected}")
    check_in = requests_of(session, "/taobao/I/ok_vm.php")[0]
    if single(check_in, "pid") != PUBLISHER_ID:
        raise Failure(f"the check-in carried pid {check_in.get('pid')}, expected {PUBLISHER_ID}")
    session.screenshot("started")
    if session.caption() != CAPTION_IDLE:
        raise Failure(f"caption after start-up is {session.caption()!r}")


def type_keyword(session):
    session.click(120, PANEL_TOP + 18)          # the keyword box
    # The click must have given the box the focus before the first key arrives; the window
    # is still busy with its start-up pages, so keys sent at once can be lost.
    time.sleep(1)
    session.xdo("type", "--delay", "100", KEYWORD)
    session.xdo("key", "Return")


def height_if(session, condition):
    """The window's height when it meets condition, else None."""
    height = session.geometry()["HEIGHT"]
    return height if condition(height) else None


def wait_search_done(session, what):
    wait_for(f"{what} to end (caption back to {CAPTION_IDLE!r})", lambda: session.caption() == CAPTION_IDLE, 60)


def scenario_search(session):
    """Keyword and Enter, the next page, a layout change and closing the tab."""
    session.start_display()
    session.start_service(make_catalogue(session, 10000))
    session.start_app()
    session.find_window()
    wait_for("the statistics page to be requested",
             lambda: any(p.endswith("/taobao/I/count.html") for p in session.proxy.paths()), 60)
    collapsed = session.geometry()["HEIGHT"]
    session.screenshot("1-collapsed")

    type_keyword(session)
    first = wait_for("the item search for page 1", lambda: requests_of(session, "/taobao/tbk_items.php"), 30)[0]
    if single(first, "keyword") != KEYWORD or single(first, "page_no") != "1":
        raise Failure(f"the first search asked for keyword {first.get('keyword')} page {first.get('page_no')}")
    wait_search_done(session, "the first search")
    expanded = wait_for("the window to expand", lambda: height_if(session, lambda h: h > collapsed), 20)
    log(f"window height collapsed {collapsed}, with results {expanded}")
    wait_for("the result pictures to be fetched", lambda: any(p.startswith("/pic/") for p in session.proxy.paths()), 60)
    page_one = settle_screen(session, "2-results")

    pictures_before = len([p for p in session.proxy.paths() if p.startswith("/pic/")])
    session.click(665, PANEL_TOP + 45)          # "下一页"
    wait_for("the item search for page 2", lambda: len(requests_of(session, "/taobao/tbk_items.php")) >= 2, 30)
    second = requests_of(session, "/taobao/tbk_items.php")[1]
    if single(second, "keyword") != KEYWORD or single(second, "page_no") != "2":
        raise Failure(f"the page turn asked for keyword {second.get('keyword')} page {second.get('page_no')}")
    wait_search_done(session, "the page turn")
    wait_for("the second page's pictures to be fetched",
             lambda: len([p for p in session.proxy.paths() if p.startswith("/pic/")]) > pictures_before, 60)
    page_two = settle_screen(session, "3-next-page")
    if images_differ(page_one, page_two, RESULT_AREA) == 0:
        raise Failure("the result page looks the same after the page turn")

    requests_before = len(session.proxy.paths())
    session.click(355, PANEL_TOP + 44)          # the layout picker
    time.sleep(0.5)
    session.xdo("key", "Down", "Return")
    changed = {}

    def layout_shown():
        path = session.screenshot("4-layout")
        changed["pixels"] = images_differ(page_two, path, RESULT_AREA)
        return changed["pixels"] > 0

    wait_for("the new layout to show", layout_shown, 30, interval=1)
    settle_screen(session, "4-layout")
    log(f"the layout change altered {changed['pixels']:.0f} pixels of the result page")
    searches_now = [p for p in session.proxy.paths()[requests_before:] if p.endswith("/tbk_items.php")]
    if searches_now:
        raise Failure(f"the layout change sent {len(searches_now)} item search(es)")

    # The tab strip's context menu, its one entry: close the active tab.
    session.click(40, CLIENT_TOP + 68 + 12, button=3)
    time.sleep(0.5)
    session.xdo("key", "Down", "Return")
    shrunk = wait_for("the window to collapse after closing the tab",
                      lambda: height_if(session, lambda h: h < expanded), 20)
    log(f"window height after closing the tab: {shrunk}")
    if shrunk != collapsed:
        raise Failure(f"after closing the only tab the window is {shrunk} high, expected {collapsed} as at start")
    session.screenshot("5-tab-closed")


def scenario_update(session):
    """A published, signed v1.1 replaces the running program."""
    session.start_display()
    db = make_catalogue(session, 2000)
    package = "velmora-e2e-1.1"
    staging = os.path.join(session.out, "package")
    os.makedirs(staging)
    folder = os.path.join(session.out, "installed")
    marker = os.path.join(folder, "new-version-ran")
    new_program = os.path.join(staging, package + ".bin")
    with open(new_program, "w") as script:
        # Stands in for the new version: it leaves a mark in the program's folder and ends. The
        # mark's place is written in, since a script started from its checked descriptor
        # sees /dev/fd/N as its own name.
        script.write(f"#!/bin/sh\necho \"$$\" > '{marker}'\n")
    os.chmod(new_program, 0o755)
    archive = os.path.join(session.out, package + ".zip")
    run(["zip", "-j", "-q", archive, new_program], "zipping the package")
    run([session.args.sign, "sign", "--key", session.args.key, "--product", "velmora", "--version", "v1.1",
         "--name", package, archive], "signing the package")
    run([session.args.service, "publish", "--version", "v1.1", "--package", package, "--file", archive,
         "--db", db, "--public-key", session.args.public_key], "publishing the package")
    session.start_service(db)

    os.makedirs(folder)
    old_program = os.path.join(folder, "velmora-e2e")
    shutil.copy2(session.args.velmora, old_program)
    # A file of the user's own under the replacement script's name, in the working folder.
    users_script = os.path.join(folder, "update.sh")
    with open(users_script, "w") as own:
        own.write("the user's own\n")
    session.start_app(program=old_program, cwd=folder)

    def new_version_ran():
        if os.path.exists(marker):
            return True
        if session.app.poll() is not None:
            raise Failure(f"velmora ended with code {session.app.returncode} before the new version ran")
        return False

    wait_for("the new version to run", new_version_ran, 90)
    log(f"the new version ran; the folder holds {sorted(os.listdir(folder))}")
    started = time.monotonic()
    try:
        session.app.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("the old program did not end within 30 s of starting the new version")
    log(f"the old program ended with code {session.app.returncode}")
    wait_for("the old program file to be deleted", lambda: not os.path.exists(old_program), 30)
    log(f"old program file gone {time.monotonic() - started:.1f} s after the new version ran")
    # The script lies in a folder of its own in the temporary folder, and removes both.
    wait_for("the replacement script to delete itself and its folder",
             lambda: not glob.glob(os.path.join(session.env["TMPDIR"], "velmora-update-*")), 10)
    if not os.path.exists(users_script):
        raise Failure("the user's own update.sh was deleted")
    with open(users_script) as own:
        if own.read() != "the user's own\n":
            raise Failure("the user's own update.sh was changed")
    if os.path.exists(os.path.join(session.env["TMPDIR"], package)):
        raise Failure("the downloaded package is still in the temporary folder")
    if not os.path.exists(os.path.join(folder, package + ".bin")):
        raise Failure("the new program file is not in the program's folder")
    downloads = [p for p in session.proxy.paths() if p == "/releases/" + package]
    if len(downloads) != 1:
        raise Failure(f"the package was downloaded {len(downloads)} times")
    check_ins = requests_of(session, "/taobao/I/ok_vm.php")
    if len(check_ins) != 1:
        raise Failure(f"the fallback service saw {len(check_ins)} check-ins")


def scenario_close_during_search(session):
    """The window is closed while the service holds the item search unanswered."""
    session.start_display()
    session.start_service(make_catalogue(session, 2000), hold={"/tbk_items.php"})
    session.start_app()
    session.find_window()
    wait_for("the statistics page to be requested",
             lambda: any(p.endswith("/taobao/I/count.html") for p in session.proxy.paths()), 60)
    type_keyword(session)
    wait_for("the item search to reach the service", lambda: requests_of(session, "/taobao/tbk_items.php"), 30)
    wait_for("the searching caption", lambda: session.caption() == CAPTION_SEARCHING, 10)
    session.screenshot("searching")
    width = session.geometry()["WIDTH"]
    session.click(width - 20, 15)               # the caption bar's close button
    started = time.monotonic()
    try:
        session.app.wait(timeout=5)
    except subprocess.TimeoutExpired:
        raise Failure("velmora still runs 5 s after its window was closed during a search")
    elapsed = time.monotonic() - started
    log(f"velmora ended {elapsed:.2f} s after the close click, exit code {session.app.returncode}")
    if session.app.returncode != 0:
        raise Failure(f"velmora ended with code {session.app.returncode} when closed during a search")


def run_until_exit(session, env, timeout):
    """Runs the program without a display until it ends; returns its exit code and its stderr lines."""
    log_path = os.path.join(session.out, "velmora.log")
    with open(log_path, "wb") as stderr:
        session.app = subprocess.Popen(tied([session.args.velmora]), cwd=session.out, env=env,
                                       stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True)
    session.processes.append(session.app)
    try:
        code = session.app.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"velmora still runs {timeout} s after its start; it should have ended (see velmora.log)")
    with open(log_path, encoding="utf-8", errors="replace") as text:
        lines = [line.rstrip("\n") for line in text if line.strip()]
    log(f"velmora ended with code {code}; its stderr: {lines}")
    return code, lines


def engine_env(session):
    env = dict(os.environ)
    # Neither the switch nor the variable that turn the engine's sandbox off.
    env.pop("QTWEBENGINE_DISABLE_SANDBOX", None)
    env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--disable-gpu"
    env["QT_QPA_PLATFORM"] = "offscreen"
    tmp = os.path.join(session.out, "tmp")
    os.makedirs(tmp, exist_ok=True)
    env["TMPDIR"] = tmp
    return env


def scenario_engine_refused_as_root(session):
    """As root without the sandbox switch: one line that names the way out, and a failing exit."""
    if os.getuid() != 0:
        raise Skipped("the web engine refuses only root; this run is not root")
    code, lines = run_until_exit(session, engine_env(session), 60)
    if code == 0:
        raise Failure("velmora ended with code 0 though its web engine could not start")
    if len(lines) != 1:
        raise Failure(f"velmora wrote {len(lines)} lines to stderr, expected one: {lines}")
    for needed in ("root", "ordinary user", "QTWEBENGINE_DISABLE_SANDBOX=1", "--no-sandbox"):
        if needed not in lines[0]:
            raise Failure(f"the line does not say {needed!r}: {lines[0]!r}")


def scenario_engine_page_process_fails(session):
    """The engine's page process cannot run at all: the program says so and ends."""
    env = engine_env(session)
    env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--no-sandbox --disable-gpu"
    # Stands in for a broken installation: a page process that ends at once, every time.
    env["QTWEBENGINEPROCESS_PATH"] = shutil.which("false") or "/bin/false"
    code, lines = run_until_exit(session, env, 120)
    if code == 0:
        raise Failure("velmora ended with code 0 though no page could be shown")
    ours = [line for line in lines if line.startswith("velmora: ")]
    if len(ours) != 1 or "QtWebEngineProcess" not in ours[0]:
        raise Failure(f"expected one line from velmora naming its page process, got {ours}")


# -- under Wayland ------------------------------------------------------------------------------

# Where the pointer waits while the output is looked at: weston draws its cursor there, and
# that corner of the output is left out of the search for the window.
POINTER_PARK = (SCREEN_WIDTH - 8, SCREEN_HEIGHT - 8)
CURSOR_SIZE = 40


def output_box(session, name):
    """The box of everything not black on weston's output: the window, or None when none shows."""
    path = os.path.join(session.out, name + ".png")
    result = subprocess.run(["import", "-display", session.x_display, "-window", "root", path], capture_output=True,
                            timeout=60)
    if result.returncode != 0:
        raise Failure(f"screenshot {name} failed: {result.stderr.decode(errors='replace').strip()}")
    ppm = subprocess.run(["convert", path, "ppm:-"], capture_output=True, timeout=60, check=True).stdout
    magic, width, height, depth, pixels = ppm.split(maxsplit=4)
    if magic != b"P6" or depth != b"255":
        raise Failure(f"unexpected picture format of {path}")
    width, height = int(width), int(height)
    left = top = right = bottom = None
    for y in range(height):
        row = bytearray(pixels[y * width * 3:(y + 1) * width * 3])
        if POINTER_PARK[1] - 4 <= y < POINTER_PARK[1] + CURSOR_SIZE:
            start = max(0, POINTER_PARK[0] - 4) * 3
            row[start:start + CURSOR_SIZE * 3] = bytes(len(row[start:start + CURSOR_SIZE * 3]))
        lit = row.lstrip(b"\0")
        if not lit:
            continue
        first = (len(row) - len(lit)) // 3
        last = (len(row.rstrip(b"\0")) - 1) // 3
        top = y if top is None else top
        bottom = y
        left = first if left is None else min(left, first)
        right = last if right is None else max(right, last)
    return None if top is None else {"left": left, "top": top, "right": right, "bottom": bottom}


def park_pointer(session):
    session.xdo("mousemove", "--sync", str(POINTER_PARK[0]), str(POINTER_PARK[1]))


def settled_box(session, name, timeout=30):
    """The window's box once two looks a second apart agree."""
    park_pointer(session)
    previous = output_box(session, name)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(1)
        current = output_box(session, name)
        if current == previous:
            return current
        previous = current
    raise Failure(f"the window never stopped changing on the output ({name})")


def click_at(session, x, y, button=1):
    session.xdo("mousemove", "--sync", str(x), str(y))
    session.xdo("click", str(button))


def start_wayland_session(session, backend, catalogue_items):
    if backend == "x11":
        session.start_display()
    session.start_service(make_catalogue(session, catalogue_items))
    session.start_weston(backend)
    session.start_app()
    started = time.monotonic()

    def statistics_requested():
        if session.app.poll() is not None:
            log_text = tail(os.path.join(session.out, "velmora.log"), 5)
            if "platform plugin" in log_text and "wayland" in log_text:
                raise Skipped(f"Qt has no Wayland platform plugin here (install qt6-wayland): {log_text}")
            raise Failure(f"velmora ended early with code {session.app.returncode}: {log_text}")
        return any(p.endswith("/taobao/I/count.html") for p in session.proxy.paths())

    wait_for("the statistics page to be requested", statistics_requested, 90)
    log(f"started under Wayland in {time.monotonic() - started:.1f} s")


def scenario_wayland(session):
    """The window as a Wayland client of weston, driven through the compositor's own seat:
    start, a search, a drag of the caption (the compositor moves the window), minimise, and
    close."""
    start_wayland_session(session, "x11", 10000)
    # Weston places a new window itself; the program's own centring is a request it may ignore.
    collapsed = wait_for("the window to show on weston's output", lambda: output_box(session, "1-started"), 30)
    collapsed = settled_box(session, "1-started")
    log(f"the window shows at {collapsed}")
    left, top = collapsed["left"], collapsed["top"]

    # The search, typed through the compositor's keyboard.
    click_at(session, left + 120, top + PANEL_TOP + 18)
    time.sleep(1)
    session.xdo("type", "--delay", "100", KEYWORD)
    session.xdo("key", "Return")
    first = wait_for("the item search", lambda: requests_of(session, "/taobao/tbk_items.php"), 30)[0]
    if single(first, "keyword") != KEYWORD or single(first, "page_no") != "1":
        raise Failure(f"the search asked for keyword {first.get('keyword')} page {first.get('page_no')}")
    wait_for("the result pictures to be fetched", lambda: any(p.startswith("/pic/") for p in session.proxy.paths()), 60)
    expanded = wait_for("the window to expand",
                        lambda: (lambda box: box if box and box["bottom"] > collapsed["bottom"] + 300 else None)(
                            output_box(session, "2-results")), 30)
    expanded = settled_box(session, "2-results")
    log(f"with results the window shows at {expanded}")

    # A drag of the caption: the press asks the compositor to move the window, which then
    # follows the pointer, measured from where the button went down, until it is released.
    dx = -120 if expanded["left"] > 200 else 120
    dy = -150 if expanded["top"] > 200 else 40
    grab = (expanded["left"] + 200, expanded["top"] + 15)
    target = (grab[0] + dx, grab[1] + dy)
    session.xdo("mousemove", "--sync", str(grab[0]), str(grab[1]))
    session.xdo("mousedown", "1")
    steps = 12
    for step in range(1, steps + 1):
        time.sleep(0.05)
        session.xdo("mousemove", "--sync", str(grab[0] + dx * step // steps), str(grab[1] + dy * step // steps))

    def arrived():
        # A busy program may ask for the move only after the pointer has stopped; the
        # compositor then moves the window at the next motion. The button stays down meanwhile.
        box = output_box(session, "3-dragging")
        if box and (box["left"], box["top"]) == (expanded["left"] + dx, expanded["top"] + dy):
            return True
        session.xdo("mousemove", "--sync", str(target[0] + 1), str(target[1]))
        session.xdo("mousemove", "--sync", str(target[0]), str(target[1]))
        return False

    try:
        wait_for("the window to follow the caption drag", arrived, 15, interval=0.3)
    except Failure:
        pass  # judged below, once the button is up
    session.xdo("mouseup", "1")
    moved = settled_box(session, "3-dragged")
    log(f"after dragging the caption by {dx},{dy} the window shows at {moved}")
    if (moved["left"] - expanded["left"], moved["top"] - expanded["top"]) != (dx, dy):
        raise Failure(f"the caption drag by {dx},{dy} moved the window from {expanded} to {moved}")

    # Minimise: the compositor takes the window off the output. (It never tells the program,
    # which cannot know whether or when it is shown again.)
    width = moved["right"] - moved["left"] + 1
    click_at(session, moved["left"] + width - 60, moved["top"] + 15)
    park_pointer(session)
    wait_for("the minimised window to leave the output", lambda: output_box(session, "4-minimised") is None, 10,
             interval=0.5)
    if session.app.poll() is not None:
        raise Failure(f"velmora ended with code {session.app.returncode} when minimised")

    # Weston's window switcher (Super+Tab) brings it back, where it was.
    session.xdo("keydown", "super")
    session.xdo("key", "Tab")
    session.xdo("keyup", "super")
    back = wait_for("the window to come back", lambda: output_box(session, "5-restored"), 10, interval=0.5)
    back = settled_box(session, "5-restored")
    if (back["left"], back["top"]) != (moved["left"], moved["top"]):
        raise Failure(f"the window came back at {back}, not where it was ({moved})")

    # Close, from the caption's own button.
    click_at(session, back["left"] + width - 20, back["top"] + 15)
    try:
        session.app.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure("velmora still runs 10 s after its close button was clicked")
    if session.app.returncode != 0:
        raise Failure(f"velmora ended with code {session.app.returncode} when closed")


def scenario_wayland_headless(session):
    """The window as a Wayland client of a headless weston. That compositor has no seat, so no
    input can reach the window there: this shows that the program starts and runs as a Wayland
    client: its window is mapped (the client's own protocol log shows its toplevel with the
    caption, the configure acknowledged and a picture committed), it makes its start-up requests,
    and its web engine loads the statistics page."""
    # The Wayland client library logs every request the program sends into velmora.log.
    session.env["WAYLAND_DEBUG"] = "client"
    start_wayland_session(session, "headless", 2000)
    time.sleep(2)
    if session.app.poll() is not None:
        raise Failure(f"velmora ended with code {session.app.returncode} under the headless compositor")
    paths = [p for p in session.proxy.paths() if p.startswith("/taobao/")]
    expected = ["/taobao/I/ok_vm.php", "/taobao/tb_itemcats.php", "/taobao/I/count.html"]
    if paths != expected:
        raise Failure(f"start-up requests under Wayland were {paths}, expected {expected}")
    with open(os.path.join(session.out, "velmora.log"), errors="replace") as text:
        protocol = text.read()
    titled = re.search(r'-> xdg_toplevel@\d+\.set_title\("Velmora V1\.0"\)', protocol)
    if not titled:
        raise Failure("the program never gave a Wayland toplevel its caption (see velmora.log)")
    after = protocol[titled.end():]
    for step, pattern in (("acknowledged the compositor's configure", r"-> xdg_surface@\d+\.ack_configure\("),
                          ("attached a picture to its surface", r"-> wl_surface@\d+\.attach\(wl_buffer@"),
                          ("committed its surface", r"-> wl_surface@\d+\.commit\(")):
        if not re.search(pattern, after):
            raise Failure(f"after its caption the window never {step} (see velmora.log)")


SCENARIOS = {
    "startup": scenario_startup,
    "search": scenario_search,
    "update": scenario_update,
    "close-during-search": scenario_close_during_search,
    "engine-refused-as-root": scenario_engine_refused_as_root,
    "engine-page-process-fails": scenario_engine_page_process_fails,
    "wayland": scenario_wayland,
    "wayland-headless": scenario_wayland_headless,
}


def private_loopback():
    """Moves this process into a network namespace of its own with only a loopback device.

    The program's addresses are built in, so the ports are fixed; in a namespace of its own a
    run cannot meet another run (or anything else) on them. Needs root; without it the run
    uses the machine's loopback and the ports must be free.
    """
    clone_newnet = 0x40000000
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(clone_newnet) != 0:
        log(f"no network namespace of its own ({os.strerror(ctypes.get_errno())}); using the shared loopback")
        return
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
        request = struct.pack("16sh", b"lo", 0)
        flags = struct.unpack("16sh", fcntl.ioctl(control, siocgifflags, request))[1]
        fcntl.ioctl(control, siocsifflags, struct.pack("16sh", b"lo", flags | iff_up))


def refused(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return False
    except ConnectionRefusedError:
        return True
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    for option in ("velmora", "service", "sign", "key", "public-key", "out"):
        parser.add_argument("--" + option)
    parser.add_argument("--primary-port", type=int, required=True)
    parser.add_argument("--fallback-port", type=int, required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    for option in ("velmora", "service", "sign", "key"):
        if getattr(args, option):
            setattr(args, option, os.path.abspath(getattr(args, option)))
    out = os.path.abspath(args.out)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    # Another test run in the same build folder would share this folder; runs take turns.
    lock = open(out + ".lock", "w")
    deadline = time.monotonic() + 150
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            break
        except BlockingIOError:
            if time.monotonic() >= deadline:
                print(f"FAIL {args.scenario}: another run kept {out} for 150 s", file=sys.stderr)
                return 1
            time.sleep(0.5)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    private_loopback()
    # The program's primary address must be refused so that it falls back to this driver.
    if not refused(args.primary_port):
        print(f"FAIL {args.scenario}: something answers on 127.0.0.1:{args.primary_port}", file=sys.stderr)
        return 1
    session = Session(args, out)
    # A runner's SIGTERM (a time-out) still tears the session down.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(f"FAIL {args.scenario}: terminated"))
    try:
        SCENARIOS[args.scenario](session)
    except Failure as failure:
        print(f"FAIL {args.scenario}: {failure} (screenshots and logs in {out})", file=sys.stderr, flush=True)
        return 1
    except Skipped as reason:
        print(f"SKIP {args.scenario}: {reason}", flush=True)
        return SKIP_EXIT_CODE
    finally:
        session.close()
    log(f"PASS {args.scenario} (screenshots and logs in {out})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
