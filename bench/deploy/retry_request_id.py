#!/usr/bin/env python3
"""Checks that HAProxy, configured by deploy/haproxy.cfg, resends a click with its request id.

Starts HAProxy with deploy/haproxy.cfg (its addresses replaced by free loopback ports) in front
of three small loopback servers: the first reads each click, notes its X-Request-ID and closes
the connection without answering, as an instance killed mid-request does; the others note it
and answer 302. Sends clicks that carry an X-Request-ID of their own, and checks that

  - every click is answered 302 (the dropped ones were retried on another server),
  - every server saw an id HAProxy made, never the client's,
  - a click the first server dropped reached another one under the same id,
  - no two clicks share an id.

Needs HAProxy (haproxy). Everything listens on 127.0.0.1.

    bench/deploy/retry_request_id.py
"""

import http.client
import http.server
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from loopback import free_port, haproxy_config

CLICKS = 30
CLIENT_ID = "chosen-by-the-client"


def backend(port, drops, seen):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            if self.path == "/":
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            seen.append((port, self.headers.get_all("X-Request-ID")))
            if drops:
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1/item/1")
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    if not shutil.which("haproxy"):
        sys.exit("retry_request_id: HAProxy is not installed (apt-get install haproxy)")
    root = tempfile.mkdtemp(prefix="velmora-retry-")
    ports = [free_port() for _ in range(3)]
    front = free_port()
    seen = []
    servers = [backend(port, i == 0, seen) for i, port in enumerate(ports)]
    haproxy = None
    try:
        config = haproxy_config(front, ports)
        path = os.path.join(root, "haproxy.cfg")
        with open(path, "w") as f:
            f.write(config)
        haproxy = subprocess.Popen(["haproxy", "-db", "-f", path], stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(root, "haproxy.log"), "wb"))
        time.sleep(2.5)  # every server passes its health checks

        statuses = []
        for i in range(CLICKS):
            conn = http.client.HTTPConnection("127.0.0.1", front, timeout=10)
            conn.request("GET", "/click?pid=mm_1_2_3&item=%d" % i, headers={"X-Request-ID": CLIENT_ID})
            statuses.append(conn.getresponse().status)
            conn.close()

        ids = [values for _, values in seen]
        dropped = [values[0] for port, values in seen if port == ports[0]]
        answered = [values[0] for port, values in seen if port != ports[0]]
        checks = {
            "every click answered 302": statuses == [302] * CLICKS,
            "one X-Request-ID a request, never the client's": all(len(v) == 1 and v[0] != CLIENT_ID for v in ids),
            "some clicks were dropped by the first server": len(dropped) > 0,
            "each dropped click reached another server under its id": all(d in answered for d in dropped),
            "no two answered clicks share an id": len(set(answered)) == len(answered) == CLICKS,
        }
        print("clicks: %d, dropped by the first server and retried: %d" % (CLICKS, len(dropped)))
        for name, ok in checks.items():
            print("%-56s %s" % (name, "yes" if ok else "NO"))
        if dropped:
            print("e.g. %s" % dropped[0])
        return 0 if all(checks.values()) else 1
    finally:
        if haproxy:
            haproxy.terminate()
            haproxy.wait()
        for server in servers:
            server.shutdown()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
