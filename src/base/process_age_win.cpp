#include "base/process_age.h"

namespace kavelo {

std::optional<double> process_age_ms() { return std::nullopt; }

}  // namespace kavelo
