// Threads the program starts with a stack or a name of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/big_stack.h"
#include "base/thread_name.h"
#include "support/threads.h"

namespace kavelo {
namespace {

TEST(BigStack, TheThreadHasTheStackAskedFor) {
  // 8 MiB is the start-up's context thread; 16 MiB is over Linux's default.
  for (std::size_t mib : {8u, 16u}) {
    std::size_t stack = 0;
    ASSERT_TRUE(run_on_big_stack(mib << 20, [&] { stack = testing::this_thread_stack_bytes(); }));
    EXPECT_GE(stack, mib << 20) << mib << " MiB";
  }
}

TEST(ThreadName, TheSystemShowsTheName) {
  std::thread([] {
    name_this_thread("kavelo-foreground");
    EXPECT_THAT(testing::thread_names(), ::testing::Contains(testing::shown_thread_name("kavelo-foreground")));
  }).join();
}

}  // namespace
}  // namespace kavelo
