"""End to end: the real link (through the link harness) and a real connector.

    connector_e2e.py blender  BUILD_DIR SOURCE_DIR
    connector_e2e.py sketchup BUILD_DIR SOURCE_DIR
    connector_e2e.py 3dsmax   BUILD_DIR SOURCE_DIR
    connector_e2e.py blender-flatpak BUILD_DIR SOURCE_DIR
    connector_e2e.py dotnet   BUILD_DIR SOURCE_DIR

blender: Debian's Blender with its normal user interface under a private
Xvfb, the connector installed by connector_install into a temporary Blender
configuration folder and loaded by Blender itself at start. blender-flatpak:
the same Blender run the way a Flatpak runs it, its configuration folder
inside the sandbox's own folder under the home. sketchup, 3dsmax:
the connectors' host-independent code under Debian's ruby and python3, with
stand-ins for the programs. dotnet: the Rhino and Revit connectors' shared
core on the machine's .NET runtime, in a stand-in host
(KAVELO_DOTNET_TEST_HOST names its built assembly). Each run has its own HOME, XDG_CONFIG_HOME and
temporary folder; every wait is bounded.
"""

import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

MODE, BUILD, SOURCE = sys.argv[1], sys.argv[2], sys.argv[3]
TEST = {"blender": "test_blender_connector_in_blender",
        "blender-flatpak": "test_blender_in_a_flatpak_like_sandbox"}.get(MODE, "test_connector_code_against_the_link")
MODE = MODE.split("-")[0]
# The app key the connector says hello with.
APP = {"dotnet": "rhino"}.get(MODE, MODE)
PYTHON = "/usr/bin/python3"
BLENDER = shutil.which("blender") or "/usr/bin/blender"
# Settings of the harness's state are the defaults: 16:9 at 2048.
OUTPUT = (2048, 1152)


class Process:
    """A child process in its own process group, ended by its id."""

    def __init__(self, args, env, **kw):
        self.proc = subprocess.Popen(args, env=env, start_new_session=True, **kw)

    def stop(self):
        for f in (self.proc.stdin, self.proc.stdout):
            if f:
                try:
                    f.close()
                except OSError:
                    pass
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(timeout=10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait(timeout=10)


class Harness(Process):
    """The link harness: commands as JSON lines on stdin, events and replies
    as JSON lines on stdout."""

    def __init__(self, env):
        # Any free port, so parallel tests never share one.
        super().__init__([os.path.join(BUILD, "link_harness"), "--ports", "0-0"], env,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.backlog = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.strip()
            if line:
                try:
                    self.lines.put(json.loads(line))
                except ValueError:
                    pass
        self.lines.put(None)

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def event(self, name, timeout):
        return self.expect(lambda m: m.get("event") == name, timeout, name)

    def wait_live(self, app, pid, timeout):
        """Asks for the live table until the connector (app, pid) is in it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.send("connectors")
            table = self.event("connectors", 10)["live"]
            for c in table:
                if c["app"] == app and (pid is None or c["pid"] == pid):
                    return c
            time.sleep(0.5)
        raise AssertionError("no hello from %s (pid %s)" % (app, pid))

    def capture(self, app, pid, kind, timeout):
        # A host says no hello while it draws: on a slow machine the drawing
        # just done can leave it unseen for longer than a hello counts. The
        # harness then finds no live connector; ask again after its next hello.
        deadline = time.monotonic() + 30
        while True:
            self.send("capture %s %d %s" % (app, pid, kind))
            result = self.event("capture-result", timeout)
            if result.get("error") != "no live connector" or time.monotonic() > deadline:
                return result
            time.sleep(0.5)

    def expect(self, predicate, timeout, what):
        """The first line, seen before or still to come, that matches."""
        for i, msg in enumerate(self.backlog):
            if predicate(msg):
                return self.backlog.pop(i)
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for " + what)
            try:
                msg = self.lines.get(timeout=left)
            except queue.Empty:
                raise AssertionError("timed out waiting for " + what)
            if msg is None:
                raise AssertionError("the harness ended while waiting for " + what)
            if predicate(msg):
                return msg
            self.backlog.append(msg)


class ConnectorEndToEnd(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="kavelo-connector-e2e-")
        self.addCleanup(shutil.rmtree, self.top, True)
        self.env = dict(os.environ)
        for k in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"):
            self.env.pop(k, None)
        self.env.update(HOME=os.path.join(self.top, "home"), XDG_CONFIG_HOME=os.path.join(self.top, "config"),
                        XDG_DATA_HOME=os.path.join(self.top, "data"), TMPDIR=self.top)
        for d in ("home", "config", "data"):
            os.makedirs(os.path.join(self.top, d))
        self.processes = []
        self.addCleanup(self._stop_all)
        self.press = os.path.join(self.top, "press-capture-button")

    def _stop_all(self):
        for p in reversed(self.processes):
            p.stop()

    def start(self, args, **kw):
        p = Process(args, self.env, **kw)
        self.processes.append(p)
        return p

    def harness(self):
        h = Harness(self.env)
        self.processes.append(h)
        return h

    def start_xvfb(self):
        """A private X server; answers its display name."""
        r, w = os.pipe()
        p = Process(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                    self.env, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.insert(0, p)  # stopped last
        os.close(w)
        ready = threading.Event()
        number = []

        def read():
            with os.fdopen(r) as f:
                number.append(f.readline().strip())
            ready.set()

        threading.Thread(target=read, daemon=True).start()
        self.assertTrue(ready.wait(30) and number and number[0], "Xvfb did not start")
        return ":" + number[0]

    def make_blend(self, name, cameras):
        """A scene file: the default cube, and the given cameras aimed at it."""
        path = os.path.join(self.top, name + ".blend")
        script = (
            "import bpy, json, mathutils\n"
            "for o in [o for o in bpy.data.objects if o.type == 'CAMERA']:\n"
            "    bpy.data.objects.remove(o, do_unlink=True)\n"
            "for name, loc in json.loads(%r):\n"
            "    cam = bpy.data.objects.new(name, bpy.data.cameras.new(name))\n"
            "    cam.location = loc\n"
            "    d = mathutils.Vector((0, 0, 0)) - cam.location\n"
            "    cam.rotation_euler = d.to_track_quat('-Z', 'Y').to_euler()\n"
            "    bpy.context.scene.collection.objects.link(cam)\n"
            "bpy.ops.wm.save_as_mainfile(filepath=%r)\n" % (json.dumps(cameras), path))
        subprocess.run([BLENDER, "-b", "--factory-startup", "--python-expr", script], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)
        self.assertTrue(os.path.exists(path))
        return path

    def blender_version_folder(self):
        out = subprocess.run([BLENDER, "--version"], env=self.env, capture_output=True, text=True, timeout=60).stdout
        version = out.split()[1]  # "Blender 3.4.1"
        return ".".join(version.split(".")[:2])

    def install_blender_connector(self):
        # A Blender that has been opened once has its version folder.
        os.makedirs(os.path.join(self.top, "config", "blender", self.blender_version_folder()))
        tool = os.path.join(BUILD, "connector_install_tool")
        out = subprocess.run([tool, "install", "blender"], env=self.env, capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(json.loads(out.stdout), ["Blender " + self.blender_version_folder()])
        status = json.loads(subprocess.run([tool, "status"], env=self.env, capture_output=True, text=True,
                                           timeout=60).stdout)
        self.assertEqual(status[4]["installed"], status[4]["versions"])

    def start_blender(self, display, blend, **extra_env):
        """Blender on `blend`; it presses the sidebar's capture button once
        the file named by `self.press` appears."""
        env = dict(self.env, DISPLAY=display, **extra_env)
        log = open(os.path.join(self.top, os.path.basename(blend) + ".log"), "w")
        self.addCleanup(log.close)
        press = (
            "import bpy, os\n"
            "def kavelo_press():\n"
            "    if not os.path.exists(%r):\n"
            "        return 0.3\n"
            "    print('kavelo test: button', bpy.ops.kavelo.capture(), flush=True)\n"
            "bpy.app.timers.register(kavelo_press, first_interval=0.3)\n" % self.press)
        p = Process([BLENDER, blend, "--python-expr", press], env, stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(p)
        return p


    def check_views(self, result, names, document):
        self.assertTrue(result["ok"], result.get("error"))
        views = result["views"]
        self.assertEqual([v["view"] for v in views], names)
        for v in views:
            self.assertEqual((v["width"], v["height"]), OUTPUT)
            self.assertEqual(v["document"], document)
        sources = result["sources"]
        self.assertEqual([s["view"] for s in sources], names)
        for src in sources:
            self.assertEqual((src["app"], src["method"]), (APP, "connector"))
            self.assertEqual((src["width"], src["height"]), OUTPUT)
        return views

    def test_blender_connector_in_blender(self):
        self.install_blender_connector()
        two = self.make_blend("two_cameras", [["Front", [0, -9, 3]], ["Side", [9, 0, 4]]])
        none = self.make_blend("no_camera", [])
        display = self.start_xvfb()
        h = self.harness()
        h.event("link-started", 30)

        blender = self.start_blender(display, two)
        live = h.wait_live("blender", blender.proc.pid, 120)
        self.assertEqual(live["document"], "two_cameras")
        self.assertEqual(live["version"], "2.0.1")

        result = h.capture("blender", blender.proc.pid, "capture", 60)
        self.check_views(result, ["Perspective"], "two_cameras")

        result = h.capture("blender", blender.proc.pid, "views", 150)
        views = self.check_views(result, ["Front", "Side"], "two_cameras")
        with open(views[0]["file"], "rb") as a, open(views[1]["file"], "rb") as b:
            self.assertNotEqual(a.read(), b.read(), "both cameras gave the same picture")
        self.keep_artifacts("blender", result["views"])

        # The sidebar's button sends the view without a request: a new source.
        open(self.press, "w").close()
        done = h.event("capture-done", 60)["payload"]
        self.assertEqual([(s["app"], s["method"], s["view"], s["document"], s["width"], s["height"])
                          for s in done["sources"]],
                         [("blender", "connector", "Perspective", "two_cameras") + OUTPUT])
        os.remove(self.press)

        blender.stop()
        blender = self.start_blender(display, none)
        h.wait_live("blender", blender.proc.pid, 120)
        result = h.capture("blender", blender.proc.pid, "views", 150)
        self.assertFalse(result["ok"])
        self.assertEqual(result["error"], "This Blender scene has no cameras to send as saved views.")

    def test_blender_in_a_flatpak_like_sandbox(self):
        # Kavelo runs on the host, where XDG_CONFIG_HOME is unset: hub.json
        # goes under ~/.config. Blender's XDG_CONFIG_HOME points into the
        # sandbox's folder, where its versions live too.
        home = os.path.join(self.top, "home")
        del self.env["XDG_CONFIG_HOME"]
        sandbox_config = os.path.join(home, ".var", "app", "org.blender.Blender", "config")
        version = self.blender_version_folder()
        os.makedirs(os.path.join(sandbox_config, "blender", version))
        out = subprocess.run([os.path.join(BUILD, "connector_install_tool"), "install", "blender"], env=self.env,
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(json.loads(out.stdout), ["Blender %s (Flatpak)" % version])
        self.assertTrue(os.path.isfile(os.path.join(sandbox_config, "blender", version, "scripts", "startup",
                                                    "kavelo_connector.py")))

        blend = self.make_blend("flatpak_scene", [["Front", [0, -9, 3]]])
        display = self.start_xvfb()
        h = self.harness()
        started = h.event("link-started", 30)
        self.assertEqual(started["hubFile"], os.path.join(home, ".config", "Kavelo", "hub.json"))
        blender = self.start_blender(display, blend, XDG_CONFIG_HOME=sandbox_config)
        live = h.wait_live("blender", blender.proc.pid, 120)
        self.assertEqual(live["document"], "flatpak_scene")
        self.check_views(h.capture("blender", blender.proc.pid, "capture", 60), ["Perspective"], "flatpak_scene")

    def run_stand_in(self, views, upload_first=False, empty_view="", manual=False, fail_capture=False, busy=False,
                     huge_view="", refuse=False, clashes=0, throwing=False, stalled=False, **kw):
        script = {"sketchup": ["ruby", os.path.join(SOURCE, "tests", "connectors", "sketchup_fake_host.rb")],
                  "3dsmax": [PYTHON, os.path.join(SOURCE, "tests", "connectors", "max_fake_host.py")],
                  "dotnet": ["dotnet", os.environ.get("KAVELO_DOTNET_TEST_HOST", "")]}[MODE]
        self.env.update(KAVELO_TEST_VIEWS=",".join(views), KAVELO_TEST_SECONDS="120",
                        KAVELO_TEST_UPLOAD_FIRST="1" if upload_first else "", KAVELO_TEST_EMPTY_VIEW=empty_view,
                        KAVELO_TEST_MANUAL="1" if manual else "", KAVELO_TEST_FAIL_CAPTURE="1" if fail_capture else "",
                        KAVELO_TEST_BUSY="1" if busy else "", KAVELO_TEST_HUGE_VIEW=huge_view,
                        KAVELO_TEST_REFUSE="1" if refuse else "", KAVELO_TEST_CLASHES=str(clashes),
                        KAVELO_TEST_THROWING="1" if throwing else "", KAVELO_TEST_STALLED="1" if stalled else "")
        return self.start(script, **kw)

    def test_connector_code_against_the_link(self):
        names = {"sketchup": ("Scene 1", "This SketchUp model has no scenes to send as saved views.", "SketchUp"),
                 "3dsmax": ("Perspective", "This 3ds Max scene has no cameras to send as saved views.", "3ds Max"),
                 "dotnet": ("Perspective", "This test document has no saved views.", "Test host")}
        current_view, no_views, host_name = names[MODE]
        # 3ds Max lists its cameras by name; the others their views in the document's order.
        saved_views = ["Back", "Front"] if MODE == "3dsmax" else ["Front", "Back"]
        h = self.harness()
        h.event("link-started", 30)

        host = self.run_stand_in(["Front", "Back"], upload_first=True)
        # The upload without a job becomes a source at once.
        done = h.event("capture-done", 30)["payload"]
        self.assertEqual([(s["app"], s["method"], s["view"], s["document"]) for s in done["sources"]],
                         [(APP, "connector", current_view, "Test house")])
        live = h.wait_live(APP, host.proc.pid, 30)
        self.assertEqual((live["version"], live["document"]), ("2.0.1", "Test house"))

        self.check_views(h.capture(APP, host.proc.pid, "capture", 40), [current_view], "Test house")
        views = self.check_views(h.capture(APP, host.proc.pid, "views", 40), saved_views, "Test house")
        if MODE == "dotnet":  # its stand-in draws each view in its own colours
            with open(views[0]["file"], "rb") as a, open(views[1]["file"], "rb") as b:
                self.assertNotEqual(a.read(), b.read(), "both saved views gave the same picture")

        host.stop()
        host = self.run_stand_in([])
        h.wait_live(APP, host.proc.pid, 30)
        result = h.capture(APP, host.proc.pid, "views", 40)
        self.assertEqual((result["ok"], result["error"]), (False, no_views))

        # A picture the link refuses ends the job at once with the link's
        # reason, not after the job's wait with the time-out text.
        host.stop()
        host = self.run_stand_in(["Front", "Back"], empty_view="Back")
        h.wait_live(APP, host.proc.pid, 30)
        result = h.capture(APP, host.proc.pid, "views", 40)
        self.assertEqual((result["ok"], result["error"]),
                         (False, "Kavelo refused the picture of \u201cBack\u201d: empty image."))
        host.stop()

        if MODE == "dotnet":
            # A drawing that fails, a host too busy to draw in time, a host that
            # refuses to run the work, or a picture larger than the link takes
            # ends the job at once with the reason. (A refusal waited out would
            # end with the busy text.)
            for stand_in, kind, error in (
                    ({"fail_capture": True}, "capture",
                     "Test host couldn't capture the view: the view could not be drawn"),
                    ({"busy": True}, "capture", "Test host was busy and couldn't capture the view in time."),
                    ({"refuse": True}, "capture", "Test host refused to capture the view."),
                    ({"huge_view": "Back"}, "views", "The picture of \u201cBack\u201d is too large to send to Kavelo.")):
                host = self.run_stand_in(["Front", "Back"], **stand_in)
                h.wait_live(APP, host.proc.pid, 30)
                result = h.capture(APP, host.proc.pid, kind, 40)
                self.assertEqual((result["ok"], result.get("error")), (False, error))
                host.stop()

            # A step on the host's thread that throws leaves the steps queued
            # behind it to run (each of the connector's is queued behind one),
            # and a request to run a step that clashes with another thread's
            # is made again (each of the connector's clashes twice first).
            for stand_in in ({"throwing": True}, {"clashes": 2}):
                host = self.run_stand_in(["Front", "Back"], **stand_in)
                h.wait_live(APP, host.proc.pid, 30)
                self.check_views(h.capture(APP, host.proc.pid, "capture", 40), [current_view], "Test house")
                self.check_views(h.capture(APP, host.proc.pid, "views", 40), saved_views, "Test house")
                host.stop()

            # A job that gave up on a host too busy to start its step withdraws
            # the step: once the host is free, it draws nothing that nobody waits for.
            host = self.run_stand_in(["Front", "Back"], stalled=True, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
            h.wait_live(APP, host.proc.pid, 30)
            for kind in ("capture", "views"):
                result = h.capture(APP, host.proc.pid, kind, 40)
                self.assertEqual((result["ok"], result.get("error")),
                                 (False, "Test host was busy and couldn't capture the view in time."))
            out, _ = host.proc.communicate("free\n", timeout=30)
            self.assertEqual([json.loads(line) for line in out.splitlines() if line.startswith("{")], [{"drawn": []}])
            host.stop()

        # Captures started in the program that go wrong tell the user which
        # way: refused by Kavelo, not drawn, or Kavelo out of reach.
        host = self.run_stand_in([], manual=True, stdout=subprocess.PIPE, text=True)
        out, _ = host.proc.communicate(timeout=60)
        messages = [json.loads(line)["message"] for line in out.splitlines() if line.startswith("{")]
        expected = ["Kavelo refused the picture: unreadable image.",
                    "%s couldn't capture the view: the view could not be drawn" % host_name]
        if MODE == "dotnet":  # its stand-in also tries a token that isn't the link's
            expected.append("Kavelo refused the picture: bad token.")
        self.assertEqual(len(messages), len(expected) + 1, out)
        self.assertEqual(messages[:-1], expected)
        self.assertTrue(messages[-1].startswith("Couldn't reach Kavelo: "), messages[-1])


    def keep_artifacts(self, prefix, views):
        folder = os.environ.get("KAVELO_TEST_ARTIFACTS") or os.path.join(SOURCE, "test-artifacts")
        os.makedirs(os.path.join(folder, "connectors"), exist_ok=True)
        for v in views:
            shutil.copyfile(v["file"], os.path.join(folder, "connectors", "%s-%s.png" % (prefix, v["view"])))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", "ConnectorEndToEnd." + TEST])
