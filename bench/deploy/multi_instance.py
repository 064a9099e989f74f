#!/usr/bin/env python3
"""Three velmora-service instances behind HAProxy over one PostgreSQL store, on loopback.

Starts PostgreSQL from a temporary data folder (as `nobody` when run as root), generates a
catalogue into it, starts three instances and HAProxy with deploy/haproxy.cfg (its addresses
replaced by free loopback ports), and runs a bounded load of signed searches and clicks
through HAProxy. Mid-run one instance is killed with SIGKILL and started again, and later a
new catalogue is generated into the store. Reports the honest requests that failed, the
clicks recorded against the clicks answered, latency percentiles before, during and after,
and the resident memory of one instance around the catalogue swap.

Needs: the built velmora-service, PostgreSQL (postgresql), HAProxy (haproxy), setpriv
(util-linux) when run as root. Everything listens on 127.0.0.1 or a unix socket.

    bench/deploy/multi_instance.py --service build/server/velmora-service
"""

import argparse
import glob
import hashlib
import http.client
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from loopback import REPO, free_port, haproxy_config

PID_PREFIX = "mm_4242_"
STAMP = "1700000000"
FIELDS = "num_iid,title,price,nick,click_url,commission_volume"
KEYWORDS = ["手机", "女装", "羽绒服", "连衣裙", "耳机", "运动鞋", "背包", "手表", "口红", "茶叶",
            "新款", "包邮", "", "", ""]
SORTS = ["commissionVolume_desc", "price_asc", "price_desc", "credit_desc", "commissionNum_desc"]


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def search_target(rng, pid):
    keyword = rng.choice(KEYWORDS)
    sort = rng.choice(SORTS)
    page = str(rng.randint(1, 5))
    # Condition order of the signature: cid area sort keyword page_no auto_send end_price
    # guarantee end_credit start_price start_credit and four commission fields (all empty).
    condition = "0" + sort + keyword + page
    sign = md5(pid + STAMP[::-1] + md5(condition) + STAMP)
    return ("/taobao/tbk_items.php?fields=" + FIELDS + "&cid=0&sort=" + sort + "&keyword=" +
            urllib.parse.quote(keyword, safe="") + "&page_no=" + page + "&stamp=" + STAMP + "&pid=" + pid +
            "&sign=" + sign)


def percentile(values, fraction):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def haproxy_retries(path):
    """The backend's retries and redispatches, from HAProxy's `show stat`."""
    try:
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(5)
            s.connect(path)
            s.sendall(b"show stat\n")
            text = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                text += chunk
    except OSError as e:
        return ("?", str(e))
    lines = text.decode("utf-8", "replace").splitlines()
    header = lines[0].lstrip("# ").split(",")
    for line in lines[1:]:
        row = dict(zip(header, line.split(",")))
        if row.get("pxname") == "instances" and row.get("svname") == "BACKEND":
            return (row.get("wretr", "?"), row.get("wredis", "?"))
    return ("?", "?")


def report_haproxy_log(path):
    """Counts the requests HAProxy retried, and shows those that ended abnormally."""
    pattern = re.compile(r" (\S+)/(\S+) (-?\d+)/(-?\d+)/(-?\d+)/(-?\d+)/\+?(-?\d+) (-?\d+) \S+ \S+ \S+ (\S{4}) "
                         r"\d+/\d+/\d+/\d+/\+?(\d+) \S+ \"(\S+) (\S+)")
    retried = {}
    abnormal = []
    try:
        with open(path, errors="replace") as f:
            for line in f:
                m = pattern.search(line)
                if not m:
                    continue
                status, state, retries, target = int(m.group(8)), m.group(9), int(m.group(10)), m.group(12)
                kind = "click" if target.startswith("/click") else "other"
                if retries > 0:
                    retried[kind] = retried.get(kind, 0) + 1
                if state[0] != "-" or status < 0 or status >= 500:
                    abnormal.append(line.strip())
    except OSError:
        return
    print("requests HAProxy retried: " + ", ".join("%s %d" % kv for kv in sorted(retried.items())))
    print("requests that ended abnormally in HAProxy's log: %d" % len(abnormal))
    for line in abnormal[:12]:
        print("  " + line[:220])


def rss_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


class Postgres:
    def __init__(self, root):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin"))
        if not bins:
            sys.exit("multi_instance: PostgreSQL is not installed (apt-get install postgresql)")
        self.bin = bins[-1]
        self.root = root
        self.data = os.path.join(root, "pgdata")
        self.sock = os.path.join(root, "sock")
        os.makedirs(self.sock)
        self.as_nobody = os.geteuid() == 0
        if self.as_nobody:
            for path in (root, self.sock):
                os.chown(path, 65534, 65534)
        self.run("initdb", "-D", self.data, "-U", "velmora", "-A", "trust", "-E", "UTF8", "--locale=C", "-N")
        self.run("pg_ctl", "-D", self.data, "-l", os.path.join(root, "pg.log"), "-w", "-t", "120", "-o",
                 "-c listen_addresses='' -k %s -c max_connections=50" % self.sock, "start")
        self.address = "postgresql://velmora@/postgres?host=" + self.sock

    def run(self, tool, *args):
        command = [os.path.join(self.bin, tool)] + list(args)
        if self.as_nobody:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"] + command
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def query(self, sql):
        out = subprocess.run([os.path.join(self.bin, "psql"), self.address, "-Atc", sql], check=True,
                             capture_output=True, text=True)
        return out.stdout.strip()

    def stop(self):
        try:
            self.run("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")
        except subprocess.CalledProcessError:
            pass


class Instance:
    def __init__(self, service, store, port, root, name, request_ids):
        self.args = [service, "serve", "--store", store, "--listen", "127.0.0.1:%d" % port, "--threads", "2",
                     "--cache-dir", os.path.join(root, "cache-" + name), "--refresh-interval", "1",
                     "--releases-dir", os.path.join(root, "releases"),
                     # The same journal across a restart: what the killed instance answered but
                     # had not written is sent by the instance started in its place.
                     "--stats-journal", os.path.join(root, name + ".journal")]
        if request_ids:
            # HAProxy sets it on every request and resends a click under it: a click the
            # killed instance held and another one answered is counted once.
            self.args += ["--request-id-header", "X-Request-ID"]
        self.log = open(os.path.join(root, name + ".log"), "ab")
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=self.log)
        deadline = time.time() + 300
        while time.time() < deadline:
            line = self.proc.stdout.readline().decode("utf-8", "replace")
            if "listening on" in line:
                return
            if not line and self.proc.poll() is not None:
                break
        raise RuntimeError("instance did not start: " + " ".join(self.args))

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Client(threading.Thread):
    """One kept connection through HAProxy: searches and clicks, each answer checked."""

    def __init__(self, port, index, stop, item_ids, max_requests, clock):
        super().__init__(daemon=True)
        self.port = port
        self.pid = PID_PREFIX + str(index) + "_1"
        self.rng = random.Random(index)
        self.stop_event = stop
        self.item_ids = item_ids
        self.max_requests = max_requests
        self.clock = clock
        self.samples = []  # (seconds since start, milliseconds, ok)
        self.failures = []
        self.clicks_answered = 0
        self.versions = {}
        self.stale_items = 0
        self.item_version = "1"

    def run(self):
        conn = None
        for _ in range(self.max_requests):
            if self.stop_event.is_set():
                break
            click = self.rng.random() < 0.3
            item_version = self.item_version
            target = ("/click?pid=%s&item=%d" % (self.pid, self.rng.choice(self.item_ids)) if click
                      else search_target(self.rng, self.pid))
            began = time.time()
            ok = False
            try:
                if conn is None:
                    conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=15)
                conn.request("GET", target)
                reply = conn.getresponse()
                body = reply.read()
                version = reply.getheader("X-Velmora-Catalogue")
                if click:
                    ok = reply.status == 302
                    if ok:
                        self.clicks_answered += 1
                    elif reply.status == 404 and version != item_version:
                        # An item of the catalogue before the swap, clicked on an instance
                        # already answering from the new one: a right answer, not a failure.
                        ok = True
                        self.stale_items += 1
                else:
                    ok = reply.status == 200 and b"total_results" in body
                    found = [int(x) for x in re.findall(rb"<num_iid>(\d+)</num_iid>", body)]
                    if ok and found:
                        self.item_ids = found
                        self.item_version = version
                if version:
                    self.versions[version] = self.versions.get(version, 0) + 1
                if not ok:
                    self.failures.append("%s -> %d at %.1f s" % (target[:60], reply.status, began - self.clock))
                if reply.getheader("Connection", "").lower() == "close":
                    conn.close()
                    conn = None
            except (OSError, http.client.HTTPException) as e:
                self.failures.append("%s -> %s at %.1f s" % (target[:60], e, began - self.clock))
                if conn:
                    conn.close()
                conn = None
            self.samples.append((began - self.clock, (time.time() - began) * 1000.0, ok))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--service", default=os.path.join(REPO, "build/server/velmora-service"))
    parser.add_argument("--items", type=int, default=20000)
    parser.add_argument("--clients", type=int, default=8)
    parser.add_argument("--duration", type=float, default=60.0)
    parser.add_argument("--kill-at", type=float, default=15.0)
    parser.add_argument("--publish-at", type=float, default=35.0)
    parser.add_argument("--max-requests", type=int, default=200000, help="per client, a bound on the load")
    parser.add_argument("--without-request-ids", action="store_true",
                        help="start the instances without --request-id-header, to see what it changes")
    options = parser.parse_args()
    if not shutil.which("haproxy"):
        sys.exit("multi_instance: HAProxy is not installed (apt-get install haproxy)")

    root = tempfile.mkdtemp(prefix="velmora-deploy-")
    os.chmod(root, 0o755)
    pg = None
    instances = []
    haproxy = None
    try:
        pg = Postgres(root)
        subprocess.run([options.service, "generate", "--items", str(options.items), "--seed", "1", "--store",
                        pg.address], check=True, stdout=subprocess.DEVNULL)
        ports = [free_port() for _ in range(3)]
        front = free_port()
        for i, port in enumerate(ports):
            instances.append(Instance(options.service, pg.address, port, root, "instance%d" % (i + 1),
                                      not options.without_request_ids))
        for instance in instances:
            instance.start()

        config = haproxy_config(front, ports)
        # A socket for HAProxy's counters, to report how many requests it sent again.
        stats_socket = os.path.join(root, "haproxy.sock")
        config = config.replace("global\n", "global\n    stats socket %s\n" % stats_socket, 1)
        # Every request in HAProxy's log, to say how each failed one ended.
        config = config.replace("local0 notice", "local0 info")
        config_path = os.path.join(root, "haproxy.cfg")
        with open(config_path, "w") as f:
            f.write(config)
        haproxy = subprocess.Popen(["haproxy", "-db", "-f", config_path], stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(root, "haproxy.log"), "wb"))
        for _ in range(100):
            try:
                conn = http.client.HTTPConnection("127.0.0.1", front, timeout=5)
                conn.request("GET", "/")
                if conn.getresponse().status == 200:
                    break
            except OSError:
                time.sleep(0.1)
        time.sleep(2.5)  # every instance passes its health checks

        conn = http.client.HTTPConnection("127.0.0.1", front, timeout=15)
        pid = PID_PREFIX + "0_1"
        condition = "0commissionVolume_desc1"
        conn.request("GET", "/taobao/tbk_items.php?fields=num_iid&cid=0&sort=commissionVolume_desc&page_no=1&stamp=" +
                     STAMP + "&pid=" + pid + "&sign=" + md5(pid + STAMP[::-1] + md5(condition) + STAMP))
        body = conn.getresponse().read().decode("utf-8")
        item_ids = [int(x) for x in re.findall(r"<num_iid>(\d+)</num_iid>", body)]
        if not item_ids:
            sys.exit("multi_instance: no items in a first search")

        stop = threading.Event()
        start = time.time()
        clients = [Client(front, i + 1, stop, item_ids, options.max_requests, start) for i in range(options.clients)]
        for c in clients:
            c.start()
        memory = []  # (seconds, MB) of instance 1
        events = {}
        published = False
        killed = False
        while time.time() - start < options.duration:
            now = time.time() - start
            memory.append((now, rss_mb(instances[0].proc.pid)))
            if not killed and now >= options.kill_at:
                killed = True
                events["kill"] = now
                instances[1].kill()
                time.sleep(2.0)
                instances[1].start()
                events["restarted"] = time.time() - start
            if not published and now >= options.publish_at:
                published = True
                events["publish"] = now
                subprocess.run([options.service, "generate", "--items", str(options.items), "--seed", "2",
                                "--store", pg.address], check=True, stdout=subprocess.DEVNULL)
                events["published"] = time.time() - start
            time.sleep(0.2)
        stop.set()
        for c in clients:
            c.join(timeout=60)
        retries = haproxy_retries(stats_socket)
        for instance in instances:
            instance.stop()  # the last batch of each is written on the way out
        recorded = int(pg.query("SELECT COALESCE(SUM(item_clicks), 0) FROM publisher_counts WHERE pid LIKE '%s%%'"
                                % PID_PREFIX) or 0)

        samples = [s for c in clients for s in c.samples]
        failures = [f for c in clients for f in c.failures]
        answered = sum(c.clicks_answered for c in clients)
        during_end = max(events.get("restarted", 0), events.get("published", 0)) + 5.0
        phases = {
            "before": [ms for t, ms, ok in samples if t < events.get("kill", options.duration)],
            "during": [ms for t, ms, ok in samples if events.get("kill", 1e9) <= t < during_end],
            "after": [ms for t, ms, ok in samples if t >= during_end],
        }
        versions = {}
        for c in clients:
            for v, n in c.versions.items():
                versions[v] = versions.get(v, 0) + n
        steady = [mb for t, mb in memory if t < events.get("publish", options.duration)]
        swap = [mb for t, mb in memory if events.get("publish", 1e9) <= t]
        print("requests: %d, failed: %d, clicks on items of the replaced catalogue (404): %d" %
              (len(samples), len(failures), sum(c.stale_items for c in clients)))
        for f in failures:
            print("  failed: %s %s" % ("click" if f.startswith("/click") else "search", f.split(" -> ", 1)[1]))
        print("clicks answered (302): %d, recorded in the store: %d" % (answered, recorded))
        print("HAProxy's counters: %s retries, %s redispatches to another instance" % retries)
        for name, values in phases.items():
            print("%-7s %6d requests  p50 %7.2f ms  p99 %7.2f ms" % (name, len(values), percentile(values, 0.5),
                                                                      percentile(values, 0.99)))
        print("events (s): " + ", ".join("%s %.1f" % kv for kv in events.items()))
        print("catalogue versions answered: " + ", ".join("%s: %d" % kv for kv in sorted(versions.items())))
        if steady and swap:
            print("instance 1 resident: steady %.0f MB, highest after the publish %.0f MB" % (steady[-1], max(swap)))
        print("load average: " + open("/proc/loadavg").read().strip())
        report_haproxy_log(os.path.join(root, "haproxy.log"))
    finally:
        if haproxy:
            haproxy.terminate()
            haproxy.wait()
        for instance in instances:
            instance.stop()
        if pg:
            pg.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
