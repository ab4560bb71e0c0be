#include "connectors/installer.h"

#include <nlohmann/json.hpp>

#include "connectors/file_swap.h"
#include "connectors/resource_dir.h"

namespace kavelo::connectors {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view FILES_MISSING =
    "The connector files are missing from this copy of Kavelo. Reinstall Kavelo.";

// The steps of one place; the error is the operating system's text.
Status install_into(std::string_view key, const InstallPlace& place, const fs::path& source) {
  if (key == "rhino") {
    // The folder above the version folder goes whole, so older versions of
    // the connector go with it.
    return replace_dir(place.dir.parent_path(), [&](const fs::path& staging) {
      return copy_dir(source, staging / place.dir.filename());
    });
  }
  if (key == "revit") {
    if (Status s = ensure_dir(place.dir); !s) return s;
    int year = std::stoi(place.label.substr(std::string_view("Revit ").size()));
    fs::path build = source / (year < 2025 ? "net48" : "net8");
    Status s = replace_dir(place.dir / "Kavelo", [&](const fs::path& staging) { return copy_dir(build, staging); });
    if (!s) return s;
    return replace_file(source / "Kavelo.addin", place.dir / "Kavelo.addin");
  }
  if (key == "3dsmax") {
    if (Status s = ensure_dir(place.dir / "startup"); !s) return s;
    if (Status s = ensure_dir(place.dir / "kavelo"); !s) return s;
    // The script the startup file loads goes first, the startup file last.
    if (Status s = replace_file(source / "kavelo_max.py", place.dir / "kavelo" / "kavelo_max.py"); !s) return s;
    return replace_file(source / "kavelo_startup.ms", place.dir / "startup" / "kavelo_startup.ms");
  }
  return install_entries(source, place.dir);  // sketchup, blender
}

// The steps of one place; only the marker's deletion is reported.
Status remove_from(std::string_view key, const InstallPlace& place) {
  if (key == "rhino") return remove_path(place.dir.parent_path());
  if (key == "revit") (void)remove_path(place.dir / "Kavelo");
  if (key == "3dsmax") (void)remove_path(place.dir / "kavelo");
  if (key == "sketchup") (void)remove_path(place.dir / "kavelo_connector");
  return remove_path(place.file);
}

}  // namespace

std::string_view connector_note(std::string_view key) {
  if (key == "rhino") return "Restart Rhino after installing. Command: KaveloCapture.";
  if (key == "revit") return "Restart Revit. Kavelo tab on the ribbon.";
  if (key == "3dsmax") return "3ds Max 2022 or later. Restart 3ds Max; Customize \u203A Kavelo.";
  if (key == "blender") return "Blender 3.0 or later. Restart Blender; 3D view sidebar \u203A Kavelo.";
  if (key == "sketchup") return "Restart SketchUp. Extensions \u203A Kavelo.";
  return {};
}

std::string connectors_status_json(const HostRoots& roots) {
  nlohmann::ordered_json reply = nlohmann::ordered_json::array();
  for (std::string_view key : CONNECTOR_HOSTS) {
    nlohmann::ordered_json versions = nlohmann::ordered_json::array();
    nlohmann::ordered_json installed = nlohmann::ordered_json::array();
    for (const InstallPlace& place : install_places(roots, key)) {
      versions.push_back(place.label);
      if (path_exists(place.file)) installed.push_back(place.label);
    }
    std::string_view note = connector_note(key);
    reply.push_back({{"app", key},
                     {"label", host_label(key)},
                     {"versions", std::move(versions)},
                     {"installed", std::move(installed)},
                     {"note", note.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(note)}});
  }
  return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::vector<std::string>> install_connector(const HostRoots& roots, const Result<fs::path>& resources,
                                                   std::string_view name) {
  if (!resources) return resources.error();
  std::vector<InstallPlace> places = install_places(roots, name);
  if (places.empty())
    return make_error(host_label(name) + " isn't installed on this PC (or hasn't been opened yet).");
  fs::path source = *resources / "connectors" / std::string(name);
  if (!path_exists(source)) return make_error(std::string(FILES_MISSING));

  std::vector<std::string> done;
  for (const InstallPlace& place : places) {
    Status s = install_into(name, place, source);
    // Only a marker that is really there counts as installed.
    if (s && !path_exists(place.file)) s = make_error("its main file is missing after the copy");
    if (!s)
      return make_error("Couldn't install into " + place.label + ": " + s.error_text() + ". Close " +
                        host_label(name) + " and try again.");
    done.push_back(place.label);
  }
  return done;
}

Status remove_connector(const HostRoots& roots, std::string_view name) {
  for (const InstallPlace& place : install_places(roots, name)) {
    Status s = remove_from(name, place);
    if (!s) return make_error("Couldn't remove from " + place.label + ": " + s.error_text());
  }
  return {};
}

}  // namespace kavelo::connectors
