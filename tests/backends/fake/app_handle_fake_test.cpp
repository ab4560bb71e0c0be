#include "backends/fake/app_handle_fake.h"

#include <gtest/gtest.h>

namespace kavelo {

TEST(FakeAppHandle, DeferredTasksRunInPostedOrder) {
  fake_backend::FakeAppHandle app;
  app.defer_posted = true;
  std::string order;
  app.post_to_ui([&] { order += 'a'; });
  app.post_to_ui([&] { order += 'b'; });
  EXPECT_EQ(order, "");
  app.run_posted();
  EXPECT_EQ(order, "ab");
}

}  // namespace kavelo
