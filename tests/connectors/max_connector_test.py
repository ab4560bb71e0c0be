"""The 3ds Max connector's own code (start-up script, menu, MaxHost) against
the stand-in 3ds Max of max_fake_host.py."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CONNECTOR = os.path.join(HERE, "..", "..", "connectors", "3dsmax")
sys.path.insert(0, HERE)
import max_fake_host  # noqa: E402
from max_fake_host import FakeMaxRuntime, Name  # noqa: E402

kavelo_max = max_fake_host.kavelo_max


def maxscript_string(literal):
    """The value of a MAXScript string literal (with its quotes)."""
    escapes = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\"}
    return re.sub(r'\\(.)', lambda m: escapes.get(m.group(1), "\\" + m.group(1)), literal[1:-1])


def startup_bootstrap(folder):
    """What the start-up script hands to Python first, and the MAXScript
    globals it sets, with the connector folder at `folder`. Understands the
    script's own forms: a variable set from the script's location, and a
    python.Execute of string literals and variables joined by "+"."""
    with open(os.path.join(CONNECTOR, "kavelo_startup.ms"), encoding="utf-8") as f:
        text = f.read()
    variables, globals_ = {}, {}
    for m in re.finditer(r'^\s*(global\s+|local\s+)?(\w+)\s*=\s*pathConfig\.normalizePath\b', text, re.M):
        variables[m.group(2)] = folder
        if m.group(1) and m.group(1).strip() == "global":
            globals_[m.group(2)] = folder
    m = re.search(r'python\.Execute\s*\(?\s*((?:"(?:[^"\\]|\\.)*"|\w+)(?:\s*\+\s*(?:"(?:[^"\\]|\\.)*"|\w+))*)', text)
    parts = re.findall(r'"(?:[^"\\]|\\.)*"|\w+', m.group(1))
    code = "".join(maxscript_string(p) if p.startswith('"') else variables[p] for p in parts)
    return code, globals_


# Runs the bootstrap in a clean Python whose pymxs runtime holds the
# script's globals; prints where kavelo_max was loaded from.
RUN_BOOTSTRAP = r'''
import json, sys, types
code, globals_ = json.loads(sys.stdin.read())
runtime = types.SimpleNamespace(**globals_)
pymxs = types.ModuleType("pymxs")
pymxs.runtime = runtime
sys.modules["pymxs"] = pymxs
exec(compile(code, "<python.Execute>", "exec"), {})
print(sys.modules["kavelo_max"].__file__)
'''


class StartupScript(unittest.TestCase):
    def test_the_install_folder_reaches_python_unchanged_whatever_it_holds(self):
        names = ["kavelo", "O'Brien", "it's a \\'quoted\\' path", "ends with a backslash\\", 'say "cheese"',
                 "''' three", "two\nlines"]
        for name in names:
            with self.subTest(folder=name):
                top = tempfile.mkdtemp(prefix="kavelo-max-startup-")
                self.addCleanup(shutil.rmtree, top, True)
                folder = os.path.join(top, name)
                os.makedirs(folder)
                shutil.copy(os.path.join(CONNECTOR, "kavelo_max.py"), folder)
                code, globals_ = startup_bootstrap(folder)
                out = subprocess.run([sys.executable, "-c", RUN_BOOTSTRAP], input=json.dumps([code, globals_]),
                                     capture_output=True, text=True, cwd=top, timeout=60)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertEqual(os.path.dirname(out.stdout.rstrip("\n")), folder)


class Menu(unittest.TestCase):
    def setUp(self):
        self.addCleanup(setattr, kavelo_max, "rt", kavelo_max.rt)

    def kavelo_entries_classic(self, runtime):
        customize = runtime.menuMan.findMenu("&Customize")
        subs = [i for i in customize.items if i[0] == "submenu" and i[1] == "Kavelo"]
        return [item for _, _, menu in subs for item in menu.items]

    def kavelo_entries_2025(self, runtime):
        bar = runtime.maxOps.GetICuiMenuMgr().mainMenuBar
        customize = next(m for m in bar.menuItems if m.title == "&Customize")
        subs = [m for m in customize.menuItems if isinstance(m, max_fake_host.CuiMenu) and m.title == "Kavelo"]
        return [(i["table"], i["action"]) for m in subs for i in m.menuItems]

    def test_capture_action_under_customize_through_each_menu_interface(self):
        cases = [
            # 3ds Max 2024: the classic menu manager.
            (26000, self.kavelo_entries_classic, [("action", "KaveloCapture", "Kavelo")]),
            # 3ds Max 2025: the menu manager's callback, macroScript action table.
            (27000, self.kavelo_entries_2025, [(647394, "KaveloCapture`Kavelo")]),
        ]
        for version, entries, expected in cases:
            with self.subTest(version=version):
                runtime = FakeMaxRuntime(version)
                kavelo_max.rt = runtime
                kavelo_max.add_menu()
                self.assertEqual(entries(runtime), expected)
                # Loading the connector again (a reload, a second start-up
                # script run) adds no second entry.
                kavelo_max.add_menu()
                self.assertEqual(entries(runtime), expected)
                if version >= 27000:
                    # The menus are rebuilt whenever a menu file loads; the
                    # callback puts the entry back each time.
                    manager = runtime.maxOps.GetICuiMenuMgr()
                    manager.LoadConfiguration(manager.GetCurrentConfiguration())
                    self.assertEqual(entries(runtime), expected)
                    self.assertEqual(len(runtime.callbacks.scripts), 1)


class Views(unittest.TestCase):
    def test_saved_views_put_the_users_view_back(self):
        user_tm = ((0.7, 0.7, 0), (-0.5, 0.5, 0.7), (0.5, -0.5, 0.7), (12, -340, 95))
        cases = {
            "orbited perspective": (Name("view_persp_user"), None),
            "top view": (Name("view_top"), None),
            "user orthographic": (Name("view_iso_user"), None),
            "looking through a camera": (Name("view_camera"), "Back"),
        }
        for what, (kind, camera) in cases.items():
            with self.subTest(what):
                runtime = FakeMaxRuntime(cameras=["Front", "Back"])
                vp = runtime.viewport
                if camera:
                    vp.setCamera(runtime.getNodeByName(camera))
                else:
                    vp.setType(kind)
                    vp.setTM(user_tm)
                    vp.setFOV(62.5)
                    vp.setFocalDistance(410.0)
                before = (str(vp.getType()), vp.getCamera(), vp.getTM(), vp.getFOV(), vp.getFocalDistance())
                host = kavelo_max.MaxHost(runtime)
                names = host.saved_view_names()
                self.assertEqual(names, ["Back", "Front"])
                pictures = [host.saved_view(n, 320, 180, True) for n in names]
                self.assertNotEqual(pictures[0], pictures[1])
                self.assertEqual([d[1] for d in runtime.drawn], names)
                self.assertEqual((str(vp.getType()), vp.getCamera(), vp.getTM(), vp.getFOV(),
                                  vp.getFocalDistance()), before)
                self.assertTrue(vp.grid)

    def test_views_are_named_as_the_viewport_label_shows_them(self):
        cases = [("view_persp_user", None, "Perspective"), ("view_iso_user", None, "Orthographic"),
                 ("view_top", None, "Top"), ("view_bottom", None, "Bottom"), ("view_front", None, "Front"),
                 ("view_back", None, "Back"), ("view_left", None, "Left"), ("view_right", None, "Right"),
                 ("#view_persp_user", None, "Perspective"), ("view_camera", "Street corner", "Street corner")]
        for kind, camera, name in cases:
            with self.subTest(kind=kind, camera=camera):
                runtime = FakeMaxRuntime(cameras=[camera] if camera else [])
                if camera:
                    runtime.viewport.setCamera(runtime.getNodeByName(camera))
                else:
                    runtime.viewport.setType(Name(kind))
                self.assertEqual(kavelo_max.MaxHost(runtime).view(), name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
