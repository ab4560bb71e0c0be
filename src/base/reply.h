#pragma once
// What a command body answers: the reply as JSON text, or the error text the
// page shows unchanged.
#include <string>

#include "base/result.h"

namespace kavelo {

using Reply = Result<std::string>;

}  // namespace kavelo
