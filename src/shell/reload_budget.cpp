#include "shell/reload_budget.h"

namespace kavelo {

bool ReloadBudget::take(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() > WINDOW) reloads_.pop_front();
  if (reloads_.size() >= MAX_RELOADS) return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace kavelo
