#include "quarlo/net/ratelimit.h"

#include <algorithm>
#include <cmath>

namespace quarlo::net {

TokenBucket::TokenBucket(double rate_in, double now) {
  rate = std::isfinite(rate_in) && rate_in > 0 ? rate_in : 10;
  capacity = std::max(2 * rate, 1.0);
  tokens = capacity;
  last = now;
}

bool TokenBucket::take(double cost, double now) {
  double elapsed = std::max(now - last, 0.0);
  tokens = std::min(tokens + elapsed * rate, capacity);
  last = now;
  if (tokens >= cost) {
    tokens -= cost;
    return true;
  }
  return false;
}

PeerLimiter::PeerLimiter(double now) : messages(200, now), bytes(65536, now) {}

LimitVerdict PeerLimiter::check(size_t size, double now) {
  bool counted = messages.take(1, now);
  bool sized = bytes.take(static_cast<double>(size), now);
  if (counted && sized) {
    if (now - last_violation > 1) run_start.reset();
    return LimitVerdict::Ok;
  }
  violations += 1;
  if (now - last_violation > 1 || !run_start) run_start = now;
  last_violation = now;
  return now - *run_start >= 3 ? LimitVerdict::Kick : LimitVerdict::Drop;
}

std::vector<ItemRef> filter_by_interest(const Table& table, std::string_view x_name, std::string_view y_name,
                                        const Circle& circle, const std::set<ItemKey>& visible) {
  double enter = circle.radius * circle.radius;
  double leave = 1.2 * enter * 1.2;
  std::vector<ItemRef> out;
  for (const auto& [key, fields] : table.items) {
    auto x = NetValue::as_number(fields.find(x_name));
    auto y = NetValue::as_number(fields.find(y_name));
    if (!x || !y) continue;
    double dx = *x - circle.x, dy = *y - circle.y;
    double d = dx * dx + dy * dy;
    if (d > (visible.contains(key) ? leave : enter)) out.push_back({&key, &fields});
  }
  return out;
}

}  // namespace quarlo::net
