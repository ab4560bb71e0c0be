# Kavelo connector for 3ds Max.
#
# kavelo_startup.ms loads this module at start, calls tick() every two seconds
# from a timer on the user-interface thread, and capture_now() from the
# "Capture to Kavelo" action. Everything below MaxHost runs without 3ds Max.

import json
import os
import sys
import tempfile
import traceback
import urllib.error
import urllib.parse
import urllib.request

try:
    from pymxs import runtime as rt
except ImportError:  # outside 3ds Max
    rt = None

APP = "3dsmax"
CONNECTOR_VERSION = "2.0.1"
# Kavelo counts a connector as live for 5 s after each hello.
HELLO_INTERVAL_MS = 2000
REQUEST_TIMEOUT = 5.0
MAX_SIDE = 16384
DEFAULT_FRAME = {"aspect": "16:9", "width": 2048, "height": 1152, "hideGrid": True}


def log(text):
    print("[kavelo connector] " + text, file=sys.stderr, flush=True)


def hub_path():
    """hub.json in Kavelo's data folder (the roaming application-data folder
    on Windows, the configuration folder elsewhere)."""
    if sys.platform == "win32":
        base = os.environ.get("APPDATA") or os.path.join(os.path.expanduser("~"), "AppData", "Roaming")
    else:
        base = os.environ.get("XDG_CONFIG_HOME", "")
        if not os.path.isabs(base):  # a relative value is ignored, as Kavelo does
            base = os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(base, "Kavelo", "hub.json")


def read_hub(path=None):
    """(port, token) of the running program, or None."""
    try:
        with open(path or hub_path(), "rb") as f:
            hub = json.loads(f.read().decode("utf-8"))
        port, token = hub.get("port"), hub.get("token")
        if isinstance(port, int) and not isinstance(port, bool) and 0 < port < 65536 \
                and isinstance(token, str) and token:
            return port, token
    except (OSError, ValueError, AttributeError):
        pass
    return None


class LinkError(Exception):
    pass


# Requests go to the loopback address only, never through a proxy.
_opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class Link:
    def __init__(self, port, token):
        self.port, self.token = port, token

    def post(self, path, body=b"", query=None, content_type="application/octet-stream"):
        url = "http://127.0.0.1:%d%s" % (self.port, path)
        if query:
            url += "?" + urllib.parse.urlencode(query, quote_via=urllib.parse.quote)
        req = urllib.request.Request(url, data=body, method="POST")
        req.add_header("X-Kavelo-Token", self.token)
        req.add_header("Content-Type", content_type)
        try:
            with _opener.open(req, timeout=REQUEST_TIMEOUT) as resp:
                return json.loads(resp.read().decode("utf-8") or "null")
        except urllib.error.HTTPError as e:
            raise LinkError("HTTP %d from %s" % (e.code, path))
        except (urllib.error.URLError, OSError, ValueError) as e:
            raise LinkError(str(e))

    def hello(self, host):
        body = {"app": APP, "pid": host.pid(), "version": CONNECTOR_VERSION,
                "hostVersion": host.host_version(), "document": host.document(), "view": host.view()}
        return self.post("/v1/hello", json.dumps(body).encode("utf-8"), content_type="application/json")

    def upload(self, image, pid, view, document, job=None, last=True):
        query = [("app", APP), ("pid", str(pid))]
        if view:
            query.append(("view", view))
        if document:
            query.append(("doc", document))
        if job:
            query.append(("job", job))
        query.append(("last", "1" if last else "0"))
        return self.post("/v1/capture", image, query, "image/png")

    def fail(self, job, reason):
        return self.post("/v1/fail", reason.encode("utf-8"), [("job", job)], "text/plain; charset=utf-8")


def frame_size(spec):
    try:
        width, height = int(spec["width"]), int(spec["height"])
    except (KeyError, TypeError, ValueError):
        return None
    if not (1 <= width <= MAX_SIDE and 1 <= height <= MAX_SIDE):
        return None
    return width, height


def run_job(link, host, job):
    """Carries out one job of a hello reply. The host answers pid(),
    host_version(), document(), view(), capture(w, h, hide_grid) (PNG bytes),
    saved_view_names() and saved_view(name, w, h, hide_grid) (PNG bytes)."""
    job_id = job.get("id") if isinstance(job, dict) else None
    if not isinstance(job_id, str) or not job_id:
        return
    try:
        size = frame_size(job)
        if size is None:
            link.fail(job_id, "The capture request had no usable frame size.")
            return
        hide_grid = bool(job.get("hideGrid", True))
        kind = job.get("kind")
        if kind == "capture":
            image = host.capture(size[0], size[1], hide_grid)
            link.upload(image, host.pid(), host.view(), host.document(), job_id, last=True)
        elif kind == "views":
            names = host.saved_view_names()
            if not names:
                link.fail(job_id, "This 3ds Max scene has no cameras to send as saved views.")
                return
            for i, name in enumerate(names):
                image = host.saved_view(name, size[0], size[1], hide_grid)
                link.upload(image, host.pid(), name, host.document(), job_id, last=(i == len(names) - 1))
        else:
            link.fail(job_id, "This connector doesn't know the request \u201c%s\u201d." % kind)
    except LinkError:
        raise
    except Exception as e:  # a failed drawing must not stop the connector
        log(traceback.format_exc())
        link.fail(job_id, "3ds Max couldn't capture the view: %s" % e)


def hello_and_work(link, host):
    """Says hello and carries out the reply's jobs; answers the reply's frame
    description, or None."""
    reply = link.hello(host)
    if not isinstance(reply, dict):
        return None
    for job in reply.get("jobs") or []:
        run_job(link, host, job)
    frame = reply.get("frame")
    return frame if isinstance(frame, dict) and frame_size(frame) else None


class MaxHost:
    """What 3ds Max shows: the active viewport and the scene's cameras."""

    def pid(self):
        return os.getpid()

    def host_version(self):
        return str(rt.maxVersion()[0])

    def document(self):
        name = rt.maxFileName
        return os.path.splitext(name)[0] if name else None

    def view(self):
        cam = rt.viewport.getCamera()
        return cam.name if cam is not None else str(rt.viewport.getType())

    def capture(self, width, height, hide_grid):
        return self._grab(width, height, hide_grid)

    def saved_view_names(self):
        return sorted(c.name for c in rt.cameras if rt.superClassOf(c) == rt.camera)

    def saved_view(self, name, width, height, hide_grid):
        cam = rt.getNodeByName(name)
        if cam is None:
            raise RuntimeError("the camera %s has gone" % name)
        before = rt.viewport.getCamera()
        before_type = rt.viewport.getType()
        rt.viewport.setCamera(cam)
        try:
            return self._grab(width, height, hide_grid)
        finally:
            if before is not None:
                rt.viewport.setCamera(before)
            else:
                rt.viewport.setType(before_type)

    def _grab(self, width, height, hide_grid):
        active = rt.viewport.activeViewport
        grid = rt.viewport.getGridVisibility(active)
        if hide_grid:
            rt.viewport.setGridVisibility(active, False)
        path = None
        try:
            rt.completeRedraw()
            dib = rt.gw.getViewportDib()
            # The middle of the viewport with the frame's proportions, scaled
            # to the frame size.
            sw, sh = dib.width, dib.height
            if sw * height > sh * width:
                cw, ch = max(1, round(sh * width / height)), sh
            else:
                cw, ch = sw, max(1, round(sw * height / width))
            crop = rt.bitmap(cw, ch)
            rt.pasteBitmap(dib, crop, rt.box2((sw - cw) // 2, (sh - ch) // 2, cw, ch), rt.point2(0, 0))
            fd, path = tempfile.mkstemp(prefix="kavelo-", suffix=".png")
            os.close(fd)
            out = rt.bitmap(width, height, filename=path)
            rt.copy(crop, out)
            rt.save(out)
            rt.close(out)
            with open(path, "rb") as f:
                return f.read()
        finally:
            if hide_grid:
                rt.viewport.setGridVisibility(active, grid)
            if path:
                try:
                    os.remove(path)
                except OSError:
                    pass


class _State:
    frame = dict(DEFAULT_FRAME)


def tick():
    """One hello; called from the start-up script's timer."""
    hub = read_hub()
    if hub is None or rt is None:
        return
    try:
        frame = hello_and_work(Link(*hub), MaxHost())
        if frame:
            _State.frame = frame
    except LinkError:
        pass  # Kavelo is not running; the next tick tries again
    except Exception:
        log(traceback.format_exc())


def capture_now():
    """Sends the active viewport to Kavelo without a request."""
    hub = read_hub()
    if hub is None:
        rt.messageBox("Kavelo isn't running.", title="Kavelo")
        return
    host = MaxHost()
    width, height = frame_size(_State.frame)
    try:
        image = host.capture(width, height, bool(_State.frame.get("hideGrid", True)))
        Link(*hub).upload(image, host.pid(), host.view(), host.document())
    except LinkError as e:
        rt.messageBox("Couldn't reach Kavelo: %s" % e, title="Kavelo")
