# Kavelo connector for Blender.
#
# Installed into Blender's scripts/startup folder, so Blender loads it at start
# and calls register(). It finds the Kavelo program through hub.json, says
# hello over the local link every few seconds, carries out the capture
# requests the hello replies hand out, and offers a sidebar panel in the 3D
# view with a button that sends the current view to Kavelo.

bl_info = {
    "name": "Kavelo",
    "author": "Kavelo",
    "version": (2, 0, 1),
    "blender": (3, 0, 0),
    "location": "3D View > Sidebar > Kavelo",
    "description": "Sends the 3D view to Kavelo for renders",
    "category": "3D View",
}

import json
import os
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.parse
import urllib.request

import bpy

APP = "blender"
CONNECTOR_VERSION = "2.0.1"
# The program counts a connector as live for 5 s after each hello.
HELLO_INTERVAL = 2.0
REQUEST_TIMEOUT = 5.0
DEFAULT_FRAME = {"aspect": "16:9", "width": 2048, "height": 1152, "hideGrid": True}


def log(text):
    print("[kavelo connector] " + text, file=sys.stderr, flush=True)


# --- The link ---------------------------------------------------------------

def hub_paths():
    """Where hub.json may be, in Kavelo's data folder (the roaming
    application-data folder on Windows, the configuration folder elsewhere),
    most likely first. A Blender in a Flatpak or Snap sandbox gets the
    sandbox's own XDG_CONFIG_HOME, so the folder Kavelo writes to is also
    looked for through the host's configuration folder and the real home."""
    if sys.platform == "win32":
        base = os.environ.get("APPDATA") or os.path.join(os.path.expanduser("~"), "AppData", "Roaming")
        return [os.path.join(base, "Kavelo", "hub.json")]
    bases = []
    # A relative value is ignored, as Kavelo does.
    for var in ("XDG_CONFIG_HOME", "HOST_XDG_CONFIG_HOME"):
        value = os.environ.get(var, "")
        if os.path.isabs(value):
            bases.append(value)
    for home in (os.environ.get("SNAP_REAL_HOME", ""), os.path.expanduser("~")):
        if os.path.isabs(home):
            bases.append(os.path.join(home, ".config"))
    paths = []
    for base in bases:
        path = os.path.join(base, "Kavelo", "hub.json")
        if path not in paths:
            paths.append(path)
    return paths


def read_hub_file(path):
    """(port, token) from one hub.json, or None."""
    try:
        with open(path, "rb") as f:
            hub = json.loads(f.read().decode("utf-8"))
        port, token = hub.get("port"), hub.get("token")
        if isinstance(port, int) and not isinstance(port, bool) and 0 < port < 65536 \
                and isinstance(token, str) and token:
            return port, token
    except (OSError, ValueError, AttributeError):
        pass
    return None


def read_hub():
    """(port, token) of the running program, or None."""
    for path in hub_paths():
        hub = read_hub_file(path)
        if hub is not None:
            return hub
    return None


# Requests go to the loopback address only, never through a proxy.
_opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class LinkError(Exception):
    """Kavelo couldn't be reached (or its answer couldn't be read)."""


class LinkRefused(LinkError):
    """Kavelo answered and refused the request; `reason` is its own word."""

    def __init__(self, status, reason):
        super().__init__("HTTP %d: %s" % (status, reason))
        self.status, self.reason = status, reason


def _refusal_reason(error):
    """The link's {"error": ...} text of a refused request, else the status."""
    try:
        reason = json.loads(error.read().decode("utf-8")).get("error")
        if isinstance(reason, str) and reason.strip():
            return reason.strip()
    except (OSError, ValueError, AttributeError):
        pass
    return "HTTP %d" % error.code


def refused_text(error, view=None):
    if view:
        return "Kavelo refused the picture of \u201c%s\u201d: %s." % (view, error.reason)
    return "Kavelo refused the picture: %s." % error.reason


def post(hub, path, body=b"", query=None, content_type="application/octet-stream"):
    """POST to the link; answers the reply's JSON. Raises LinkError."""
    port, token = hub
    url = "http://127.0.0.1:%d%s" % (port, path)
    if query:
        url += "?" + urllib.parse.urlencode(query, quote_via=urllib.parse.quote)
    req = urllib.request.Request(url, data=body, method="POST")
    req.add_header("X-Kavelo-Token", token)
    req.add_header("Content-Type", content_type)
    try:
        with _opener.open(req, timeout=REQUEST_TIMEOUT) as resp:
            return json.loads(resp.read().decode("utf-8") or "null")
    except urllib.error.HTTPError as e:
        raise LinkRefused(e.code, _refusal_reason(e))
    except (urllib.error.URLError, OSError, ValueError) as e:
        raise LinkError(str(e))


def send_hello(hub, document, view):
    body = {
        "app": APP,
        "pid": os.getpid(),
        "version": CONNECTOR_VERSION,
        "hostVersion": bpy.app.version_string,
        "document": document,
        "view": view,
    }
    return post(hub, "/v1/hello", json.dumps(body).encode("utf-8"), content_type="application/json")


def upload(hub, image, view, document, job=None, last=True):
    query = {"app": APP, "pid": str(os.getpid()), "last": "1" if last else "0"}
    if view:
        query["view"] = view
    if document:
        query["doc"] = document
    if job:
        query["job"] = job
    post(hub, "/v1/capture", image, query, content_type="image/png")


def report_failure(hub, job, reason):
    post(hub, "/v1/fail", reason.encode("utf-8"), {"job": job}, content_type="text/plain; charset=utf-8")


# --- What Blender shows -----------------------------------------------------

def document_name():
    path = bpy.data.filepath
    return os.path.splitext(os.path.basename(path))[0] if path else None


def find_view3d():
    """(window, area, region) of the largest 3D view, or None."""
    best = None
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type != "VIEW_3D":
                continue
            region = next((r for r in area.regions if r.type == "WINDOW"), None)
            if region is None:
                continue
            if best is None or area.width * area.height > best[1].width * best[1].height:
                best = (window, area, region)
    return best


def view_name(area):
    r3d = area.spaces.active.region_3d
    if r3d.view_perspective == "CAMERA" and bpy.context.scene.camera is not None:
        return bpy.context.scene.camera.name
    return "Perspective" if r3d.is_perspective else "Orthographic"


def current_view_name():
    found = find_view3d()
    return view_name(found[1]) if found else None


class _Override:
    """Context for operators that need a 3D view, on every Blender from 3.0."""

    def __init__(self, window, area, region):
        self.window, self.area, self.region = window, area, region
        self._cm = None

    def run(self, op, **kwargs):
        if hasattr(bpy.context, "temp_override"):
            with bpy.context.temp_override(window=self.window, area=self.area, region=self.region,
                                           screen=self.window.screen):
                return op(**kwargs)
        ctx = bpy.context.copy()
        ctx.update(window=self.window, area=self.area, region=self.region, screen=self.window.screen)
        return op(ctx, **kwargs)


class _Saved:
    """Puts back every attribute it changed, in reverse order."""

    def __init__(self):
        self._items = []

    def set(self, obj, name, value):
        self._items.append((obj, name, getattr(obj, name)))
        setattr(obj, name, value)

    def restore(self):
        for obj, name, value in reversed(self._items):
            try:
                setattr(obj, name, value)
            except (AttributeError, TypeError, ReferenceError):
                pass
        self._items.clear()


def render_view(width, height, hide_grid, camera=None):
    """PNG bytes of the 3D view (or of `camera` when given) at width x height.

    The viewport render draws what the 3D view shows, with its shading, at the
    exact size: the field of view fits the longer side of the frame, so the
    frame's aspect is honoured. With hide_grid the overlays (floor grid,
    axes, outlines) are left out; otherwise the view's own overlays show."""
    found = find_view3d()
    if found is None:
        raise RuntimeError("Blender shows no 3D view to capture.")
    window, area, region = found
    scene = bpy.context.scene
    space = area.spaces.active
    saved = _Saved()
    path = None
    try:
        render = scene.render
        saved.set(render, "resolution_x", int(width))
        saved.set(render, "resolution_y", int(height))
        saved.set(render, "resolution_percentage", 100)
        saved.set(render, "pixel_aspect_x", 1.0)
        saved.set(render, "pixel_aspect_y", 1.0)
        saved.set(render, "use_border", False)
        saved.set(render.image_settings, "file_format", "PNG")
        saved.set(render.image_settings, "color_mode", "RGB")
        saved.set(render.image_settings, "color_depth", "8")
        if hide_grid:
            # A clean picture for the renderer: no floor grid, axes, outlines
            # or helper objects.
            saved.set(space.overlay, "show_overlays", False)
        if camera is not None:
            saved.set(scene, "camera", camera)
            saved.set(space.region_3d, "view_perspective", "CAMERA")
        result = _Override(window, area, region).run(bpy.ops.render.opengl, write_still=False, view_context=True)
        if "FINISHED" not in result:
            raise RuntimeError("Blender's viewport render did not finish.")
        image = bpy.data.images.get("Render Result")
        if image is None:
            raise RuntimeError("Blender's viewport render gave no image.")
        fd, path = tempfile.mkstemp(prefix="kavelo-", suffix=".png")
        os.close(fd)
        image.save_render(path, scene=scene)
        with open(path, "rb") as f:
            data = f.read()
        if not data:
            raise RuntimeError("Blender wrote an empty image.")
        return data
    finally:
        saved.restore()
        if path:
            try:
                os.remove(path)
            except OSError:
                pass


def scene_cameras():
    """The scene's cameras, by name: Blender's saved views."""
    cams = [o for o in bpy.context.scene.objects if o.type == "CAMERA"]
    return sorted(cams, key=lambda o: o.name)


# --- Jobs ---------------------------------------------------------------------

def frame_size(spec):
    try:
        width, height = int(spec["width"]), int(spec["height"])
    except (KeyError, TypeError, ValueError):
        return None
    if width < 1 or height < 1 or width > 16384 or height > 16384:
        return None
    return width, height


def _send(hub, job_id, image, view, document, last):
    """Uploads one picture of a job. A refused or failed upload ends the job at
    once with its reason, rather than leaving Kavelo to wait it out; answers
    False then. Raises LinkError only when even the report can't get through."""
    try:
        upload(hub, image, view, document, job_id, last=last)
        return True
    except LinkRefused as e:
        reason = refused_text(e, view)
    except LinkError as e:
        reason = "Couldn't send the picture to Kavelo: %s" % e
    log(reason)
    report_failure(hub, job_id, reason)
    return False


def run_job(hub, job):
    job_id = job.get("id") if isinstance(job, dict) else None
    if not isinstance(job_id, str) or not job_id:
        return
    try:
        size = frame_size(job)
        if size is None:
            report_failure(hub, job_id, "The capture request had no usable frame size.")
            return
        hide_grid = bool(job.get("hideGrid", True))
        document = document_name()
        kind = job.get("kind")
        if kind == "capture":
            image = render_view(size[0], size[1], hide_grid)
            _send(hub, job_id, image, current_view_name(), document, True)
        elif kind == "views":
            cameras = scene_cameras()
            if not cameras:
                report_failure(hub, job_id, "This Blender scene has no cameras to send as saved views.")
                return
            for i, cam in enumerate(cameras):
                image = render_view(size[0], size[1], hide_grid, camera=cam)
                if not _send(hub, job_id, image, cam.name, document, i == len(cameras) - 1):
                    return
        else:
            report_failure(hub, job_id, "This connector doesn't know the request \u201c%s\u201d." % kind)
    except LinkError as e:
        log("link: %s" % e)
    except Exception as e:  # a failed render must not stop the connector
        log(traceback.format_exc())
        try:
            report_failure(hub, job_id, "Blender couldn't capture the view: %s" % e)
        except LinkError:
            pass


def send_current_view():
    """Sends the 3D view without a request (the sidebar's button). Answers
    the report for the user: ("INFO" or "ERROR", text)."""
    hub = read_hub()
    if hub is None:
        return "ERROR", "Kavelo isn't running."
    size = frame_size(_State.frame) or (DEFAULT_FRAME["width"], DEFAULT_FRAME["height"])
    try:
        image = render_view(size[0], size[1], bool(_State.frame.get("hideGrid", True)))
    except RuntimeError as e:  # our own sentences
        return "ERROR", str(e)
    except Exception as e:
        log(traceback.format_exc())
        return "ERROR", "Blender couldn't capture the view: %s" % e
    try:
        upload(hub, image, current_view_name(), document_name())
    except LinkRefused as e:
        return "ERROR", refused_text(e)
    except LinkError as e:
        return "ERROR", "Couldn't reach Kavelo: %s" % e
    return "INFO", "Sent to Kavelo."


class _State:
    connected = False
    frame = dict(DEFAULT_FRAME)
    last_error = None


def _redraw_panels():
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == "VIEW_3D":
                area.tag_redraw()


def _tick():
    was_connected = _State.connected
    try:
        _hello_and_work()
    finally:
        if _State.connected != was_connected:
            _redraw_panels()


def _hello_and_work():
    hub = read_hub()
    if hub is None:
        _State.connected = False
        return
    try:
        reply = send_hello(hub, document_name(), current_view_name())
    except LinkError as e:
        if _State.connected or _State.last_error != str(e):
            log("hello failed: %s" % e)
        _State.connected, _State.last_error = False, str(e)
        return
    _State.connected, _State.last_error = True, None
    if not isinstance(reply, dict):
        return
    if isinstance(reply.get("frame"), dict) and frame_size(reply["frame"]):
        _State.frame = reply["frame"]
    for job in reply.get("jobs") or []:
        run_job(hub, job)


def tick():
    try:
        _tick()
    except Exception:
        log(traceback.format_exc())
    return HELLO_INTERVAL


# --- User interface -------------------------------------------------------------

class KAVELO_OT_capture(bpy.types.Operator):
    """Send the current 3D view to Kavelo"""

    bl_idname = "kavelo.capture"
    bl_label = "Capture to Kavelo"

    def execute(self, context):
        level, text = send_current_view()
        self.report({level}, text)
        return {"FINISHED"} if level == "INFO" else {"CANCELLED"}


class VIEW3D_PT_kavelo(bpy.types.Panel):
    bl_space_type = "VIEW_3D"
    bl_region_type = "UI"
    bl_category = "Kavelo"
    bl_label = "Kavelo"

    def draw(self, context):
        layout = self.layout
        if _State.connected:
            frame = _State.frame
            layout.label(text="Connected to Kavelo", icon="CHECKMARK")
            layout.label(text="Frame %s, %d \u00d7 %d" % (frame.get("aspect", "?"), *frame_size(frame)))
        else:
            layout.label(text="Kavelo isn't running", icon="ERROR")
        layout.operator(KAVELO_OT_capture.bl_idname, icon="RENDER_STILL")


_classes = (KAVELO_OT_capture, VIEW3D_PT_kavelo)


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)
    if not bpy.app.timers.is_registered(tick):
        bpy.app.timers.register(tick, first_interval=0.5, persistent=True)


def unregister():
    if bpy.app.timers.is_registered(tick):
        bpy.app.timers.unregister(tick)
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)


if __name__ == "__main__":
    register()
