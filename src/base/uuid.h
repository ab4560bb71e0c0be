#pragma once
#include <string>

namespace kavelo {

// A new random version-4 UUID in hyphenated lower-case form.
std::string new_uuid();

}  // namespace kavelo
