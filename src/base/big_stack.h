#pragma once
// A thread with a stack of a given size, for work that needs more stack than
// the system gives new threads by default.
#include <cstddef>
#include <functional>

namespace kavelo {

// Runs `fn` on a fresh thread whose stack is `stack_bytes` and waits for it;
// false when the thread cannot be created.
bool run_on_big_stack(std::size_t stack_bytes, std::function<void()> fn);

}  // namespace kavelo
