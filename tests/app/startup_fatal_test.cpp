// A fatal start-up failure: the report on standard error, then the end of
// the process as a crash the system reports, which nothing can intercept.
#include <gtest/gtest.h>

#include <csignal>

#include "app/startup.h"

namespace kavelo {
namespace {

TEST(StartupDeathTest, FatalFailureReportsAndEndsAsFailFast) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(_WIN32)
  // STATUS_STACK_BUFFER_OVERRUN, the status of the fail-fast exit.
  const auto ended_as_fail_fast = [](int status) { return static_cast<unsigned>(status) == 0xC0000409u; };
#else
  const auto ended_as_fail_fast = ::testing::KilledBySignal(SIGABRT);
#endif
  EXPECT_EXIT(fatal("startup.cpp", 42, "http client", "no TLS library"), ended_as_fail_fast,
              "startup\\.cpp:42: http client: no TLS library");
}

}  // namespace
}  // namespace kavelo
