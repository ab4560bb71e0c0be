/*
 * These tests check the connector installer against a temporary tree that imitates a machine's
 * install locations: the fixture points each HostRoots field at a folder under its own temporary
 * directory. Tests lay out host marker files and folders, then call install_places,
 * connectors_status_json, install_connector, remove_connector or list_subfolders and compare
 * labels, file presence, file contents and exact error texts. ship_all writes connector resources
 * under res/connectors/<key>, which install_connector copies from, and install_hosts creates one
 * found version of each host. Some tests run only on Windows or only elsewhere, and some skip when
 * symbolic links are unavailable.
 */
#include "connectors/installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#if defined(_WIN32)
#include <windows.h>

#include "base/win_text.h"
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "base/test_dir.h"
#include "base/utf8.h"
#include "connectors/file_swap.h"
#include "backends/fake/known_folders_fake.h"
#include "support/env.h"
#include "support/test_paths.h"

namespace kavelo::connectors {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string read_text(const fs::path& p) {
  // Binary mode keeps the bytes exact for comparisons; a file that cannot be opened yields an
  // empty string.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& p, std::string_view text) {
  // Parent folders are made first so callers can name deep paths directly; an existing file is
  // overwritten.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A temporary folder with Windows-like trees: "Program Files", "Roaming",
// "Local", and a resource folder with connectors/<key>.
class InstallerTest : public ::testing::Test {
 protected:
  ::kavelo::testing::TestDir dir_;
  void SetUp() override {
    // The Blender user folder sits under Roaming here, so Blender versions are listed from
    // Roaming/Blender Foundation/Blender.
    top = dir_.path();
    roots.program_files = top / "Program Files";
    roots.roaming = top / "Roaming";
    roots.local = top / "Local";
    roots.blender_user = top / "Roaming" / "Blender Foundation" / "Blender";
    resources = top / "res";
  }
  void TearDown() override { fs::remove_all(top); }

  // Creates each path: a trailing "/" makes a folder, anything else a file.
  void lay_out(std::initializer_list<std::string_view> paths) {
    for (std::string_view p : paths) {
      // The trailing slash is cut before create_directories, so "Local/Autodesk/3dsMax/2024 -
      // 64bit/ENU/" becomes a folder; every other entry becomes a file containing "x".
      if (p.ends_with('/')) fs::create_directories(top / p.substr(0, p.size() - 1));
      else write_text(top / p, "x");
    }
  }

  std::vector<std::string> versions(std::string_view key) {
    std::vector<std::string> labels;
    // Labels keep the order install_places returns, and the tests compare that order with
    // ElementsAre.
    for (auto& place : install_places(roots, key)) labels.push_back(place.label);
    return labels;
  }

  // Ships small stand-ins of every connector's files.
  void ship_all() {
    lay_out({"res/connectors/rhino/Kavelo.Rhino.rhp", "res/connectors/rhino/Kavelo.Rhino.deps",
             "res/connectors/revit/Kavelo.addin", "res/connectors/revit/net48/Kavelo.Revit.dll",
             "res/connectors/revit/net8/Kavelo.Revit.dll", "res/connectors/3dsmax/kavelo_startup.ms",
             "res/connectors/3dsmax/kavelo_max.py", "res/connectors/sketchup/kavelo_connector.rb",
             "res/connectors/sketchup/kavelo_connector/main.rb", "res/connectors/blender/kavelo_connector.py"});
    // These overwrite some of the "x" files with distinct contents, so tests can tell which build
    // or which version of a file ended up in a host folder.
    write_text(resources / "connectors/revit/net48/build.txt", "net48");
    write_text(resources / "connectors/revit/net8/build.txt", "net8");
    write_text(resources / "connectors/blender/kavelo_connector.py", "new blender");
    write_text(resources / "connectors/sketchup/kavelo_connector/main.rb", "new sketchup");
  }

  // One found version of every host.
  void install_hosts() {
    // Revit gets two years so that both the 2024 and the 2025 build folders are exercised; 3ds Max
    // needs its ENU folder to count.
    lay_out({"Program Files/Rhino 8/System/Rhino.exe", "Program Files/Autodesk/Revit 2024/Revit.exe",
             "Program Files/Autodesk/Revit 2025/Revit.exe", "Local/Autodesk/3dsMax/2024 - 64bit/ENU/",
             "Roaming/SketchUp/SketchUp 2024/SketchUp/", "Roaming/Blender Foundation/Blender/4.2/"});
  }

  fs::path top;
  HostRoots roots;
  fs::path resources;
};

TEST_F(InstallerTest, FindsVersionsByEachHostsRule) {
  // Each host's list mixes entries its rule keeps with entries it drops: missing executables or
  // inner folders, old or out-of-range versions, 32-bit installs, non-numeric names and plain
  // files.
  lay_out({
      "Program Files/Rhino 7/System/Rhino.exe",
      "Program Files/Rhino 8/System/Rhino.exe",
      "Program Files/Rhino 6/System/Rhino.exe",
      "Program Files/Autodesk/Revit 2022/Revit.exe",
      "Program Files/Autodesk/Revit 2024/Revit.exe",
      "Program Files/Autodesk/Revit 2027/Revit.exe",
      "Program Files/Autodesk/Revit 2028/Revit.exe",
      "Program Files/Autodesk/Revit 2026/",  // no Revit.exe
      "Local/Autodesk/3dsMax/2024 - 64bit/ENU/",
      "Local/Autodesk/3dsMax/2021 - 64bit/ENU/",
      "Local/Autodesk/3dsMax/2025 - 32bit/ENU/",
      "Local/Autodesk/3dsMax/2023 - 64bit/",  // no ENU
      "Local/Autodesk/3dsMax/+202 - 64bit/ENU/",
      "Roaming/Blender Foundation/Blender/2.93/",
      "Roaming/Blender Foundation/Blender/3.6/",
      "Roaming/Blender Foundation/Blender/4.2/",
      "Roaming/Blender Foundation/Blender/+5/",
      "Roaming/Blender Foundation/Blender/config/",
      "Roaming/Blender Foundation/Blender/99999999999.0/",  // too large for 32 bits
      "Roaming/Blender Foundation/Blender/6.0",             // a file
      "Roaming/SketchUp/SketchUp 2024/SketchUp/",
      "Roaming/SketchUp/SketchUp 2023/",  // no SketchUp folder inside
      "Roaming/SketchUp/SketchUp 19/SketchUp/",
  });
  // Rhino is listed newest first, and Rhino 6 is dropped.
  EXPECT_THAT(versions("rhino"), ElementsAre("Rhino 8", "Rhino 7"));
  // Of the Revit years, 2022 and 2028 are dropped, and so is 2026, which has no Revit.exe.
  EXPECT_THAT(versions("revit"), ElementsAre("Revit 2024", "Revit 2027"));
  EXPECT_THAT(versions("3dsmax"), ElementsAre("3ds Max 2024"));
  // "+5" is kept and sorts before "3.6"; 2.93, config, the 32-bit overflow and the file 6.0 are
  // all dropped.
  EXPECT_THAT(versions("blender"), ElementsAre("Blender +5", "Blender 3.6", "Blender 4.2"));
  EXPECT_THAT(versions("sketchup"), ElementsAre("SketchUp 2024"));
  EXPECT_THAT(versions("other"), IsEmpty());

  auto rhino = install_places(roots, "rhino");
  // Index 1 is Rhino 7, whose package folder uses "7.0" and the connector version 2.0.1; its file
  // is the .rhp inside that folder.
  EXPECT_EQ(rhino[1].dir, top / "Roaming/McNeel/Rhinoceros/packages/7.0/Kavelo/2.0.1");
  EXPECT_EQ(rhino[1].file, rhino[1].dir / "Kavelo.Rhino.rhp");
  auto max = install_places(roots, "3dsmax");
  EXPECT_EQ(max[0].file, top / "Local/Autodesk/3dsMax/2024 - 64bit/ENU/scripts/startup/kavelo_startup.ms");
  EXPECT_EQ(install_places(roots, "revit")[0].file, top / "Roaming/Autodesk/Revit/Addins/2024/Kavelo.addin");
  EXPECT_EQ(install_places(roots, "sketchup")[0].file,
            top / "Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins/kavelo_connector.rb");
  // Index 2 is Blender 4.2, the last entry in the expected order.
  EXPECT_EQ(install_places(roots, "blender")[2].file,
            top / "Roaming/Blender Foundation/Blender/4.2/scripts/startup/kavelo_connector.py");
}

TEST_F(InstallerTest, StatusListsEveryHostWithItsVersionsAndMarkers) {
  install_hosts();
  // Only 4.2 gets the connector's main file, so only 4.2 should be reported as installed, while
  // 3.6 is only found.
  lay_out({"Roaming/Blender Foundation/Blender/3.6/",
           "Roaming/Blender Foundation/Blender/4.2/scripts/startup/kavelo_connector.py"});
  auto status = nlohmann::json::parse(connectors_status_json(roots));
  auto expected = nlohmann::json::parse(R"([
    {"app":"rhino","label":"Rhino","versions":["Rhino 8"],"installed":[],
     "note":"Restart Rhino after installing. Command: KaveloCapture."},
    {"app":"sketchup","label":"SketchUp","versions":["SketchUp 2024"],"installed":[],
     "note":"Restart SketchUp. Extensions \u203A Kavelo."},
    {"app":"revit","label":"Revit","versions":["Revit 2024","Revit 2025"],"installed":[],
     "note":"Restart Revit. Kavelo tab on the ribbon."},
    {"app":"3dsmax","label":"3ds Max","versions":["3ds Max 2024"],"installed":[],
     "note":"3ds Max 2022 or later. Restart 3ds Max; Customize \u203A Kavelo."},
    {"app":"blender","label":"Blender","versions":["Blender 3.6","Blender 4.2"],"installed":["Blender 4.2"],
     "note":"Blender 3.0 or later. Restart Blender; 3D view sidebar \u203A Kavelo."}])");
  // JSON equality ignores key order, so the raw-text check below is what fixes the order of keys.
  EXPECT_EQ(status, expected);
  // Keys in the page's order, not sorted.
  EXPECT_TRUE(connectors_status_json(roots).starts_with(R"([{"app":"rhino","label":"Rhino","versions":)"));
}

TEST_F(InstallerTest, InstallsEveryHostIntoItsPlaces) {
  install_hosts();
  ship_all();
  struct Case {
    std::string_view key;
    std::vector<std::string> labels;
    std::vector<std::string_view> files;
  };
  // Each case gives the labels install_connector must return and some files that must exist
  // afterwards; Revit 2025 gets only its .addin in this list.
  const Case cases[] = {
      {"rhino", {"Rhino 8"},
       {"Roaming/McNeel/Rhinoceros/packages/8.0/Kavelo/2.0.1/Kavelo.Rhino.rhp",
        "Roaming/McNeel/Rhinoceros/packages/8.0/Kavelo/2.0.1/Kavelo.Rhino.deps"}},
      {"revit", {"Revit 2024", "Revit 2025"},
       {"Roaming/Autodesk/Revit/Addins/2024/Kavelo.addin", "Roaming/Autodesk/Revit/Addins/2024/Kavelo/Kavelo.Revit.dll",
        "Roaming/Autodesk/Revit/Addins/2025/Kavelo.addin"}},
      {"3dsmax", {"3ds Max 2024"},
       {"Local/Autodesk/3dsMax/2024 - 64bit/ENU/scripts/startup/kavelo_startup.ms",
        "Local/Autodesk/3dsMax/2024 - 64bit/ENU/scripts/kavelo/kavelo_max.py"}},
      {"sketchup", {"SketchUp 2024"},
       {"Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins/kavelo_connector.rb",
        "Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins/kavelo_connector/main.rb"}},
      {"blender", {"Blender 4.2"}, {"Roaming/Blender Foundation/Blender/4.2/scripts/startup/kavelo_connector.py"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto labels = install_connector(roots, resources, c.key);
    ASSERT_TRUE(labels.ok()) << labels.error_text();
    EXPECT_EQ(*labels, c.labels);
    for (std::string_view f : c.files) EXPECT_TRUE(fs::is_regular_file(top / f)) << f;
  }
  // Revit before 2025 runs the .NET Framework build, later years the .NET 8 one.
  EXPECT_EQ(read_text(top / "Roaming/Autodesk/Revit/Addins/2024/Kavelo/build.txt"), "net48");
  EXPECT_EQ(read_text(top / "Roaming/Autodesk/Revit/Addins/2025/Kavelo/build.txt"), "net8");

  auto status = nlohmann::json::parse(connectors_status_json(roots));
  // After every host is installed, each host's installed list equals its found versions.
  for (const auto& host : status) EXPECT_EQ(host["installed"], host["versions"]) << host["app"];

  // Nothing is left behind beside the installed files.
  for (auto& e : fs::recursive_directory_iterator(top))
    EXPECT_EQ(e.path().string().find(".kavelo-"), std::string::npos) << e.path();
}

#ifndef _WIN32
// The Rhino and Revit connectors as this build ships them go into each host's
// folders exactly as those hosts load them, and nothing else goes with them
// (no stand-in host API assembly among it). Under Wine the build folder is out
// of reach.
TEST_F(InstallerTest, InstallsTheBuiltDotnetConnectorsAsTheHostsLoadThem) {
  install_hosts();
  // A second Rhino version is added so that both package folders are checked.
  lay_out({"Program Files/Rhino 7/System/Rhino.exe"});
  const fs::path built = kavelo::testing::binary_dir();
  // Lists only regular files, relative to dir with forward slashes and sorted, so ElementsAre can
  // compare them in a fixed order.
  auto tree = [](const fs::path& dir) {
    std::vector<std::string> files;
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).generic_string());
    std::sort(files.begin(), files.end());
    return files;
  };
  auto rhino = install_connector(roots, built, "rhino");
  ASSERT_TRUE(rhino.ok()) << rhino.error_text();
  EXPECT_THAT(*rhino, ElementsAre("Rhino 8", "Rhino 7"));
  // Each Rhino package holds exactly the .rhp and a manifest.yml under 2.0.1, both taken from the
  // build output.
  for (std::string_view v : {"8.0", "7.0"})
    EXPECT_THAT(tree(top / "Roaming/McNeel/Rhinoceros/packages" / v / "Kavelo"),
                ElementsAre("2.0.1/Kavelo.Rhino.rhp", "2.0.1/manifest.yml"))
        << v;
  auto revit = install_connector(roots, built, "revit");
  ASSERT_TRUE(revit.ok()) << revit.error_text();
  EXPECT_THAT(*revit, ElementsAre("Revit 2024", "Revit 2025"));
  for (auto [year, build] : {std::pair{"2024", "net48"}, std::pair{"2025", "net8"}}) {
    const fs::path addins = top / "Roaming/Autodesk/Revit/Addins" / year;
    EXPECT_THAT(tree(addins), ElementsAre("Kavelo.addin", "Kavelo/Kavelo.Revit.dll")) << year;
    // The copied DLL must match, byte for byte, the build chosen for that year.
    EXPECT_EQ(read_text(addins / "Kavelo/Kavelo.Revit.dll"),
              read_text(built / "connectors/revit" / build / "Kavelo.Revit.dll"))
        << year;
  }
}
#endif

TEST_F(InstallerTest, ReinstallReplacesOurFilesAndKeepsOthers) {
  install_hosts();
  ship_all();
  const fs::path startup = top / "Roaming/Blender Foundation/Blender/4.2/scripts/startup";
  const fs::path plugins = top / "Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins";
  const fs::path rhino_root = top / "Roaming/McNeel/Rhinoceros/packages/8.0/Kavelo";
  // These files predate the install: two belong to the connector and must be replaced or removed,
  // two belong to others and must survive, and one is an older Rhino package version.
  write_text(startup / "kavelo_connector.py", "old blender");
  write_text(startup / "someone_elses.py", "keep");
  write_text(plugins / "kavelo_connector/stale.rb", "old");
  write_text(plugins / "other_extension.rb", "keep");
  write_text(rhino_root / "1.9.0/Kavelo.Rhino.rhp", "old version");

  // Two rounds, so installing over the connector's own fresh installation is checked as well.
  for (int round = 0; round < 2; ++round) {
    for (std::string_view key : {"blender", "sketchup", "rhino"}) {
      auto labels = install_connector(roots, resources, key);
      ASSERT_TRUE(labels.ok()) << key << ": " << labels.error_text();
    }
  }
  EXPECT_EQ(read_text(startup / "kavelo_connector.py"), "new blender");
  EXPECT_EQ(read_text(startup / "someone_elses.py"), "keep");
  EXPECT_EQ(read_text(plugins / "kavelo_connector/main.rb"), "new sketchup");
  // A stale file inside the connector's own SketchUp folder goes away, while a sibling extension
  // stays.
  EXPECT_FALSE(fs::exists(plugins / "kavelo_connector/stale.rb"));
  EXPECT_EQ(read_text(plugins / "other_extension.rb"), "keep");
  // The older Rhino package version folder is gone after the install.
  EXPECT_FALSE(fs::exists(rhino_root / "1.9.0"));
  EXPECT_TRUE(fs::exists(rhino_root / "2.0.1/Kavelo.Rhino.rhp"));
}

TEST_F(InstallerTest, FailedReinstallKeepsTheWorkingInstallation) {
  install_hosts();
  ship_all();
  ASSERT_TRUE(install_connector(roots, resources, "sketchup").ok());
  ASSERT_TRUE(install_connector(roots, resources, "rhino").ok());
  const fs::path plugins = top / "Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins";
  const fs::path rhino_dir = top / "Roaming/McNeel/Rhinoceros/packages/8.0/Kavelo/2.0.1";

  // A broken copy of Kavelo: a dangling link cannot be copied.
  if (!::kavelo::testing::kHaveSymlinks) GTEST_SKIP() << "needs symbolic links";
  // The links are made after the first installs succeeded; each points at a missing target, so
  // copying it fails.
  fs::create_symlink(top / "gone", resources / "connectors/sketchup/kavelo_connector/broken.rb");
  fs::create_symlink(top / "gone", resources / "connectors/rhino/broken.dll");
  // main.rb changes to "newer", so reading "new sketchup" afterwards proves the earlier
  // installation was kept.
  write_text(resources / "connectors/sketchup/kavelo_connector/main.rb", "newer");

  auto sketchup = install_connector(roots, resources, "sketchup");
  ASSERT_FALSE(sketchup.ok());
  EXPECT_EQ(sketchup.error_text(),
            "Couldn't install into SketchUp 2024: No such file or directory. Close SketchUp and try again.");
  EXPECT_EQ(read_text(plugins / "kavelo_connector/main.rb"), "new sketchup");
  EXPECT_TRUE(fs::exists(plugins / "kavelo_connector.rb"));

  auto rhino = install_connector(roots, resources, "rhino");
  ASSERT_FALSE(rhino.ok());
  EXPECT_TRUE(fs::exists(rhino_dir / "Kavelo.Rhino.rhp"));
  EXPECT_TRUE(fs::exists(rhino_dir / "Kavelo.Rhino.deps"));
  // A failed install leaves no ".kavelo-" paths under Roaming either.
  for (auto& e : fs::recursive_directory_iterator(top / "Roaming"))
    EXPECT_EQ(e.path().string().find(".kavelo-"), std::string::npos) << e.path();
}

TEST_F(InstallerTest, InstallErrorsInTheirOrder) {
  install_hosts();
  ship_all();
  struct Case {
    std::string_view name;
    Result<fs::path> resources;
    std::string error;
  };
  // A HostRoots with no folders set, so no host can be found.
  HostRoots none;
  // Blender loses its main file and Revit loses its whole resource folder, which sets up the last
  // two cases.
  fs::remove(resources / "connectors/blender/kavelo_connector.py");
  fs::remove_all(resources / "connectors/revit");
  // A resource folder that could not be found is reported before the key is checked; unknown keys,
  // including the wrongly cased "Blender", get the generic "App" text.
  const Case cases[] = {
      {"blender", make_error("Couldn't find Kavelo's resource folder."), "Couldn't find Kavelo's resource folder."},
      {"other", resources, "App isn't installed on this PC (or hasn't been opened yet)."},
      {"Blender", resources, "App isn't installed on this PC (or hasn't been opened yet)."},
      {"revit", resources, "The connector files are missing from this copy of Kavelo. Reinstall Kavelo."},
      // The copy goes through, but without its marker the connector would
      // not run: not reported as installed.
      {"blender", resources,
       "Couldn't install into Blender 4.2: its main file is missing after the copy. Close Blender and try again."},
  };
  for (const Case& c : cases) {
    auto labels = install_connector(roots, c.resources, c.name);
    ASSERT_FALSE(labels.ok()) << c.name;
    EXPECT_EQ(labels.error_text(), c.error) << c.name;
  }
  // With no roots, a known host is reported by its own label as not installed.
  auto missing = install_connector(none, resources, "sketchup");
  EXPECT_EQ(missing.error_text(), "SketchUp isn't installed on this PC (or hasn't been opened yet).");
}

// What the operating system says about a fault reaches the user in its own
// words, as UTF-8: on Windows from the system (FormatMessageW), not the C++
// library's rough errno ("Input/output error" for a sharing violation).
TEST_F(InstallerTest, SystemErrorsReachTheUserInTheSystemsWords) {
  install_hosts();
  ship_all();
  for (std::string_view key : CONNECTOR_HOSTS) ASSERT_TRUE(install_connector(roots, resources, key).ok()) << key;
  const fs::path blender_file = top / "Roaming/Blender Foundation/Blender/4.2/scripts/startup/kavelo_connector.py";
  const fs::path revit_2024 = top / "Roaming/Autodesk/Revit/Addins/2024/Kavelo";
  const fs::path net8 = resources / "connectors/revit/net8";

  struct Case {
    const char* fault;
    std::function<void()> make, undo;
    bool install;  // else remove
    std::string_view key;
    std::string label;
    // Each case accepts any one of several reasons, since either code may arrive for the same
    // fault.
    std::vector<std::string> reasons;  // the system's words; any one of them
  };
#if defined(_WIN32)
  // A host holding its plug-in open: a handle that shares neither writing
  // nor deletion, as a loaded script or library is held.
  HANDLE held = INVALID_HANDLE_VALUE;
  // Returns a maker that captures the path by value and the handle by reference; sharing only
  // reading blocks others from writing or deleting, and FILE_FLAG_BACKUP_SEMANTICS lets
  // CreateFileW open a folder as well.
  auto hold = [&](const fs::path& p) {
    return [&held, p] {
      held = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE) << p;
    };
  };
  // Closes the held handle and resets it, so the next hold starts from an invalid handle.
  auto let_go = [&] { ::CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE)); };
  auto words = [](std::initializer_list<DWORD> codes) {
    std::vector<std::string> out;
    for (DWORD code : codes) out.push_back(windows_error_text(code));
    return out;
  };
  // The read-only attribute on the Blender file applies to the remove case.
  auto read_only = [&] { ::SetFileAttributesW(blender_file.c_str(), FILE_ATTRIBUTE_READONLY); };
  auto writable = [&] { ::SetFileAttributesW(blender_file.c_str(), FILE_ATTRIBUTE_NORMAL); };
  const std::vector<Case> cases = {
      {"locked file", hold(blender_file), let_go, true, "blender", "Blender 4.2",
       words({ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION})},
      {"locked file", hold(blender_file), let_go, false, "blender", "Blender 4.2",
       words({ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED})},
      {"locked folder", hold(revit_2024), let_go, true, "revit", "Revit 2024",
       words({ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED})},
      {"read-only file", read_only, writable, false, "blender", "Blender 4.2", words({ERROR_ACCESS_DENIED})},
      {"missing path", [&] { fs::remove_all(net8); }, [&] { ship_all(); }, true, "revit", "Revit 2025",
       words({ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND})},
  };
#else
  // Folder permissions bind every user but the superuser.
  const fs::path startup = blender_file.parent_path();
  // With only read and execute, nothing in the startup folder can be created or deleted by its
  // owner.
  auto read_only = [&] { fs::permissions(startup, fs::perms::owner_read | fs::perms::owner_exec); };
  auto writable = [&] { fs::permissions(startup, fs::perms::owner_all); };
  // Removing the net8 folder makes the Revit 2025 copy fail with ENOENT; undo ships the resources
  // again.
  std::vector<Case> cases = {
      {"missing path", [&] { fs::remove_all(net8); }, [&] { ship_all(); }, true, "revit", "Revit 2025",
       {std::strerror(ENOENT)}},
  };
  // The superuser ignores permission bits, so the read-only cases are added only for other users.
  if (::geteuid() != 0) {
    for (bool install : {true, false})
      cases.push_back({"read-only folder", read_only, writable, install, "blender", "Blender 4.2", {std::strerror(EACCES)}});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.install ? ": install " : ": remove ") + std::string(c.key));
    c.make();
    std::string error;
    if (c.install) {
      auto labels = install_connector(roots, resources, c.key);
      if (!labels) error = labels.error_text();
    } else {
      Status removed = remove_connector(roots, c.key);
      if (!removed) error = removed.error_text();
    }
    // The fault is undone before checking the result, so a failed expectation does not leave the
    // tree broken for the following cases.
    c.undo();
    std::vector<std::string> expected;
    for (const std::string& reason : c.reasons) {
      // Install errors read "Couldn't install into <label>: <reason>. Close <host> and try
      // again."; remove errors stop after the reason.
      expected.push_back(c.install ? "Couldn't install into " + c.label + ": " + reason + ". Close " +
                                         host_label(c.key) + " and try again."
                                   : "Couldn't remove from " + c.label + ": " + reason);
    }
    EXPECT_THAT(error, ::testing::AnyOfArray(expected));
    // to_valid_utf8 must leave the text unchanged, so the message must already be valid UTF-8.
    EXPECT_EQ(to_valid_utf8(error), error);
  }
}

TEST_F(InstallerTest, RemoveTakesOurFilesAwayAndIsRepeatable) {
  install_hosts();
  ship_all();
  for (std::string_view key : CONNECTOR_HOSTS) ASSERT_TRUE(install_connector(roots, resources, key).ok()) << key;
  const fs::path startup = top / "Roaming/Blender Foundation/Blender/4.2/scripts/startup";
  write_text(startup / "someone_elses.py", "keep");

  // Two rounds show that removal can be repeated; the unknown key "other" must also report
  // success.
  for (int round = 0; round < 2; ++round)
    for (std::string_view key : {"rhino", "sketchup", "revit", "3dsmax", "blender", "other"}) {
      Status s = remove_connector(roots, key);
      EXPECT_TRUE(s.ok()) << key << ": " << s.error_text();
    }
  for (const auto& host : nlohmann::json::parse(connectors_status_json(roots))) {
    // Host versions are still found after removal, so only the connector's own files were taken
    // away.
    EXPECT_FALSE(host["versions"].empty()) << host["app"];
    EXPECT_TRUE(host["installed"].empty()) << host["app"];
  }
  EXPECT_FALSE(fs::exists(top / "Roaming/McNeel/Rhinoceros/packages/8.0/Kavelo"));
  EXPECT_FALSE(fs::exists(top / "Roaming/Autodesk/Revit/Addins/2025/Kavelo"));
  EXPECT_FALSE(fs::exists(top / "Local/Autodesk/3dsMax/2024 - 64bit/ENU/scripts/kavelo"));
  EXPECT_FALSE(fs::exists(top / "Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins/kavelo_connector"));
  EXPECT_EQ(read_text(startup / "someone_elses.py"), "keep");
}

TEST_F(InstallerTest, ShippedConnectorsInstallWithTheirMarkers) {
  install_hosts();
  // Resources come from the source tree, which holds the script connectors but not the compiled
  // .NET ones.
  const fs::path shipped = kavelo::testing::source_dir();
  for (std::string_view key : {"sketchup", "3dsmax", "blender"}) {
    auto labels = install_connector(roots, shipped, key);
    ASSERT_TRUE(labels.ok()) << key << ": " << labels.error_text();
    // Every found place must hold its main file after the install.
    for (auto& place : install_places(roots, key)) EXPECT_TRUE(fs::is_regular_file(place.file)) << place.file;
  }
  EXPECT_EQ(read_text(top / "Roaming/Blender Foundation/Blender/4.2/scripts/startup/kavelo_connector.py"),
            read_text(shipped / "connectors/blender/kavelo_connector.py"));
  // The compiled .NET plug-ins are not part of this copy: never reported installed.
  for (std::string_view key : {"rhino", "revit"})
    EXPECT_EQ(install_connector(roots, shipped, key).error_text(),
              "The connector files are missing from this copy of Kavelo. Reinstall Kavelo.");
}

TEST_F(InstallerTest, SubfoldersFollowLinksAndMendNames) {
  // Names that are not UTF-8 exist only where names are bytes.
  if (!::kavelo::testing::kHaveSymlinks) GTEST_SKIP() << "needs symbolic links and byte names";
  // A file among the folders must not be listed.
  lay_out({"list/b/", "list/a/", "list/file", "target/"});
  fs::create_directory_symlink(top / "target", top / "list/link");
  // The length is given explicitly so that the 0xFF byte forms part of the name.
  fs::create_directory(top / "list" / std::string("bad\xff", 4));
  std::vector<std::string> names;
  for (auto& [name, path] : list_subfolders(top / "list")) names.push_back(name);
  // Names come sorted, the linked folder is included, and the invalid byte becomes U+FFFD, encoded
  // in UTF-8 as EF BF BD.
  EXPECT_THAT(names, ElementsAre("a", "b", "bad\xEF\xBF\xBD", "link"));
  // A folder that does not exist yields an empty list.
  EXPECT_THAT(list_subfolders(top / "missing"), IsEmpty());
}

TEST_F(InstallerTest, UnresolvedFoldersMeanNoPlaces) {
  // A Blender tree relative to the working folder must not be found through
  // a configuration folder that could not be resolved.
#if defined(_WIN32)
  const std::string blender_user = "Blender Foundation/Blender";
#else
  const std::string blender_user = "blender";
#endif
  // The working-folder tree would be found if an unresolved roaming folder were treated as a
  // relative path.
  lay_out({"cwd/" + blender_user + "/4.2/", "config/" + blender_user + "/3.6/"});
  fs::path cwd = fs::current_path();
  fs::current_path(top / "cwd");
  fake_backend::FakeKnownFolders folders;
  // Both an unset roaming folder and an empty path must yield no places for any host.
  for (std::optional<fs::path> roaming : {std::optional<fs::path>(), std::optional<fs::path>(fs::path())}) {
    folders.roaming = roaming;
    HostRoots r = host_roots(&folders);
    for (std::string_view key : CONNECTOR_HOSTS) EXPECT_THAT(install_places(r, key), IsEmpty()) << key;
  }
  for (std::string_view key : CONNECTOR_HOSTS) EXPECT_THAT(install_places(host_roots(nullptr), key), IsEmpty());
  // The working folder is restored before the positive check, which uses an absolute roaming path.
  fs::current_path(cwd);

  folders.roaming = top / "config";
  HostRoots r = host_roots(&folders);
  auto blender = install_places(r, "blender");
  ASSERT_EQ(blender.size(), 1u);
  // With roaming resolved, exactly Blender 3.6 is found, and the Windows-only hosts still have no
  // places.
  EXPECT_EQ(blender[0].label, "Blender 3.6");
  EXPECT_EQ(blender[0].file, top / "config" / blender_user / "3.6/scripts/startup/kavelo_connector.py");
  // The Windows-only programs are never found here.
  for (std::string_view key : {"rhino", "sketchup", "revit", "3dsmax"}) EXPECT_THAT(install_places(r, key), IsEmpty());
}

#ifndef _WIN32
TEST_F(InstallerTest, FindsBlenderAsFlatpakLabelledApartAndNeverInsideASnapHome) {
  // Blender's own folder and a Flatpak's, each with versions the rule keeps
  // and folders it doesn't. The Snap runs with classic confinement in the
  // real home, so its versions are Blender's own folder's; a Blender tree
  // under ~/snap is never one Blender reads.
  lay_out({"roaming/blender/4.2/", "roaming/blender/2.93/",
           "home/.var/app/org.blender.Blender/config/blender/4.2/",
           "home/.var/app/org.blender.Blender/config/blender/4.1/",
           "home/.var/app/org.blender.Blender/config/blender/config/",
           "home/snap/blender/5012/.config/blender/3.6/", "home/.var/app/org.other.App/config/blender/4.0/"});
  // The relative "current" link makes the Snap's version reachable along two paths; neither may be
  // found.
  fs::create_directory_symlink("5012", top / "home/snap/blender/current");
  ship_all();
  fake_backend::FakeKnownFolders folders(top);
  const HostRoots r = host_roots(&folders);

  struct Case {
    std::string label;
    std::string_view startup;
  };
  const Case cases[] = {
      {"Blender 4.2", "roaming/blender/4.2/scripts/startup"},
      {"Blender 4.1 (Flatpak)", "home/.var/app/org.blender.Blender/config/blender/4.1/scripts/startup"},
      {"Blender 4.2 (Flatpak)", "home/.var/app/org.blender.Blender/config/blender/4.2/scripts/startup"},
  };
  // Blender's own folder comes first, then the Flatpak versions in ascending order; 2.93, config
  // and the other Flatpak app are left out.
  auto places = install_places(r, "blender");
  ASSERT_EQ(places.size(), std::size(cases));
  for (std::size_t i = 0; i < places.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(places[i].label, cases[i].label);
    EXPECT_EQ(places[i].file, top / cases[i].startup / "kavelo_connector.py");
  }

  auto labels = install_connector(r, resources, "blender");
  ASSERT_TRUE(labels.ok()) << labels.error_text();
  EXPECT_EQ(labels->size(), std::size(cases));
  for (const Case& c : cases) EXPECT_TRUE(fs::is_regular_file(top / c.startup / "kavelo_connector.py")) << c.label;
  // Nothing is written under the Snap's folder.
  EXPECT_FALSE(fs::exists(top / "home/snap/blender/5012/.config/blender/3.6/scripts"));
  auto status = nlohmann::json::parse(connectors_status_json(r));
  // Index 4 is Blender in the status's host order.
  EXPECT_EQ(status[4]["installed"], status[4]["versions"]);

  // No home folder: only Blender's own folder is searched.
  folders.home_dir.reset();
  EXPECT_EQ(install_places(host_roots(&folders), "blender").size(), 1u);
  folders.home_dir = fs::path("relative/home");
  EXPECT_EQ(install_places(host_roots(&folders), "blender").size(), 1u);
}
#endif

TEST(ProgramFilesDir, FallsBackWhenTheVariableIsUnset) {
  const char* saved = std::getenv("ProgramFiles");
  // The value is copied because the pointer getenv returned may not survive later changes to the
  // environment.
  std::string keep = saved ? saved : "";
  ::kavelo::testing::unset_env("ProgramFiles");
  // With the variable unset, the C: default is expected; once it is set, its value is returned as
  // it stands.
  EXPECT_EQ(program_files_dir(), fs::path("C:\\Program Files"));
  ::kavelo::testing::set_env("ProgramFiles", "D:\\Apps");
  EXPECT_EQ(program_files_dir(), fs::path("D:\\Apps"));
  // The variable is restored to its earlier state, whether it was set or unset, so later tests see
  // the original environment.
  if (saved) ::kavelo::testing::set_env("ProgramFiles", keep.c_str());
  else ::kavelo::testing::unset_env("ProgramFiles");
}

}  // namespace
}  // namespace kavelo::connectors
