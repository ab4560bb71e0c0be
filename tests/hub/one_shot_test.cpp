#include "hub/one_shot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace kavelo {
namespace {

using namespace std::chrono_literals;

TEST(OneShot, ValueSentFromAnotherThreadArrives) {
  auto [tx, rx] = one_shot_channel<std::string>();
  std::thread t([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send("code")); });
  auto got = rx.wait_for(30s);
  t.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "code");
}

TEST(OneShot, DroppedSenderWakesTheReceiverWithNothing) {
  auto [tx, rx] = one_shot_channel<int>();
  std::thread t([tx = std::move(tx)]() mutable { auto gone = std::move(tx); });
  // Would wait the full minute if dropping the sender did not close the channel.
  EXPECT_FALSE(rx.wait_for(60s));
  t.join();
}

TEST(OneShot, SendAfterTheReceiverLeftReportsFailure) {
  auto [tx, rx] = one_shot_channel<int>();
  EXPECT_FALSE(rx.wait_for(1ms));
  rx.close();
  EXPECT_FALSE(tx.send(1));
}

TEST(OneShot, ReplacingASenderClosesTheOldChannel) {
  auto [tx1, rx1] = one_shot_channel<int>();
  auto [tx2, rx2] = one_shot_channel<int>();
  tx1 = std::move(tx2);
  EXPECT_FALSE(rx1.wait_for(60s));
  EXPECT_TRUE(tx1.send(7));
  EXPECT_EQ(rx2.wait_for(1s), 7);
}

}  // namespace
}  // namespace kavelo
