#include "ear_ring.h"

#include <algorithm>
#include <cmath>

#include "plan_ops.h"

// Removing a point never makes a corner stop being an ear, so a corner found not to be one needs a new
// test only when its own corner changes (a neighbour is cut) or the point that blocked it goes. The
// buckets answer "a live point inside this triangle" from the cells of the triangle's box, widened by
// a margin far above the rounding of the orientation tests; triangles too thin for that margin to hold
// (an angle whose sine is under 1e-6), and rings with a point that is not finite, scan every live point.

namespace quarlo::sector {
namespace {

constexpr size_t kScanBelow = 32;  // rings this short scan their points; the buckets would cost more
constexpr double kThin = 1e-6;
constexpr double kMarginScale = 1e-4;


double length2(PlanVec d) { return d.x * d.x + d.y * d.y; }

bool inside(PlanVec a, PlanVec b, PlanVec c, PlanVec p) {
  return plan::orient(a, b, p) >= 0 && plan::orient(b, c, p) >= 0 && plan::orient(c, a, p) >= 0;
}

}  // namespace

EarRing::EarRing(std::span<const PlanVec> points, std::span<const uint32_t> ring) {
  const size_t n = ring.size();
  at_.reserve(n);
  for (uint32_t i : ring) at_.push_back(points[i]);
  prev.resize(n);
  next.resize(n);
  for (size_t p = 0; p < n; ++p) {
    prev[p] = uint32_t((p + n - 1) % n);
    next[p] = uint32_t((p + 1) % n);
  }
  alive = n;
  live_.assign(n, 1);
  version_.assign(n, 0);
  blocked_.resize(n);
  for (uint32_t p = 0; p < n; ++p) unknown.insert(unknown.end(), p);
  if (n < kScanBelow || !std::all_of(at_.begin(), at_.end(), plan::finite)) return;
  double scale = 0;
  for (PlanVec p : at_) scale = std::max({scale, std::fabs(p.x), std::fabs(p.y)});
  margin_ = kMarginScale * 2 * scale;
  buckets_.emplace(at_);
}

std::optional<uint32_t> EarRing::blocker(PlanVec a, PlanVec b, PlanVec c) const {
  auto blocks = [&](size_t q) {
    const PlanVec p = at_[q];
    return live_[q] && !(p == a || p == b || p == c) && inside(a, b, c, p);
  };
  const double longest = std::max({length2(b - a), length2(c - b), length2(a - c)});
  if (buckets_ && plan::finite(a) && plan::finite(b) && plan::finite(c) && plan::orient(a, b, c) > kThin * longest) {
    const PlanVec lo{std::min({a.x, b.x, c.x}) - margin_, std::min({a.y, b.y, c.y}) - margin_};
    const PlanVec hi{std::max({a.x, b.x, c.x}) + margin_, std::max({a.y, b.y, c.y}) + margin_};
    if (auto q = buckets_->find_in_box(lo, hi, blocks)) return uint32_t(*q);
    return std::nullopt;
  }
  uint32_t q = head;
  for (size_t k = 0; k < alive; ++k, q = next[q])
    if (blocks(q)) return q;
  return std::nullopt;
}

bool EarRing::test(uint32_t p) {
  const PlanVec a = at_[prev[p]], b = at_[p], c = at_[next[p]];
  if (plan::orient(a, b, c) <= 0) return false;  // waits for a neighbour to change
  auto q = blocker(a, b, c);
  if (!q) return true;
  blocked_[*q].emplace_back(p, version_[p]);
  return false;
}

void EarRing::reopen(uint32_t p) {
  ++version_[p];
  unknown.insert(p);
}

void EarRing::remove(uint32_t p) {
  live_[p] = 0;
  --alive;
  unknown.erase(p);
  const uint32_t a = prev[p], c = next[p];
  next[a] = c;
  prev[c] = a;
  if (head == p) head = c;
  reopen(a);
  reopen(c);
  for (auto [q, v] : blocked_[p])
    if (live_[q] && version_[q] == v) reopen(q);
  std::vector<std::pair<uint32_t, uint32_t>>().swap(blocked_[p]);
}

}  // namespace quarlo::sector
