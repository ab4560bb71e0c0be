# A stand-in for 3ds Max: FakeMaxRuntime answers the part of the pymxs
# runtime the connector uses (viewport, cameras, bitmaps, message boxes,
# callbacks and both menu interfaces: the classic menuMan before 2025, the
# callback-based menu manager from 2025), so the connector's own MaxHost and
# menu code run without 3ds Max. Pictures are flat PNGs whose colour tells
# which view was drawn.
#
# Run as a program it is the connector inside a stand-in 3ds Max, against the
# real link: cameras come from KAVELO_TEST_VIEWS ("Front,Back"; empty: none),
# KAVELO_TEST_EMPTY_VIEW names a camera whose picture comes out empty. It says
# hello until stopped or KAVELO_TEST_SECONDS (default 60) have passed. With
# KAVELO_TEST_UPLOAD_FIRST=1 it first sends one picture without a job; with
# KAVELO_TEST_MANUAL=1 it instead tries three captures without a job that go
# wrong (a picture Kavelo can't read, a drawing that fails, a Kavelo that
# can't be reached), prints what the user is told as JSON lines
# {"message": ...} and ends.
import json
import os
import socket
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


class Name:
    """A MAXScript name (#view_top): compared without regard to case."""

    def __init__(self, text):
        self.text = str(text)

    def __str__(self):
        return self.text

    def __eq__(self, other):
        return isinstance(other, Name) and other.text.lower() == self.text.lower()

    def __hash__(self):
        return hash(self.text.lower())


class Node:
    def __init__(self, name, superclass, tm, fov=45.0):
        self.name, self.superclass, self.tm, self.fov = name, superclass, tm, fov


class Bitmap:
    def __init__(self, width, height, filename=None, colour=(0, 0, 0)):
        self.width, self.height, self.filename, self.colour = width, height, filename, colour


class Viewport:
    """The active viewport: a view type, an optional camera, and where a view
    without camera looks from (transform, field of view, focal distance)."""

    def __init__(self):
        self.activeViewport = 1
        self.kind = Name("view_persp_user")
        self.camera = None
        self.tm = ((1, 0, 0), (0, 1, 0), (0, 0, 1), (0, -200, 80))
        self.fov = 45.0
        self.focal = 180.0
        self.grid = True

    def getType(self):
        return self.kind

    def setType(self, kind):
        # Like 3ds Max: leaving a camera keeps looking from where it looked.
        self.kind, self.camera = kind, None
        return True

    def getCamera(self):
        return self.camera

    def setCamera(self, node):
        self.camera, self.kind, self.tm, self.fov = node, Name("view_camera"), node.tm, node.fov
        return True

    def getTM(self):
        return self.tm

    def setTM(self, tm):
        self.tm = tm

    def getFOV(self):
        return self.fov

    def setFOV(self, fov):
        self.fov = fov

    def getFocalDistance(self):
        return self.focal

    def setFocalDistance(self, focal):
        self.focal = focal

    def getGridVisibility(self, index):
        return self.grid

    def setGridVisibility(self, index, visible):
        self.grid = visible


class Callbacks:
    def __init__(self):
        self.scripts = []  # (event, function, id)
        self.param = None

    def addScript(self, event, function, id=None):
        self.scripts.append((event, function, id))

    def removeScripts(self, id=None):
        self.scripts = [s for s in self.scripts if s[2] != id]

    def notificationParam(self):
        return self.param

    def fire(self, event, param):
        self.param = param
        try:
            for e, function, _ in list(self.scripts):
                if e == event:
                    function()
        finally:
            self.param = None


class CuiMenu:
    """A menu of the 2025 menu manager: items are menus and action items,
    each with a GUID."""

    def __init__(self, id, title):
        self.id, self.title, self.menuItems = id, title, []

    def CreateSubMenu(self, id, title, beforeId=None):
        menu = CuiMenu(id, title)
        self.menuItems.append(menu)
        return menu

    def CreateAction(self, id, tableId, persistentActionId, title=None, beforeId=None):
        item = {"id": id, "table": tableId, "action": persistentActionId, "title": title}
        self.menuItems.append(item)
        return item


class CuiMenuManager:
    def __init__(self, callbacks):
        self.callbacks = callbacks
        self.mainMenuBar = None
        self.loads = 0

    def GetCurrentConfiguration(self):
        return "MaxMenus.mnx"

    def LoadConfiguration(self, path, logMsgsToLogFile=True):
        # Menus are rebuilt from the base structure, and every plug-in adds
        # its own again from the callback.
        self.loads += 1
        self.mainMenuBar = CuiMenu("main", "Main Menu Bar")
        for title in ("&File", "&Edit", "&Customize", "&Help"):
            self.mainMenuBar.CreateSubMenu("id-" + title, title)
        self.callbacks.fire(Name("cuiRegisterMenus"), self)
        return True

    def GetMenuById(self, id):
        def find(menu):
            if getattr(menu, "id", None) == id:
                return menu
            for item in getattr(menu, "menuItems", []):
                found = find(item)
                if found is not None:
                    return found
            return None
        return find(self.mainMenuBar) if self.mainMenuBar else None


class ClassicMenu:
    def __init__(self, name):
        self.name, self.items = name, []

    def addItem(self, item, position):
        self.items.append(item)


class MenuMan:
    """The classic menu manager of 3ds Max before 2025."""

    def __init__(self):
        self.menus = [ClassicMenu(n) for n in ("&File", "&Edit", "&Customize", "&Help")]
        self.updates = 0

    def findMenu(self, name):
        return next((m for m in self.menus if m.name == name), None)

    def createMenu(self, name):
        menu = ClassicMenu(name)
        self.menus.append(menu)
        return menu

    def createActionItem(self, macro, category):
        return ("action", macro, category)

    def createSubMenuItem(self, name, menu):
        return ("submenu", name, menu)

    def updateMenuBar(self):
        self.updates += 1


class MaxOps:
    def __init__(self, manager):
        self.manager = manager

    def GetICuiMenuMgr(self):
        return self.manager


class FakeMaxRuntime:
    """The pymxs runtime of a stand-in 3ds Max of the given version (27000 is
    3ds Max 2025), with the given cameras aimed from different places."""

    camera = "Camera"  # the camera superclass
    light = "Light"

    def __init__(self, version=26000, cameras=(), document="Test house.max"):
        self.version = version
        self.maxFileName = document
        self.cameras = [Node(n, self.camera, ((1, 0, 0), (0, 1, 0), (0, 0, 1), (i * 100, -300, 50)), 40.0 + i)
                        for i, n in enumerate(cameras)]
        self.viewport = Viewport()
        self.callbacks = Callbacks()
        if version >= 27000:
            self.maxOps = MaxOps(CuiMenuManager(self.callbacks))
        else:
            self.menuMan = MenuMan()
        self.messages = []
        self.drawn = []      # what each redraw showed: (view type, camera name, transform)
        self.empty_view = None   # the camera whose picture comes out empty
        self.drawing = "png"     # "png", "garbage" (not a picture) or "fails"
        self.gw = self

    # Scene
    def maxVersion(self):
        return [self.version, 54, 0]

    def Name(self, text):
        return Name(text)

    def superClassOf(self, node):
        return node.superclass

    def getNodeByName(self, name):
        return next((c for c in self.cameras if c.name == name), None)

    def messageBox(self, text, title=None):
        self.messages.append(text)

    # Drawing
    def completeRedraw(self):
        vp = self.viewport
        self.drawn.append((str(vp.kind), vp.camera.name if vp.camera else None, vp.tm))

    def redrawViews(self):
        pass

    def _current_colour(self):
        vp = self.viewport
        key = vp.camera.name if vp.camera else str(vp.kind)
        return tuple(zlib.crc32(key.encode("utf-8")).to_bytes(4, "big")[:3])

    def getViewportDib(self):
        if self.drawing == "fails":
            raise RuntimeError("the view could not be drawn")
        return Bitmap(960, 540, colour=self._current_colour())

    def bitmap(self, width, height, filename=None):
        return Bitmap(width, height, filename)

    def box2(self, *a):
        return a

    def point2(self, *a):
        return a

    def pasteBitmap(self, src, dst, box, point):
        dst.colour = src.colour

    def copy(self, src, dst):
        dst.colour = src.colour

    def save(self, bmp):
        vp = self.viewport
        with open(bmp.filename, "wb") as f:
            if vp.camera is not None and vp.camera.name == self.empty_view:
                return True
            if self.drawing == "garbage":
                f.write(b"not a picture at all")
            else:
                f.write(flat_png(bmp.width, bmp.height, bmp.colour))
        return True

    def close(self, bmp):
        pass


class TellingHost(kavelo_max.MaxHost):
    """MaxHost whose message boxes come out as JSON lines."""

    def tell(self, text):
        print(json.dumps({"message": text}), flush=True)


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    views = [v for v in os.environ.get("KAVELO_TEST_VIEWS", "").split(",") if v]
    runtime = FakeMaxRuntime(cameras=views)
    runtime.empty_view = os.environ.get("KAVELO_TEST_EMPTY_VIEW") or None
    kavelo_max.rt = runtime
    host = TellingHost(runtime)
    if os.environ.get("KAVELO_TEST_MANUAL") == "1":
        hub = None
        while hub is None:
            hub = kavelo_max.read_hub()
            time.sleep(0.1)
        for drawing, where in (("garbage", hub), ("fails", hub), ("png", (closed_port(), hub[1]))):
            runtime.drawing = drawing
            kavelo_max.capture_now(host, where)
        return
    deadline = time.monotonic() + float(os.environ.get("KAVELO_TEST_SECONDS", "60"))
    upload_first = os.environ.get("KAVELO_TEST_UPLOAD_FIRST") == "1"
    while time.monotonic() < deadline:
        hub = kavelo_max.read_hub()
        if hub:
            try:
                if upload_first:  # a capture started inside the program
                    kavelo_max.capture_now(host, hub)
                    upload_first = False
                kavelo_max.hello_and_work(kavelo_max.Link(*hub), host)
            except kavelo_max.LinkError as e:
                print("link: %s" % e, file=sys.stderr, flush=True)
        time.sleep(0.3)


if __name__ == "__main__":
    main()
