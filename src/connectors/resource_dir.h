#pragma once
// The program's resource folder: the folder that holds "connectors" with the
// plug-in files of every host program. It is the folder of the running
// executable, so a shipped copy and a build tree (which copies connectors/
// beside the program) look the same.
#include <filesystem>

#include "base/result.h"

namespace kavelo::connectors {

Result<std::filesystem::path> resource_dir();

}  // namespace kavelo::connectors
