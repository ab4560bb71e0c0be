#include "connectors/install_places.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "base/utf8.h"
#include "base/path_utf8.h"

namespace kavelo::connectors {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> RHINO_VERSIONS = {"8", "7"};
constexpr int REVIT_FIRST_YEAR = 2023;
constexpr int REVIT_LAST_YEAR = 2027;
constexpr unsigned MIN_MAX_YEAR = 2022;
constexpr unsigned MIN_BLENDER_MAJOR = 3;

// Reads an unsigned decimal number that fits 32 bits: digits only, with one
// optional leading plus sign.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<InstallPlace> rhino_places(const HostRoots& r) {
  std::vector<InstallPlace> places;
  if (!r.program_files || !r.roaming) return places;
  for (std::string_view v : RHINO_VERSIONS) {
    std::string ver(v);
    if (!path_exists(*r.program_files / ("Rhino " + ver) / "System" / "Rhino.exe")) continue;
    fs::path dir = *r.roaming / "McNeel" / "Rhinoceros" / "packages" / (ver + ".0") / "Kavelo" / KAVELO_VERSION;
    places.push_back({"Rhino " + ver, dir, dir / "Kavelo.Rhino.rhp"});
  }
  return places;
}

bool revit_present(const fs::path& program_files, int year) {
  return path_exists(program_files / "Autodesk" / ("Revit " + std::to_string(year)) / "Revit.exe");
}

std::vector<InstallPlace> revit_places(const HostRoots& r) {
  std::vector<InstallPlace> places;
  if (!r.program_files || !r.roaming) return places;
  for (int year = REVIT_FIRST_YEAR; year <= REVIT_LAST_YEAR; ++year) {
    if (!revit_present(*r.program_files, year)) continue;
    fs::path dir = *r.roaming / "Autodesk" / "Revit" / "Addins" / std::to_string(year);
    places.push_back({"Revit " + std::to_string(year), dir, dir / "Kavelo.addin"});
  }
  return places;
}

std::vector<InstallPlace> max_places(const HostRoots& r) {
  std::vector<InstallPlace> places;
  if (!r.local) return places;
  for (auto& [name, folder] : list_subfolders(*r.local / "Autodesk" / "3dsMax")) {
    constexpr std::string_view suffix = "- 64bit";
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    if (!path_exists(folder / "ENU")) continue;
    // The year is the first four characters: four digits, or "+" and three.
    std::string year = name.substr(0, 4);
    auto number = read_u32(year);
    if (!number || *number < MIN_MAX_YEAR) continue;
    fs::path dir = folder / "ENU" / "scripts";
    places.push_back({"3ds Max " + year, dir, dir / "startup" / "kavelo_startup.ms"});
  }
  return places;
}

void add_blender_versions(const fs::path& root, const std::string& packaging, std::vector<InstallPlace>& places) {
  for (auto& [name, folder] : list_subfolders(root)) {
    auto major = read_u32(std::string_view(name).substr(0, name.find('.')));
    if (!major || *major < MIN_BLENDER_MAJOR) continue;
    fs::path dir = folder / "scripts" / "startup";
    std::string label = "Blender " + name;
    if (!packaging.empty()) label += " (" + packaging + ")";
    places.push_back({std::move(label), dir, dir / "kavelo_connector.py"});
  }
}

std::vector<InstallPlace> blender_places(const HostRoots& r) {
  std::vector<InstallPlace> places;
  if (r.blender_user) add_blender_versions(*r.blender_user, "", places);
  for (const BlenderRoot& root : r.blender_packaged) add_blender_versions(root.folder, root.packaging, places);
  return places;
}

std::vector<InstallPlace> sketchup_places(const HostRoots& r) {
  std::vector<InstallPlace> places;
  if (!r.roaming) return places;
  for (auto& [name, folder] : list_subfolders(*r.roaming / "SketchUp")) {
    if (!name.starts_with("SketchUp 20")) continue;
    if (!path_exists(folder / "SketchUp")) continue;
    fs::path dir = folder / "SketchUp" / "Plugins";
    places.push_back({name, dir, dir / "kavelo_connector.rb"});
  }
  return places;
}

}  // namespace

bool path_exists(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

fs::path program_files_dir() {
  if (const char* v = std::getenv("ProgramFiles")) return fs::path(v);
  return fs::path("C:\\Program Files");
}

std::string host_label(std::string_view key) {
  if (key == "rhino") return "Rhino";
  if (key == "sketchup") return "SketchUp";
  if (key == "revit") return "Revit";
  if (key == "3dsmax") return "3ds Max";
  if (key == "blender") return "Blender";
  return "App";
}

std::vector<std::pair<std::string, fs::path>> list_subfolders(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || type_ec) continue;
    out.emplace_back(to_valid_utf8(path_to_utf8(it->path().filename())), it->path());
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::vector<InstallPlace> install_places(const HostRoots& roots, std::string_view key) {
  if (key == "rhino") return rhino_places(roots);
  if (key == "revit") return revit_places(roots);
  if (key == "3dsmax") return max_places(roots);
  if (key == "blender") return blender_places(roots);
  if (key == "sketchup") return sketchup_places(roots);
  return {};
}

}  // namespace kavelo::connectors
