#include "capture/worker_pool.h"

namespace kavelo {

WorkerPool::WorkerPool() { arena_.initialize(); }

}  // namespace kavelo
