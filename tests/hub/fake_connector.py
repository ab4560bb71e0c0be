#!/usr/bin/env python3
"""A scripted connector for tests: finds the link through hub.json, says hello
and answers the jobs it is handed the way a plug-in in a modelling program
would. Every wait is bounded."""
import argparse
import json
import struct
import sys
import time
import urllib.error
import urllib.request
import zlib


def png(width, height, rgb=(90, 140, 200)):
    row = b"\x00" + bytes(rgb) * width
    raw = zlib.compress(row * height, 1)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


class Link:
    def __init__(self, hub_path, deadline):
        while True:
            try:
                with open(hub_path, encoding="utf-8") as f:
                    hub = json.load(f)
                break
            except (OSError, ValueError):
                if time.monotonic() > deadline:
                    sys.exit("hub.json never appeared")
                time.sleep(0.05)
        self.base = "http://127.0.0.1:%d" % hub["port"]
        self.token = hub["token"]

    def post(self, path, body):
        req = urllib.request.Request(self.base + path, data=body, method="POST",
                                     headers={"X-Kavelo-Token": self.token})
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                return r.status, json.loads(r.read())
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--hub", required=True)
    p.add_argument("--app", default="blender")
    p.add_argument("--pid", type=int, default=4242)
    p.add_argument("--mode", choices=["answer", "fail", "unsolicited"], default="answer")
    p.add_argument("--views", type=int, default=3, help="images for a views job")
    p.add_argument("--jobs", type=int, default=1, help="jobs to answer before leaving")
    p.add_argument("--max-seconds", type=float, default=60)
    a = p.parse_args()
    deadline = time.monotonic() + a.max_seconds
    link = Link(a.hub, deadline)
    hello = json.dumps({"app": a.app, "pid": a.pid, "version": "test", "hostVersion": "3.4.1",
                        "document": "House.blend", "view": "Camera"}).encode()

    if a.mode == "unsolicited":
        status, _ = link.post("/v1/hello", hello)
        status, reply = link.post("/v1/capture?app=%s&pid=%d&view=Camera&doc=House" % (a.app, a.pid),
                                  png(400, 300))
        print(json.dumps({"status": status, "reply": reply}), flush=True)
        return 0 if status == 200 else 1

    answered = 0
    while answered < a.jobs:
        if time.monotonic() > deadline:
            sys.exit("no job came")
        status, reply = link.post("/v1/hello", hello)
        if status != 200:
            sys.exit("hello refused: %d %r" % (status, reply))
        for job in reply["jobs"]:
            q = "app=%s&pid=%d&doc=House&job=%s" % (a.app, a.pid, job["id"])
            if a.mode == "fail":
                link.post("/v1/fail?job=" + job["id"], b"  No camera in the scene.\n")
            elif job["kind"] == "views":
                for i in range(a.views):
                    last = "1" if i == a.views - 1 else "0"
                    link.post("/v1/capture?%s&view=View+%d&last=%s" % (q, i + 1, last),
                              png(job["width"], job["height"]))
            else:
                link.post("/v1/capture?%s&view=Camera&last=1" % q, png(job["width"], job["height"]))
            answered += 1
        time.sleep(0.1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
