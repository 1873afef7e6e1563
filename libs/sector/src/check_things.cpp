#include <cmath>

#include <fmt/format.h>

#include "check_steps.h"
#include "plan_ops.h"
#include "point_buckets.h"

// The thing step. Each thing needs three first hits: the first usable sector holding it, the first
// one-sided line within 1 mm of it (lines in index order are sectors in order, each in line-list
// order), and the first usable outline around it. Instead of testing every thing against every sector
// and line, the things go into point buckets and each sector or line, in ascending order, asks only for
// the things near its box; the first one to claim a thing is its lowest index, as in the plain scan.
//
// The boxes can only leave out things the exact tests would refuse: a line's box is widened past 1 mm;
// a sector's box is exact in y (an edge only counts when it straddles the point's y) and widened in x
// far beyond the rounding of the even-odd crossing, east of which no edge flips and west of which every
// straddling edge flips, an even number per ring. A box that is not finite asks for every thing.

namespace quarlo::sector {
namespace {

constexpr double kTol = MATCH_TOLERANCE;


class ThingsNear {
 public:
  explicit ThingsNear(std::span<const PlanVec> at) : at_(at), buckets_(at) {}

  template <class Visit>
  void visit_box(PlanVec lo, PlanVec hi, Visit&& visit) const {
    if (plan::finite(lo) && plan::finite(hi))
      buckets_.visit_box(lo, hi, visit);
    else
      for (size_t i = 0; i < at_.size(); ++i) visit(i);
  }

  // The things the even-odd test over rings with bounds b may hold.
  template <class Visit>
  void visit_ring_box(const Bounds& b, Visit&& visit) const {
    if (!std::isfinite(b.max_x - b.min_x) || !std::isfinite(b.max_y - b.min_y)) {
      for (size_t i = 0; i < at_.size(); ++i) visit(i);
      return;
    }
    double margin = (std::fabs(b.min_x) + std::fabs(b.max_x)) * 1e-9 + 1e-9;
    visit_box({b.min_x - margin, b.min_y}, {b.max_x + margin, b.max_y}, visit);
  }

 private:
  std::span<const PlanVec> at_;
  PointBuckets buckets_;
};

}  // namespace

std::optional<size_t> check_things(const MapDef& def, const std::vector<bool>& usable, const SplitEdges& split,
                                   std::vector<Problem>& out) {
  const size_t n_things = def.things.size();
  std::vector<PlanVec> at(n_things);
  for (size_t i = 0; i < n_things; ++i) at[i] = {def.things[i].x, def.things[i].y};
  ThingsNear near(at);

  std::vector<std::optional<size_t>> holder(n_things);  // first usable sector holding the thing
  std::vector<std::optional<size_t>> around(n_things);  // first usable outline around it
  std::vector<std::optional<size_t>> wall(n_things);    // first one-sided line within 1 mm
  if (n_things > 0) {
    for (size_t s = 0; s < def.sectors.size(); ++s) {
      if (!usable[s]) continue;
      const SectorDef& sector = def.sectors[s];
      near.visit_ring_box(ring_bounds(sector, sector.ring_count()), [&](size_t i) {
        if (!holder[i] && point_in_sector_def(at[i], sector)) holder[i] = s;
      });
      near.visit_ring_box(ring_bounds(sector, 1), [&](size_t i) {
        if (!around[i] && point_in_ring(at[i], sector.points)) around[i] = s;
      });
    }
    constexpr double kReach = 2 * kTol;  // past 1 mm, so rounding in the distance cannot hide a thing
    for (size_t l = 0; l < split.lines.size(); ++l) {
      const SectorLine& line = split.lines[l];
      if (line.back) continue;
      PlanVec lo{std::fmin(line.a.x, line.b.x) - kReach, std::fmin(line.a.y, line.b.y) - kReach};
      PlanVec hi{std::fmax(line.a.x, line.b.x) + kReach, std::fmax(line.a.y, line.b.y) + kReach};
      near.visit_box(lo, hi, [&](size_t i) {
        if (!wall[i] && segment_distance(at[i], line.a, line.b) <= kTol) wall[i] = l;
      });
    }
  }

  bool player_seen = false;
  std::optional<size_t> start;
  for (size_t i = 0; i < n_things; ++i) {
    const ThingDef& thing = def.things[i];
    const std::string label = fmt::format("things[{}] ({})", i + 1, thing.type);
    const bool is_player = thing.type == "player";
    if (is_player) player_seen = true;
    if (wall[i]) {
      const SectorLine& line = split.lines[*wall[i]];
      out.push_back(Problem::error(line.sector, line.edge, at[i],
                                   fmt::format("{} is inside a wall (on edge {} of sectors[{}])", label, line.edge + 1,
                                               line.sector + 1)));
    } else if (holder[i]) {
      if (is_player && !start) start = holder[i];
    } else if (around[i]) {
      out.push_back(Problem::error(*around[i], std::nullopt, at[i],
                                   fmt::format("{} is inside a wall (a hole of sectors[{}])", label, *around[i] + 1)));
    } else {
      out.push_back(Problem::error(std::nullopt, std::nullopt, at[i], fmt::format("{} is outside every sector", label)));
    }
  }
  if (!player_seen) out.push_back(Problem::warning(std::nullopt, {}, "the map has no player thing"));
  return start;
}

}  // namespace quarlo::sector
