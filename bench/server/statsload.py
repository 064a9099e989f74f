#!/usr/bin/env python3
"""Driver for run-stats-load.sh: the statistics page and the check-in over a service whose
statistics tables hold many rows.

  statsload.py fill DB ROWS      adds ROWS page loads and ROWS clicks, making the two tables as
                                 the service does when they are missing
  statsload.py measure PORT SECS times loads and check-ins alone, then check-ins and clicks
                                 while four clients load the statistics page without pause

Prints one JSON object per command.
"""
import http.client
import json
import random
import sqlite3
import statistics
import sys
import threading
import time

PIDS = ["mm_%d_0_0" % (10011550 + i) for i in range(50)]


def fill(db, rows):
    rng = random.Random(1)
    con = sqlite3.connect(db)
    start = time.monotonic()
    with con:
        con.execute("CREATE TABLE IF NOT EXISTS clicks(id INTEGER PRIMARY KEY, pid TEXT NOT NULL, num_iid INTEGER,"
                    " shop TEXT, at INTEGER NOT NULL)")
        con.execute("CREATE INDEX IF NOT EXISTS clicks_by_pid ON clicks(pid)")
        con.execute("CREATE TABLE IF NOT EXISTS page_loads(id INTEGER PRIMARY KEY, pid TEXT NOT NULL DEFAULT '',"
                    " at INTEGER NOT NULL)")
        con.executemany("INSERT INTO page_loads(pid, at) VALUES(?, ?)",
                        ((rng.choice(PIDS) if rng.random() < 0.9 else "", 1700000000 + i) for i in range(rows)))
        con.executemany("INSERT INTO clicks(pid, num_iid, shop, at) VALUES(?, ?, ?, ?)",
                        ((rng.choice(PIDS), (1000 + i) if i % 2 else None, None if i % 2 else "shop%d" % (i % 97),
                          1700000000 + i) for i in range(rows)))
    con.close()
    print(json.dumps({"rows_each": rows, "fill_s": round(time.monotonic() - start, 1)}))


def timed_get(port, target, timeout=60):
    start = time.monotonic()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request("GET", target)
        reply = conn.getresponse()
        reply.read()
        status = reply.status
    except Exception:
        status = 0
    finally:
        conn.close()
    return status, time.monotonic() - start


def summary(samples):
    if not samples:
        return None
    ms = sorted(s * 1000 for s in samples)
    return {"n": len(ms), "p50_ms": round(statistics.median(ms), 1), "max_ms": round(ms[-1], 1)}


def measure(port, seconds):
    stats_target = "/taobao/I/count.html?pid=" + PIDS[0]
    checkin_target = "/taobao/I/ok_vm.php?pid=" + PIDS[1]
    click_target = "/click?pid=%s&shop=bench" % PIDS[2]
    alone = {
        "load_alone": summary([timed_get(port, stats_target)[1] for _ in range(5)]),
        "checkin_alone": summary([timed_get(port, checkin_target)[1] for _ in range(5)]),
    }
    stop_at = time.monotonic() + seconds
    loads, failures = [], [0]

    def loader():
        while time.monotonic() < stop_at:
            status, elapsed = timed_get(port, stats_target)
            if status == 200:
                loads.append(elapsed)
            else:
                failures[0] += 1

    loaders = [threading.Thread(target=loader, daemon=True) for _ in range(4)]
    for thread in loaders:
        thread.start()
    time.sleep(0.5)
    checkins, clicks = [], []
    while time.monotonic() < stop_at:
        status, elapsed = timed_get(port, checkin_target)
        checkins.append(elapsed if status == 200 else float("inf"))
        status, elapsed = timed_get(port, click_target)
        clicks.append(elapsed if status == 302 else float("inf"))
        time.sleep(0.1)
    for thread in loaders:
        thread.join(timeout=120)
    result = dict(alone)
    result.update({
        "loads_under_load": summary(loads),
        "load_failures": failures[0],
        "checkin_under_load": summary(checkins),
        "checkins_over_5s": sum(1 for c in checkins if c > 5),
        "click_under_load": summary(clicks),
    })
    print(json.dumps(result))


if __name__ == "__main__":
    if sys.argv[1] == "fill":
        fill(sys.argv[2], int(sys.argv[3]))
    else:
        measure(int(sys.argv[2]), float(sys.argv[3]))
