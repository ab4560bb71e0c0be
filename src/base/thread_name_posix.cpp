#include "base/thread_name.h"

#include <pthread.h>

#include <string>

namespace kavelo {

void name_this_thread(std::string_view name) {
  // The kernel keeps 15 bytes and refuses a longer name outright.
  const std::string kept(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace kavelo
