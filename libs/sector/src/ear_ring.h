// ear_ring.h: the shrinking ring of an ear clipping, with what is known of each corner, so that a corner
// is tested again only when one of its neighbours or the point that blocked it is cut away.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "point_buckets.h"
#include "quarlo/sector/geom.h"

namespace quarlo::sector {

class EarRing {
 public:
  // ring: indices into points, at least 3.
  EarRing(std::span<const PlanVec> points, std::span<const uint32_t> ring);

  // Whether the corner at live position p is an ear now (the rule of is_ear). A corner that is not
  // stays out of `unknown` until a neighbour of it or the point that blocked it is removed.
  bool test(uint32_t p);
  // Cuts live position p out of the ring and puts back into `unknown` every corner that changed.
  void remove(uint32_t p);

  std::vector<uint32_t> prev, next;  // per position, the live neighbours in ring order (circular)
  uint32_t head = 0;                 // the first live position
  size_t alive = 0;
  std::set<uint32_t> unknown;  // live positions whose corner may be an ear

 private:
  std::optional<uint32_t> blocker(PlanVec a, PlanVec b, PlanVec c) const;
  void reopen(uint32_t p);

  std::vector<PlanVec> at_;        // per position, its point
  std::vector<uint8_t> live_;
  std::vector<uint32_t> version_;  // bumped whenever a corner must be tested again
  // Per position, the corners (position, version) whose last test it blocked.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> blocked_;
  std::optional<PointBuckets> buckets_;  // for rings past a few dozen points, all of them finite
  double margin_ = 0;                    // meters added around a triangle's box before asking the buckets
};

}  // namespace quarlo::sector
