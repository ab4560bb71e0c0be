#pragma once
// Float-to-integer conversions that never overflow: values beyond the target
// range give its nearest end, NaN gives 0.
#include <cmath>
#include <cstdint>
#include <limits>

namespace kavelo {

template <class Int, class F>
constexpr Int saturate_trunc(F v) {
  if (std::isnan(v)) return 0;
  if (v >= F(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (v <= F(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return Int(v);
}

// Rounds halves away from zero, then saturates.
template <class Int, class F>
constexpr Int saturate_round(F v) {
  return saturate_trunc<Int>(std::round(v));
}

template <class Int>
constexpr Int saturate_i64(std::int64_t v) {
  if (v > std::int64_t(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (v < std::int64_t(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return Int(v);
}

}  // namespace kavelo
