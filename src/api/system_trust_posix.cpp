#include "api/system_trust.h"

namespace kavelo::api {

void trust_system_authorities(CURL*) {}

}  // namespace kavelo::api
