#include "base/fail_fast.h"

#include <cstdlib>

namespace kavelo {

void fail_fast() { std::abort(); }

}  // namespace kavelo
