#pragma once
// Setting and clearing environment variables in tests, on both platforms.
#include <cstdlib>

namespace kavelo::testing {

inline void set_env(const char* name, const char* value) {
#if defined(_WIN32)
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

inline void unset_env(const char* name) {
#if defined(_WIN32)
  ::_putenv_s(name, "");  // an empty value removes the variable there
#else
  ::unsetenv(name);
#endif
}

}  // namespace kavelo::testing
