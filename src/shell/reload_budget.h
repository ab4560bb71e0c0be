#pragma once
// A page whose web process ended would leave its window blank for good, so
// the shell loads it again; at most three times a minute, so that a page
// which ends as it loads cannot keep the machine busy.
#include <chrono>
#include <cstddef>
#include <deque>

namespace kavelo {

class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t MAX_RELOADS = 3;
  static constexpr Clock::duration WINDOW = std::chrono::minutes(1);

  // True when the page may be loaded again at `now`, which then counts as a
  // reload; false once MAX_RELOADS fell within the last WINDOW.
  bool take(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;
};

}  // namespace kavelo
