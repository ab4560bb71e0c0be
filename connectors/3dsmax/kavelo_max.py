# Kavelo connector for 3ds Max.
#
# kavelo_startup.ms loads this module at start, calls add_menu() once, tick()
# every two seconds from a timer on the user-interface thread, and
# capture_now() from the "Capture to Kavelo" action. MaxHost and the menu take
# the runtime they work on, so all of it runs without 3ds Max too.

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
            raise LinkRefused(e.code, _refusal_reason(e))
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


def refused_text(error, view=None):
    if view:
        return "Kavelo refused the picture of \u201c%s\u201d: %s." % (view, error.reason)
    return "Kavelo refused the picture: %s." % error.reason


def _send(link, job_id, image, pid, view, document, last):
    """Uploads one picture of a job. A refused or failed upload ends the job at
    once with its reason, rather than leaving Kavelo to wait it out; answers
    False then. Raises LinkError only when even the report can't get through."""
    try:
        link.upload(image, pid, view, document, job_id, last=last)
        return True
    except LinkRefused as e:
        reason = refused_text(e, view)
    except LinkError as e:
        reason = "Couldn't send the picture to Kavelo: %s" % e
    log(reason)
    link.fail(job_id, reason)
    return False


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
            _send(link, job_id, image, host.pid(), host.view(), host.document(), True)
        elif kind == "views":
            names = host.saved_view_names()
            if not names:
                link.fail(job_id, "This 3ds Max scene has no cameras to send as saved views.")
                return
            for i, name in enumerate(names):
                image = host.saved_view(name, size[0], size[1], hide_grid)
                if not _send(link, job_id, image, host.pid(), name, host.document(), i == len(names) - 1):
                    return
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


# The names 3ds Max shows in a viewport's label, by view type.
VIEW_LABELS = {
    "view_persp_user": "Perspective",
    "view_iso_user": "Orthographic",
    "view_top": "Top",
    "view_bottom": "Bottom",
    "view_front": "Front",
    "view_back": "Back",
    "view_left": "Left",
    "view_right": "Right",
    "view_grid": "Grid",
    "view_shape": "Shape",
    "view_track": "Track",
}


def _name_text(value):
    """A MAXScript name as plain text: "view_top" for #view_top."""
    return str(value).lstrip("#").lower()


# Where a viewport without a camera looks from: its view transform, field of
# view and focal distance (what orbit, pan and zoom change), as the getter and
# setter of each.
_PLACEMENT = (("getTM", "setTM"), ("getFOV", "setFOV"), ("getFocalDistance", "setFocalDistance"))


def _take_placement(vp):
    taken = []
    for getter, setter in _PLACEMENT:
        get = getattr(vp, getter, None)
        if get is not None and getattr(vp, setter, None) is not None:
            taken.append((setter, get()))
    return taken


def _put_placement(vp, taken):
    for setter, value in taken:
        getattr(vp, setter)(value)


class MaxHost:
    """What 3ds Max shows: the active viewport and the scene's cameras."""

    def __init__(self, runtime=None):
        self.rt = runtime if runtime is not None else rt

    def pid(self):
        return os.getpid()

    def host_version(self):
        return str(self.rt.maxVersion()[0])

    def document(self):
        name = self.rt.maxFileName
        return os.path.splitext(name)[0] if name else None

    def view(self):
        """The name the user sees on the active viewport: its camera's (or
        light's) name, else the view's own, such as Perspective or Top."""
        node = self.rt.viewport.getCamera()
        if node is not None:
            return node.name
        kind = _name_text(self.rt.viewport.getType())
        return VIEW_LABELS.get(kind, kind.replace("view_", "").replace("_", " ").title() or None)

    def tell(self, text):
        self.rt.messageBox(text, title="Kavelo")

    def capture(self, width, height, hide_grid):
        return self._grab(width, height, hide_grid)

    def saved_view_names(self):
        r = self.rt
        return sorted(c.name for c in r.cameras if r.superClassOf(c) == r.camera)

    def saved_view(self, name, width, height, hide_grid):
        r = self.rt
        cam = r.getNodeByName(name)
        if cam is None:
            raise RuntimeError("the camera %s has gone" % name)
        vp = r.viewport
        before = vp.getCamera()
        before_type = vp.getType()
        # A view without a camera keeps its placement only in the viewport:
        # take it down so the user's view comes back as it was.
        placement = _take_placement(vp) if before is None else None
        vp.setCamera(cam)
        try:
            return self._grab(width, height, hide_grid)
        finally:
            if before is not None:
                vp.setCamera(before)
            else:
                vp.setType(before_type)
                _put_placement(vp, placement)
            r.redrawViews()

    def _grab(self, width, height, hide_grid):
        r = self.rt
        active = r.viewport.activeViewport
        grid = r.viewport.getGridVisibility(active)
        if hide_grid:
            r.viewport.setGridVisibility(active, False)
        path = None
        try:
            r.completeRedraw()
            dib = r.gw.getViewportDib()
            # The middle of the viewport with the frame's proportions, scaled
            # to the frame size.
            sw, sh = dib.width, dib.height
            if sw * height > sh * width:
                cw, ch = max(1, round(sh * width / height)), sh
            else:
                cw, ch = sw, max(1, round(sw * height / width))
            crop = r.bitmap(cw, ch)
            r.pasteBitmap(dib, crop, r.box2((sw - cw) // 2, (sh - ch) // 2, cw, ch), r.point2(0, 0))
            fd, path = tempfile.mkstemp(prefix="kavelo-", suffix=".png")
            os.close(fd)
            out = r.bitmap(width, height, filename=path)
            r.copy(crop, out)
            r.save(out)
            r.close(out)
            with open(path, "rb") as f:
                return f.read()
        finally:
            if hide_grid:
                r.viewport.setGridVisibility(active, grid)
            if path:
                try:
                    os.remove(path)
                except OSError:
                    pass


# --- Customize › Kavelo ---------------------------------------------------------

# 3ds Max 2025 (version 27000) replaced the menu manager: menus are built by
# plug-ins in the cuiRegisterMenus callback, and items are named by GUIDs.
NEW_MENUS_VERSION = 27000
MENU_CALLBACK_ID = "kaveloMenu"
KAVELO_MENU_ID = "c686fdb8-40fd-4902-a9bf-ea4be6c47ec6"
KAVELO_ITEM_ID = "c84127b1-e972-4b46-817a-663598c9c8bd"
# Every macroScript is an action of this one table, named "macro`category".
MACROSCRIPT_TABLE_ID = 647394
CAPTURE_ACTION = "KaveloCapture`Kavelo"


def _customize_menu(menu):
    """The Customize menu among the items of the main menu bar, or None."""
    for item in list(getattr(menu, "menuItems", None) or []):
        title = getattr(item, "title", None)
        if isinstance(title, str) and title.replace("&", "").strip() == "Customize" \
                and hasattr(item, "CreateSubMenu"):
            return item
    return None


def _register_menus(runtime=None):
    """The cuiRegisterMenus callback: adds Customize › Kavelo (the main menu
    bar's own Kavelo menu when Customize can't be found)."""
    r = runtime if runtime is not None else rt
    manager = r.callbacks.notificationParam()
    if manager is None or manager.GetMenuById(KAVELO_MENU_ID) is not None:
        return
    bar = manager.mainMenuBar
    parent = _customize_menu(bar) or bar
    menu = parent.CreateSubMenu(KAVELO_MENU_ID, "Kavelo")
    menu.CreateAction(KAVELO_ITEM_ID, MACROSCRIPT_TABLE_ID, CAPTURE_ACTION)


def _add_classic_menu(r):
    menus = getattr(r, "menuMan", None)
    customize = menus.findMenu("&Customize") if menus is not None else None
    if customize is not None and menus.findMenu("Kavelo") is None:
        kavelo = menus.createMenu("Kavelo")
        kavelo.addItem(menus.createActionItem("KaveloCapture", "Kavelo"), -1)
        customize.addItem(menus.createSubMenuItem("Kavelo", kavelo), -1)
        menus.updateMenuBar()


def add_menu(runtime=None):
    """Adds the "Capture to Kavelo" action under Customize › Kavelo through
    the menu interface this 3ds Max has: the callback-based menus of 2025 and
    later, the classic menu manager before. Safe to call again."""
    r = runtime if runtime is not None else rt
    try:
        if int(r.maxVersion()[0]) < NEW_MENUS_VERSION:
            _add_classic_menu(r)
        else:
            _add_menu_callback(r)
    except Exception:  # without the entry the action still is in Customize User Interface
        log(traceback.format_exc())


def _add_menu_callback(r):
    callback_id = r.Name(MENU_CALLBACK_ID)
    r.callbacks.removeScripts(id=callback_id)
    r.callbacks.addScript(r.Name("cuiRegisterMenus"), _register_menus, id=callback_id)
    # Start-up scripts run after the menus were first built: build them again
    # so the entry shows now, not only after the next menu change.
    manager = r.maxOps.GetICuiMenuMgr()
    manager.LoadConfiguration(manager.GetCurrentConfiguration())


# --- Running in 3ds Max -----------------------------------------------------------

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


def capture_now(host=None, hub=None):
    """Sends the active viewport to Kavelo without a request; tells the user
    what went wrong, if anything did."""
    host = host if host is not None else MaxHost()
    hub = hub if hub is not None else read_hub()
    if hub is None:
        host.tell("Kavelo isn't running.")
        return
    width, height = frame_size(_State.frame)
    try:
        image = host.capture(width, height, bool(_State.frame.get("hideGrid", True)))
    except Exception as e:
        log(traceback.format_exc())
        host.tell("3ds Max couldn't capture the view: %s" % e)
        return
    try:
        Link(*hub).upload(image, host.pid(), host.view(), host.document())
    except LinkRefused as e:
        host.tell(refused_text(e))
    except LinkError as e:
        host.tell("Couldn't reach Kavelo: %s" % e)
