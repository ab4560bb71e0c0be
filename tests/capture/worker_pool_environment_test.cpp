// The test program holds the worker pool from its main thread, as the
// program does, so that tests whose threads frame or encode can join them.
#include <gtest/gtest.h>

#include <memory>

#include "capture/worker_pool.h"

namespace kavelo {
namespace {

class WorkerPoolEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { pool_ = std::make_unique<WorkerPool>(); }

 private:
  std::unique_ptr<WorkerPool> pool_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new WorkerPoolEnvironment);

}  // namespace
}  // namespace kavelo
