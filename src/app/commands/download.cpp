/*
 * Saves a remote file where the user chooses. It asks for the path first, then checks that an API
 * client exists and that the address is https, fetches the body with that client's HTTP sender and
 * writes it atomically. Every check and the fetch come before the write, so a failure at any of
 * them leaves the disk untouched. The answer is the saved path as a quoted JSON string.
 */
#include "app/commands/download.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "api/api_client.h"
#include "app/app_state.h"
#include "base/atomic_file.h"
#include "base/records.h"
#include "platform/dialogs.h"
#include "base/path_utf8.h"

namespace kavelo {

namespace {

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

}  // namespace

Reply download(AppState& state, const std::string& url, const std::string& name) {
  // The dialog is asked for before anything else, so a cancel answers null even when there is no
  // API client or the address is not https.
  if (!state.platform.dialogs) return make_error("Kavelo can't show a save dialog here.");
  auto path = state.platform.dialogs->save_file("", name, {});
  if (!path) return std::string("null");
  if (!state.api) return make_error("Kavelo can't download right now.");
  ApiClient& client = *state.api;
  if (!is_https(url)) return make_error("Kavelo downloads only from https addresses.");

  api::HttpRequest request;
  request.url = url;
  request.follow_redirects = true;  // no credentials on this request; redirects stay on https
  // The body of an error response is not kept; on failure only the status is used.
  request.error_body_limit = api::skip_error_body;
  api::HttpResult result = client.http().send(request);
  if (!result.ok()) return make_error(api::friendly_network_error(client, result.error()));
  const long status = result.value().status;
  // Only a 2xx status counts as success; a 404, for example, answers "Download failed (" plus
  // status_text's wording for 404 and ")".
  if (status < 200 || status > 299) return make_error("Download failed (" + api::status_text(status) + ")");

  // A user's document: readable by others as files the user saves usually are.
  constexpr auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                        std::filesystem::perms::group_read | std::filesystem::perms::others_read;
  if (auto written = write_file_atomic(*path, result.value().body, mode); !written) return written.error();
  return records::quote(path_to_utf8(*path));
}

}  // namespace kavelo
