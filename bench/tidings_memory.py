#!/usr/bin/env python3
"""Tidings end to end with a large feed: peak memory and the time until the list shows.

Writes an RSS feed of N items (a title, a date and a one-line description each, about 145 bytes
an item, so that 100,000 items stay under the reader's 16 MiB cap), serves it from a
loopback HTTP server of this process, and runs the headless Tidings binary with its feed addresses
pointed at that server through the environment, the way a user points the reader at other feeds.
The headless run pictures the window once its first refresh has ended and then quits. Three times
are reported: the run's wall time (start to exit), the time from the start until the picture was
written (the file's modification time), and the time from the large feed's last byte being sent
until the picture was written, which is the time the reader took to show the feed once it had it.
A run still loading at the headless deadline (past the feed's time limit) is pictured as it is and
reported as not shown: the run's log is echoed to stderr (a Release build logs only to the system log
otherwise) and read for the deadline's warning, and a picture written no earlier than the deadline
counts as one taken at the deadline even when that line is missing. Only a run pictured after its
content stopped being busy counts as shown. Peak RSS comes from `/usr/bin/time -v`.

    bench/tidings_memory.py [--binary build/tidings/tidings] [--items 10000 100000] [--timeout 180]
                            [--limit-mb 4096]

A run whose resident memory passes the limit, or that runs past the timeout, is stopped (the
machine is shared) and reported as such.

Prints one line per size: items, peak RSS in MB, the time the list was shown (or "no"), the three
times in seconds, the whole process's user and system CPU time, exit status, and the picture's path
(and, for 100,000 items, the goal).
"""

import argparse
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

# The headless run's deadline (HEADLESS_WAIT in kiv_macos_app/root/native_root.h): a picture
# written this long after the start was taken however busy the content still was.
HEADLESS_DEADLINE_S = 30.0

ITEM = (
    "<item><title>Item {i} of the week</title>"
    "<pubDate>Tue, 07 May 2024 08:09:00 GMT</pubDate>"
    "<description>Summary of item {i}.</description></item>\n"
)


def feed(items):
    head = (
        '<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>'
        "<title>Large feed</title><link>http://127.0.0.1/</link><description>Generated</description>\n"
    )
    return (head + "".join(ITEM.format(i=i) for i in range(items)) + "</channel></rss>\n").encode()


SMALL = feed(3)


class FeedHandler(http.server.BaseHTTPRequestHandler):
    body = b""
    # Wall-clock times (time.time()) at which the large feed was sent in full, one per request.
    sent = None

    def do_GET(self):  # noqa: N802 (the server's name for it)
        big = self.path.startswith("/big.xml")
        payload = self.body if big else SMALL
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)
        self.wfile.flush()
        if big:
            self.sent.append(time.time())

    def log_message(self, *args):
        pass


def child_pids(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def children_rss_mb(pid):
    total = 0
    for child in child_pids(pid):
        try:
            with open(f"/proc/{child}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def stop_children(pid):
    for child in child_pids(pid):
        try:
            os.kill(child, 9)
        except OSError:
            pass


def run(binary, items, timeout, workdir, limit_mb, prefix=()):
    sent = []
    handler = type("Handler", (FeedHandler,), {"body": feed(items), "sent": sent})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    port = server.server_address[1]
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    picture = os.path.join(workdir, f"tidings-{items}.png")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(
        {
            "KIV_TIDINGS_FIRST_FEED": f"http://127.0.0.1:{port}/big.xml",
            "KIV_TIDINGS_SECOND_FEED": f"http://127.0.0.1:{port}/small.xml",
            "KIV_TIDINGS_SECOND_MIRROR": f"http://127.0.0.1:{port}/small.xml",
            "KIV_SCREENSHOT": picture,
            "QT_QPA_PLATFORM": "offscreen",
            # Release builds echo their log to stderr only when asked; the deadline's warning is
            # read from there.
            "KIV_LOG_STDERR": "1",
        }
    )
    if os.path.exists(picture):
        os.remove(picture)
    started = time.monotonic()
    started_wall = time.time()
    proc = subprocess.Popen(
        ["/usr/bin/time", "-v", *prefix, binary],
        env=env,
        cwd=workdir,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        text=True,
    )
    err = []
    reader = threading.Thread(target=lambda: err.append(proc.stderr.read()), daemon=True)
    reader.start()
    status = None
    # The machine is shared: a run past the memory limit or the time limit is stopped here.
    while proc.poll() is None:
        if time.monotonic() - started > timeout:
            status = "timeout"
            stop_children(proc.pid)
            break
        if limit_mb and children_rss_mb(proc.pid) > limit_mb:
            status = f"stopped above {limit_mb} MB"
            stop_children(proc.pid)
            break
        time.sleep(0.05)
    proc.wait()
    reader.join(timeout=10)
    wall = time.monotonic() - started
    stderr = "".join(err)
    if status is None:
        status = proc.returncode
    server.shutdown()
    server.server_close()
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", stderr)
    user = re.search(r"User time \(seconds\): ([\d.]+)", stderr)
    system = re.search(r"System time \(seconds\): ([\d.]+)", stderr)
    signal = re.search(r"Command terminated by signal (\d+)", stderr)
    pictured = os.stat(picture).st_mtime if os.path.exists(picture) else None
    # A run still loading at the headless deadline is pictured as it is: its list was not shown.
    at_deadline = "still busy at the deadline" in stderr or (
        pictured is not None and pictured - started_wall >= HEADLESS_DEADLINE_S
    )
    shown = pictured is not None and not at_deadline and not signal
    if at_deadline:
        status = f"{status}, pictured at the deadline with the list not shown"
    elif pictured is None:
        status = f"{status}, no picture"
    return {
        "shown": shown,
        "items": items,
        "peak_mb": int(peak.group(1)) / 1024 if peak else None,
        "wall_s": wall,
        "user_s": float(user.group(1)) if user else None,
        "system_s": float(system.group(1)) if system else None,
        "pictured_s": pictured - started_wall if pictured is not None else None,
        "shown_s": pictured - started_wall if shown else None,
        "after_feed_s": pictured - sent[0] if pictured is not None and sent else None,
        "status": f"signal {signal.group(1)}" if signal else status,
        "picture": picture if os.path.exists(picture) else None,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--binary", default=os.path.join(here, "build", "tidings", "tidings"))
    parser.add_argument("--items", type=int, nargs="+", default=[10000, 100000])
    parser.add_argument("--timeout", type=float, default=180)
    parser.add_argument("--workdir", default=None)
    parser.add_argument("--limit-mb", type=float, default=4096, help="stop a run whose RSS passes this")
    parser.add_argument("--wrap", default="", help="a command the binary runs under, e.g. 'heaptrack -o out'")
    args = parser.parse_args()
    workdir = args.workdir or tempfile.mkdtemp(prefix="tidings-memory-")
    os.makedirs(workdir, exist_ok=True)
    for n in args.items:
        r = run(os.path.abspath(args.binary), n, args.timeout, workdir, args.limit_mb, args.wrap.split())
        peak = f"{r['peak_mb']:.0f} MB" if r["peak_mb"] is not None else "?"
        seconds = lambda v: f"{v:.2f} s" if v is not None else "?"  # noqa: E731
        print(
            f"items {r['items']}: peak RSS {peak}, wall {seconds(r['wall_s'])}, "
            f"shown {seconds(r['shown_s']) if r['shown'] else 'no'}, "
            f"pictured {seconds(r['pictured_s'])} after start, {seconds(r['after_feed_s'])} after the feed was sent, "
            f"CPU {seconds(r['user_s'])} user and {seconds(r['system_s'])} system, "
            f"status {r['status']}, picture {r['picture'] or 'none'}"
            + ("; goal: shown within 3 s, under 800 MB" if n == 100000 else ""),
            flush=True,
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
