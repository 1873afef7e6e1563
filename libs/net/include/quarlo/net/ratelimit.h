// ratelimit.h: the server's guards: a token bucket, the per-peer flood limiter and the interest filter
// of snapshot tables with a position.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "quarlo/net/table.h"

namespace quarlo::net {

struct TokenBucket {
  double rate = 10;      // tokens a second
  double capacity = 20;  // most tokens held
  double tokens = 20;
  double last = 0;       // seconds, time of the last refill

  TokenBucket() = default;
  TokenBucket(double rate, double now);  // a rate that is not finite and above 0 becomes 10; starts full
  bool take(double cost, double now);
};

enum class LimitVerdict : uint8_t { Ok = 0, Drop = 1, Kick = 2 };

struct PeerLimiter {
  std::optional<double> run_start;  // when the current run of violations began
  TokenBucket messages;             // 200 a second, burst 400
  TokenBucket bytes;                // 65,536 a second, burst 131,072
  double last_violation = -1.0 / 0.0;
  uint32_t violations = 0;

  explicit PeerLimiter(double now);
  LimitVerdict check(size_t size, double now);
};

struct Circle {
  double x = 0, y = 0, radius = 0;  // in the items' own units
};

using ItemRef = std::pair<const ItemKey*, const ItemFields*>;  // into the filtered table

// The items out of the circle, in key order: beyond r when not visible before, beyond 1.2 r when
// visible; items without numeric x and y are never filtered.
std::vector<ItemRef> filter_by_interest(const Table& table, std::string_view x_name, std::string_view y_name,
                                        const Circle& circle, const std::set<ItemKey>& visible);

}  // namespace quarlo::net
