"""The Blender connector's link code outside Blender, with a stand-in bpy
module: finding hub.json from inside a Flatpak or Snap sandbox, and what a
failed upload or capture tells Kavelo and the user, against the real link.

    blender_connector_test.py LINK_HARNESS
"""
import json
import os
import queue
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import types
import unittest
import zlib
from unittest import mock

HARNESS = sys.argv.pop(1) if len(sys.argv) > 1 else None
HERE = os.path.dirname(os.path.abspath(__file__))


def stand_in_bpy():
    bpy = types.ModuleType("bpy")
    bpy.app = types.SimpleNamespace(version_string="4.2.0")
    bpy.data = types.SimpleNamespace(filepath="/models/Test house.blend")
    bpy.types = types.SimpleNamespace(Operator=object, Panel=object)
    return bpy


sys.modules["bpy"] = stand_in_bpy()
sys.path.insert(0, os.path.join(HERE, "..", "..", "connectors", "blender"))
import kavelo_connector as kc  # noqa: E402


def flat_png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def write_hub(folder, port, token):
    os.makedirs(os.path.join(folder, "Kavelo"), exist_ok=True)
    with open(os.path.join(folder, "Kavelo", "hub.json"), "w") as f:
        json.dump({"port": port, "token": token, "pid": 1, "version": "2.0.1"}, f)


ENV_KEYS = ("XDG_CONFIG_HOME", "HOST_XDG_CONFIG_HOME", "SNAP_REAL_HOME", "HOME")


class FindingKavelo(unittest.TestCase):
    def test_hub_is_found_from_blenders_own_install_and_from_sandboxes(self):
        top = tempfile.mkdtemp(prefix="kavelo-blender-hub-")
        self.addCleanup(shutil.rmtree, top, True)
        home = os.path.join(top, "home")
        flatpak_config = os.path.join(home, ".var", "app", "org.blender.Blender", "config")
        snap_home = os.path.join(home, "snap", "blender", "5012")
        # (environment Blender runs in, folder Kavelo wrote hub.json under)
        cases = {
            "Blender's own install": ({"HOME": home, "XDG_CONFIG_HOME": os.path.join(top, "cfg")},
                                      os.path.join(top, "cfg")),
            "no XDG_CONFIG_HOME": ({"HOME": home}, os.path.join(home, ".config")),
            "relative XDG_CONFIG_HOME": ({"HOME": home, "XDG_CONFIG_HOME": "cfg"}, os.path.join(home, ".config")),
            "Flatpak": ({"HOME": home, "XDG_CONFIG_HOME": flatpak_config}, os.path.join(home, ".config")),
            "Flatpak, host's own XDG_CONFIG_HOME": (
                {"HOME": home, "XDG_CONFIG_HOME": flatpak_config,
                 "HOST_XDG_CONFIG_HOME": os.path.join(top, "host-cfg")}, os.path.join(top, "host-cfg")),
            "Snap": ({"HOME": snap_home, "XDG_CONFIG_HOME": os.path.join(snap_home, ".config"),
                      "SNAP_REAL_HOME": home}, os.path.join(home, ".config")),
        }
        for port, (what, (env, written_under)) in enumerate(cases.items(), start=40001):
            with self.subTest(what):
                write_hub(written_under, port, "token-%d" % port)
                try:
                    kept = {k: v for k, v in os.environ.items() if k not in ENV_KEYS}
                    with mock.patch.dict(os.environ, dict(kept, **env), clear=True):
                        self.assertEqual(kc.read_hub(), (port, "token-%d" % port))
                finally:
                    os.remove(os.path.join(written_under, "Kavelo", "hub.json"))


class Harness:
    def __init__(self, roaming):
        self.proc = subprocess.Popen([HARNESS, "--roaming", roaming, "--ports", "0-0"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.started = self.expect("link-started", 60)

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def expect(self, event, timeout, while_waiting=None):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if while_waiting:
                while_waiting()
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                continue
            if line.get("event") == event:
                return line
        raise AssertionError("no %s event" % event)

    def close(self):
        self.send("quit")
        try:
            self.proc.wait(timeout=60)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()


@unittest.skipUnless(HARNESS, "needs the link harness")
class FailuresAgainstTheLink(unittest.TestCase):
    def setUp(self):
        top = tempfile.mkdtemp(prefix="kavelo-blender-link-")
        self.addCleanup(shutil.rmtree, top, True)
        self.harness = Harness(top)
        self.addCleanup(self.harness.close)
        env = {k: v for k, v in os.environ.items() if k not in ENV_KEYS}
        env.update(HOME=os.path.join(top, "home"), XDG_CONFIG_HOME=top)
        patcher = mock.patch.dict(os.environ, env, clear=True)
        patcher.start()
        self.addCleanup(patcher.stop)
        self.cameras = [types.SimpleNamespace(name="Front"), types.SimpleNamespace(name="Back")]
        self.drawings = {}  # camera name (None: the 3D view) -> picture bytes, or an exception
        for name, value in (("current_view_name", lambda: "Perspective"),
                            ("scene_cameras", lambda: self.cameras), ("render_view", self.render)):
            patcher = mock.patch.object(kc, name, value)
            patcher.start()
            self.addCleanup(patcher.stop)

    def render(self, width, height, hide_grid, camera=None):
        drawn = self.drawings.get(camera.name if camera else None, flat_png(width, height, (90, 90, 90)))
        if isinstance(drawn, Exception):
            raise drawn
        return drawn

    def test_a_refused_picture_ends_the_job_with_the_links_reason(self):
        self.drawings["Back"] = b""
        kc._hello_and_work()  # live
        self.harness.send("capture blender %d views" % os.getpid())
        result = self.harness.expect("capture-result", 60, while_waiting=kc._hello_and_work)
        self.assertEqual((result["ok"], result["error"]),
                         (False, "Kavelo refused the picture of \u201cBack\u201d: empty image."))

    def test_the_sidebar_button_tells_what_went_wrong(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed = s.getsockname()[1]
        cases = [
            ("a picture Kavelo can't read", b"not a picture at all", None,
             ("ERROR", "Kavelo refused the picture: unreadable image.")),
            ("a drawing that fails", ValueError("out of video memory"), None,
             ("ERROR", "Blender couldn't capture the view: out of video memory")),
            ("Kavelo out of reach", None, closed, ("ERROR", "Couldn't reach Kavelo: ")),
            ("a good picture", None, None, ("INFO", "Sent to Kavelo.")),
        ]
        for what, drawing, port, (level, text) in cases:
            with self.subTest(what):
                self.drawings.clear()
                if drawing is not None:
                    self.drawings[None] = drawing
                hub = kc.read_hub()
                with mock.patch.object(kc, "read_hub", lambda: (port or hub[0], hub[1])):
                    got = kc.send_current_view()
                self.assertEqual(got[0], level)
                self.assertTrue(got[1].startswith(text) if port else got[1] == text, got[1])


if __name__ == "__main__":
    unittest.main(verbosity=2)
