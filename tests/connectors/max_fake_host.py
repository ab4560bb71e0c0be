# Runs the 3ds Max connector's host-independent part against the real link,
# with a stand-in for 3ds Max that draws flat PNG pictures. Saved views
# (cameras) come from KAVELO_TEST_VIEWS ("Front,Back"; empty: none). Says
# hello until it is stopped or KAVELO_TEST_SECONDS (default 60) have passed;
# with KAVELO_TEST_UPLOAD_FIRST=1 it first sends one picture without a job.
import os
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "connectors", "3dsmax"))
import kavelo_max  # noqa: E402


def flat_png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


class FakeMax:
    def __init__(self, views):
        self.views = views

    def pid(self):
        return os.getpid()

    def host_version(self):
        return "26000"

    def document(self):
        return "Test house"

    def view(self):
        return "Perspective"

    def saved_view_names(self):
        return list(self.views)

    def capture(self, width, height, hide_grid):
        return flat_png(width, height, (200, 80, 40))

    def saved_view(self, name, width, height, hide_grid):
        return flat_png(width, height, (40, 80, 200))


def main():
    views = [v for v in os.environ.get("KAVELO_TEST_VIEWS", "").split(",") if v]
    host = FakeMax(views)
    deadline = time.monotonic() + float(os.environ.get("KAVELO_TEST_SECONDS", "60"))
    upload_first = os.environ.get("KAVELO_TEST_UPLOAD_FIRST") == "1"
    while time.monotonic() < deadline:
        hub = kavelo_max.read_hub()
        if hub:
            try:
                if upload_first:  # a capture started inside the program
                    kavelo_max.Link(*hub).upload(host.capture(640, 360, True), host.pid(), host.view(),
                                                 host.document())
                    upload_first = False
                kavelo_max.hello_and_work(kavelo_max.Link(*hub), host)
            except kavelo_max.LinkError as e:
                print("link: %s" % e, file=sys.stderr, flush=True)
        time.sleep(0.3)


if __name__ == "__main__":
    main()
