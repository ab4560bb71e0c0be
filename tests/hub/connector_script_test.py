#!/usr/bin/env python3
"""End-to-end over loopback: the link harness (real link and application
state) serving a scripted connector process. Usage:
connector_script_test.py HARNESS FAKE_CONNECTOR CASE"""
import json
import os
import queue
import re
import subprocess
import sys
import tempfile
import threading
import time

HARNESS, CONNECTOR, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
# A Windows harness under Wine names files the Windows way; Wine's drive Z:
# is this machine's root.
WINDOWS = os.environ.get("KAVELO_HARNESS_PLATFORM") == "windows"


def local_path(path):
    if not WINDOWS:
        return path
    if re.match(r"^[Zz]:\\", path):
        path = path[2:]
    return path.replace("\\", "/")


class Harness:
    def __init__(self, root):
        self.proc = subprocess.Popen([HARNESS, "--roaming", root, "--ports", "0-0"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.started = self.expect("link-started")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def expect(self, event, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if line.get("event") == "link-failed":
                sys.exit("link failed: %r" % line)
            if line.get("event") == event:
                return line
        sys.exit("no %s event" % event)

    def wait_connector(self, key):
        for _ in range(600):
            self.send("connectors")
            live = self.expect("connectors")["live"]
            if any("%s:%d" % (c["app"], c["pid"]) == key for c in live):
                return
            time.sleep(0.05)
        sys.exit("connector %s never said hello" % key)

    def close(self):
        self.send("quit")
        try:
            self.proc.wait(timeout=60)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()


def check(cond, what):
    if not cond:
        sys.exit("FAILED: " + what)


def main():
    with tempfile.TemporaryDirectory() as root:
        h = Harness(root)
        hub = local_path(h.started["hubFile"])
        if not WINDOWS:  # POSIX permission bits; Windows has the folder's access list
            check(os.stat(hub).st_mode & 0o777 == 0o600, "hub.json is owner-only")
        conn = None
        try:
            if CASE == "unsolicited":
                out = subprocess.run([CONNECTOR, "--hub", hub, "--mode", "unsolicited", "--pid", "77"],
                                     capture_output=True, text=True, timeout=60)
                check(out.returncode == 0, "upload accepted: " + out.stdout + out.stderr)
                done = h.expect("capture-done")["payload"]
                check(len(done["sources"]) == 1, "one new source")
                src = done["sources"][0]
                check(src["app"] == "blender" and src["method"] == "connector", "a connector source: %r" % src)
                check((src["width"], src["height"]) == (2048, 1152), "framed to the default frame")
                check(os.path.isfile(local_path(src["path"])), "its picture was written")
                return 0
            mode = {"capture": "answer", "views": "answer", "fail": "fail"}[CASE]
            kind = "views" if CASE == "views" else "capture"
            conn = subprocess.Popen([CONNECTOR, "--hub", hub, "--mode", mode, "--pid", "4242", "--views", "3"])
            h.wait_connector("blender:4242")
            # A target in another process of the same program still reaches it.
            h.send("capture blender 999 %s 30000" % kind)
            queued = h.expect("capture-queued")
            check(queued["connector"] == "blender:4242", "queued for the live connector")
            result = h.expect("capture-result")
            if CASE == "fail":
                check(not result["ok"] and result["error"] == "No camera in the scene.", repr(result))
            else:
                check(result["ok"], repr(result))
                views = result["views"]
                want = ["Camera"] if CASE == "capture" else ["View 1", "View 2", "View 3"]
                check([v["view"] for v in views] == want, "views in order: %r" % views)
                for v in views:
                    check((v["width"], v["height"]) == (2048, 1152), "rendered at the job's size")
                    check(v["document"] == "House" and v["pid"] == 4242, repr(v))
            conn.wait(timeout=60)
            check(conn.returncode == 0, "connector ended cleanly")
            return 0
        finally:
            if conn and conn.poll() is None:
                conn.kill()
            h.close()


if __name__ == "__main__":
    sys.exit(main())
