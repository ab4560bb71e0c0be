#pragma once
// The worker threads that framing, detection and encoding share.
//
// The pool must be held by a thread that lives as long as the program (the
// main thread). Otherwise the pool belongs to whichever capture or request
// thread first asked for parallel work, and that thread's exit tears the pool
// down: on Windows the exiting thread then waits for the workers to end while
// it holds the loader lock that their own exit needs, and never ends.
#include <tbb/task_arena.h>

namespace kavelo {

class WorkerPool {
 public:
  // Creates the pool now; its threads start with the first parallel work.
  WorkerPool();

 private:
  tbb::task_arena arena_;
};

}  // namespace kavelo
