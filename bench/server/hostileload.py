#!/usr/bin/env python3
"""Load driver for run-hostile-load.sh: honest signed searches beside hostile peers.

Honest clients (from 127.0.0.1) each keep one connection and send signed item searches with
distinct keywords, pages and sorts, one after another, as the desktop client does. Beside
them, from other loopback addresses: slow clients that drip a request head byte by byte,
silent connections that are opened and held, and garbage (broken request lines, overlong
targets and headers, HTTP/0.9, random bytes). Everything stops after the given duration.

With --flood-addresses, a flood runs instead of those peers: each of that many addresses
(127.0.0.2 on) holds --flood-connections connections of three kinds in turn, silent ones,
heads dripped a byte a second, and whole heads announcing a body that then comes a byte
every four seconds; each is opened again at once when the service closes it. The honest
clients then open a new connection for every request, as the desktop client does, and the
share of their requests answered within --answer-within seconds is the figure that counts.

Prints one JSON object: honest request count, errors, retries, latency percentiles, and
how many hostile attempts were made.
"""
import argparse
import asyncio
import hashlib
import multiprocessing
import http.client
import json
import random
import socket
import sys
import threading
import time
import urllib.parse

PID = "mm_10011550_0_0"
STAMP = "1700000000"
FIELDS = ("nick,title,price,pic_url,num_iid,click_url,commission,commission_num,commission_rate,"
          "commission_volume,shop_click_url,seller_credit_score,item_location,volume")
KEYWORDS = ["手机", "女装", "羽绒服", "连衣裙", "耳机", "运动鞋", "背包", "手表", "口红", "茶叶",
            "玩具", "台灯", "毛衣", "衬衫", "键盘", "鼠标", "相机", "水杯", "枕头", "围巾",
            "新款", "包邮", "正品", "特价", "男鞋", "童装", "外套", "裤子", "帽子", "袜子"]
SORTS = ["commissionVolume_desc", "price_asc", "price_desc", "credit_desc", "commissionNum_desc"]
CREDITS = ["1heart", "5heart", "1diamond", "5diamond", "1crown", "5goldencrown"]


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def sign(condition):
    # The signature the service checks: md5(pid + reversed stamp + md5(condition) + stamp).
    return md5(PID + STAMP[::-1] + md5(condition) + STAMP)


def search_target(rng):
    keyword = rng.choice(KEYWORDS)
    sort = rng.choice(SORTS)
    page = str(rng.randint(1, 10))
    start_credit, end_credit = "5heart", "5goldencrown"
    start_price, end_price = "0", str(rng.choice([50, 200, 1000, 999999999]))
    # Condition order of the signature: cid area sort keyword page_no auto_send end_price
    # guarantee end_credit start_price start_credit and four commission fields (all empty).
    condition = "0" + "" + sort + keyword + page + "" + end_price + "" + end_credit + start_price + start_credit
    query = ("fields=" + FIELDS + "&cid=0&sort=" + sort + "&keyword=" + urllib.parse.quote(keyword, safe="") +
             "&start_price=" + start_price + "&end_price=" + end_price + "&page_no=" + page +
             "&start_credit=" + start_credit + "&end_credit=" + end_credit +
             "&stamp=" + STAMP + "&pid=" + PID + "&sign=" + sign(condition))
    return "/taobao/tbk_items.php?" + query


class Honest(threading.Thread):
    """One connection's worth of searches, reconnecting once when a kept connection died.
    With `fresh`, every search opens a connection of its own and gets no second try."""

    def __init__(self, port, stop_at, seed, fresh=False, timeout=30):
        super().__init__(daemon=True)
        self.port, self.stop_at, self.fresh, self.timeout = port, stop_at, fresh, timeout
        self.rng = random.Random(seed)
        self.latencies, self.errors, self.retries, self.samples = [], 0, 0, []
        self.conn = None

    def connect(self):
        self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout,
                                               source_address=("127.0.0.1", 0))

    def run_fresh(self):
        while time.monotonic() < self.stop_at:
            target = search_target(self.rng)
            start = time.monotonic()
            try:
                self.connect()
                status, body = self.once(target)
                if status != 200 or b"<total_results>" not in body:
                    raise RuntimeError("status %d: %r" % (status, body[:120]))
                self.latencies.append(time.monotonic() - start)
            except Exception as error:  # refused, reset, timed out: the request was not answered
                self.errors += 1
                if len(self.samples) < 3:
                    self.samples.append(repr(error))
                # A request that failed at once must not turn into a tight loop of attempts.
                time.sleep(max(0.0, 0.05 - (time.monotonic() - start)))
            finally:
                self.conn.close()

    def once(self, target):
        self.conn.request("GET", target, headers={"User-Agent": "Velmora/1.0"})
        reply = self.conn.getresponse()
        body = reply.read()
        return reply.status, body

    def run(self):
        if self.fresh:
            self.run_fresh()
            return
        self.connect()
        while time.monotonic() < self.stop_at:
            target = search_target(self.rng)
            start = time.monotonic()
            try:
                try:
                    status, body = self.once(target)
                except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError,
                        http.client.BadStatusLine):
                    # The server may close a kept connection just as a request goes out
                    # (its idle deadline); a client then retries once on a new connection.
                    self.retries += 1
                    self.conn.close()
                    self.connect()
                    start = time.monotonic()
                    status, body = self.once(target)
                elapsed = time.monotonic() - start
                if status != 200 or b"<total_results>" not in body:
                    self.errors += 1
                    if len(self.samples) < 3:
                        self.samples.append("status %d: %r" % (status, body[:120]))
                else:
                    self.latencies.append(elapsed)
            except Exception as error:  # any other failure counts, and the next request reconnects
                self.errors += 1
                if len(self.samples) < 3:
                    self.samples.append(repr(error))
                self.conn.close()
                self.connect()
        self.conn.close()


def raw_connection(port, source, timeout=5.0):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.settimeout(timeout)
    sock.bind((source, 0))
    sock.connect(("127.0.0.1", port))
    return sock


class Slow(threading.Thread):
    """Drips a request head one byte at a time, never finishing in time."""

    def __init__(self, port, stop_at, source):
        super().__init__(daemon=True)
        self.port, self.stop_at, self.source = port, stop_at, source
        self.connections = 0

    def run(self):
        head = b"GET /taobao/tbk_items.php?keyword=x HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + b"a" * 400
        while time.monotonic() < self.stop_at:
            try:
                sock = raw_connection(self.port, self.source)
                self.connections += 1
                for i in range(len(head)):
                    if time.monotonic() >= self.stop_at:
                        break
                    sock.sendall(head[i:i + 1])
                    time.sleep(0.5)
            except OSError:
                time.sleep(0.2)  # cut off by the server: start again
            finally:
                try:
                    sock.close()
                except Exception:
                    pass


class Silent(threading.Thread):
    """Keeps as many connections open without a byte as the server lets it, reopening them."""

    def __init__(self, port, stop_at, source, count):
        super().__init__(daemon=True)
        self.port, self.stop_at, self.source, self.count = port, stop_at, source, count
        self.opened = 0

    def run(self):
        held = []
        while time.monotonic() < self.stop_at:
            held = [s for s in held if not closed(s)]
            while len(held) < self.count and time.monotonic() < self.stop_at:
                try:
                    held.append(raw_connection(self.port, self.source))
                    self.opened += 1
                except OSError:
                    break
            time.sleep(1.0)
        for sock in held:
            sock.close()


def closed(sock):
    sock.setblocking(False)
    try:
        return sock.recv(1) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True
    finally:
        sock.setblocking(True)


GARBAGE = [
    b"GET /" + b"u" * 100000 + b" HTTP/1.1\r\nHost: x\r\n\r\n",            # request line too long
    b"GET /h HTTP/1.1\r\nHost: x\r\nX-Big: " + b"h" * 100000 + b"\r\n\r\n",  # headers too large
    b"GET /old\r\n\r\n",                                                   # HTTP/0.9
    b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + bytes(range(64)),    # a TLS hello
    b"POST /taobao/tbk_items.php HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n" + b"p" * 4096,
    b"GET /taobao/tbk_items.php?keyword=%zz&sign=\x1b[31m HTTP/1.1\r\nHost: x\r\n\r\n",
    b"\r\n\r\n\r\n",
]


class Garbage(threading.Thread):
    def __init__(self, port, stop_at, source, seed):
        super().__init__(daemon=True)
        self.port, self.stop_at, self.source = port, stop_at, source
        self.rng = random.Random(seed)
        self.sent = 0

    def run(self):
        while time.monotonic() < self.stop_at:
            payload = self.rng.choice(GARBAGE + [bytes(self.rng.getrandbits(8) for _ in range(200))])
            try:
                sock = raw_connection(self.port, self.source, timeout=2.0)
                try:
                    sock.sendall(payload)
                    sock.recv(4096)
                except OSError:
                    pass
                finally:
                    sock.close()
                self.sent += 1
            except OSError:
                time.sleep(0.05)
            time.sleep(0.01)


FLOOD_KINDS = ("silent", "drip-head", "drip-body")


async def flood_connection(port, source, kind, stop_at, counts):
    """One hostile connection of `kind`, opened again whenever the service closes it."""
    head = b"GET /taobao/tbk_items.php?keyword=x HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + b"a" * 400
    body_head = (b"GET /taobao/I/ok_vm.php?pid=mm_1_2_3 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 b"Content-Length: 1000000\r\n\r\n")
    loop = asyncio.get_running_loop()
    while loop.time() < stop_at:
        try:
            reader, writer = await asyncio.wait_for(
                asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0)), 5)
        except (OSError, asyncio.TimeoutError):
            await asyncio.sleep(0.05)
            continue
        counts[kind] += 1
        try:
            if kind == "drip-body":
                writer.write(body_head)
            pause, at = (4.0 if kind == "drip-body" else 1.0), 0
            while loop.time() < stop_at:
                if kind != "silent":
                    writer.write(b"b" if kind == "drip-body" else head[at % len(head):at % len(head) + 1])
                    at += 1
                    await writer.drain()
                wait = min(pause, max(0.0, stop_at - loop.time()))
                try:
                    if not await asyncio.wait_for(reader.read(4096), wait):
                        break  # closed by the service
                except asyncio.TimeoutError:
                    pass
        except OSError:
            pass
        finally:
            writer.close()
    return None


def run_flood(port, duration, sources, per_address, queue):
    """Runs in a process of its own, so that its work does not slow the honest clients."""
    async def main():
        stop_at = asyncio.get_running_loop().time() + duration
        counts = {kind: 0 for kind in FLOOD_KINDS}
        tasks = [flood_connection(port, source, FLOOD_KINDS[i % len(FLOOD_KINDS)], stop_at, counts)
                 for source in sources for i in range(per_address)]
        await asyncio.gather(*tasks, return_exceptions=True)
        return counts
    queue.put(asyncio.run(main()))


def percentile(sorted_values, fraction):
    if not sorted_values:
        return None
    index = min(len(sorted_values) - 1, int(round(fraction * (len(sorted_values) - 1))))
    return sorted_values[index]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--duration", type=float, default=60)
    parser.add_argument("--honest", type=int, default=64)
    parser.add_argument("--slow", type=int, default=32)
    parser.add_argument("--silent", type=int, default=200)
    parser.add_argument("--garbage", type=int, default=4)
    parser.add_argument("--flood-addresses", type=int, default=0)
    parser.add_argument("--flood-connections", type=int, default=100)
    parser.add_argument("--flood-processes", type=int, default=2)
    parser.add_argument("--answer-within", type=float, default=2.0)
    args = parser.parse_args()

    flood = args.flood_addresses > 0
    flooders, queue = [], multiprocessing.Queue()
    if flood:
        sources = ["127.0.0.%d" % (2 + i) for i in range(args.flood_addresses)]
        for k in range(args.flood_processes):
            flooders.append(multiprocessing.Process(
                target=run_flood, args=(args.port, args.duration, sources[k::args.flood_processes],
                                        args.flood_connections, queue)))
        for process in flooders:
            process.start()
        time.sleep(min(5.0, args.duration / 4))  # the flood has filled what it can
    stop_at = time.monotonic() + args.duration - (min(5.0, args.duration / 4) if flood else 0)
    honest = [Honest(args.port, stop_at, seed, fresh=flood, timeout=10 if flood else 30)
              for seed in range(args.honest)]
    slow = [] if flood else [Slow(args.port, stop_at, "127.0.0.2") for _ in range(args.slow)]
    silent = [] if flood else [Silent(args.port, stop_at, "127.0.0.4", args.silent)]
    garbage = [] if flood else [Garbage(args.port, stop_at, "127.0.0.3", seed) for seed in range(args.garbage)]
    everyone = honest + slow + silent + garbage
    for thread in everyone:
        thread.start()
    for thread in everyone:
        thread.join(timeout=args.duration + 60)
    flood_counts = {kind: 0 for kind in FLOOD_KINDS}
    for _ in flooders:
        for kind, count in queue.get(timeout=120).items():
            flood_counts[kind] += count
    for process in flooders:
        process.join(timeout=60)

    latencies = sorted(x for h in honest for x in h.latencies)
    attempted = len(latencies) + sum(h.errors for h in honest)
    in_time = sum(1 for x in latencies if x <= args.answer_within)
    result = {
        "honest_requests": len(latencies) + sum(h.errors for h in honest),
        "honest_errors": sum(h.errors for h in honest),
        "honest_retries_on_closed_connection": sum(h.retries for h in honest),
        "p50_ms": round(percentile(latencies, 0.50) * 1000, 2) if latencies else None,
        "p99_ms": round(percentile(latencies, 0.99) * 1000, 2) if latencies else None,
        "max_ms": round(latencies[-1] * 1000, 2) if latencies else None,
        "requests_per_s": round(len(latencies) / args.duration, 1),
        "slow_connections": sum(s.connections for s in slow),
        "silent_connections_opened": sum(s.opened for s in silent),
        "garbage_requests": sum(g.sent for g in garbage),
        "error_samples": [s for h in honest for s in h.samples][:5],
        "answered_within_s": args.answer_within,
        "answered_in_time_pct": round(100.0 * in_time / attempted, 1) if attempted else None,
        "flood_connections_opened": flood_counts if flood else None,
    }
    print(json.dumps(result, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
