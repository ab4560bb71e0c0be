#pragma once
// Saves a render image or video from its https address to a file the user
// picks in the save dialog.
#include <string>

#include "base/reply.h"

namespace kavelo {

struct AppState;

// The saved path as a JSON string, or null when the user cancelled (then no
// request is made). Only https addresses are fetched; the body goes to a
// temporary file beside the chosen one that replaces it once complete, so a
// failed download leaves an existing file as it was.
Reply download(AppState& state, const std::string& url, const std::string& name);

}  // namespace kavelo
