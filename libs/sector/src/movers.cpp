#include <algorithm>
#include <cmath>

#include "quarlo/sector/locate.h"
#include "quarlo/sector/map.h"

// A mover carries one plane of one sector towards its target at a constant speed. A closing plane
// (a ceiling coming down, a floor coming up) stops at the first body in its way; a stopped or arrived
// mover is dropped and its sector reported once. Moved sectors and their neighbours are marked dirty.

namespace quarlo::sector {

void SectorMap::move_plane(size_t sector, Plane plane, double target, double speed) {
  if (sector >= sector_count() || !std::isfinite(target)) return;
  speed = std::isnan(speed) ? 0.0 : std::fabs(speed);
  for (PlaneMover& m : movers_) {
    if (m.sector == sector && m.plane == plane) {
      m.target = target;
      m.speed = speed;
      return;
    }
  }
  movers_.push_back({sector, target, speed, plane});
}

std::vector<size_t> SectorMap::update(std::span<const Body> bodies, double dt) {
  double h = std::isfinite(dt) ? dt : 0.0;
  h = std::max(h, 0.0);
  // A sector that never moved is about to: the walls around it are laid out for its heights first.
  std::vector<size_t> starting;
  for (const PlaneMover& m : movers_) {
    const double cur = m.plane == Plane::Ceiling ? ceiling(m.sector) : floor(m.sector);
    if (!sector_moves(m.sector) && m.target != cur &&
        std::find(starting.begin(), starting.end(), m.sector) == starting.end())
      starting.push_back(m.sector);
  }
  if (!starting.empty()) start_moving(starting);
  std::vector<PlaneMover> running = std::move(movers_);
  movers_.clear();
  std::vector<PlaneMover> kept;
  std::vector<size_t> stopped;
  for (const PlaneMover& m : running) {
    const bool is_ceiling = m.plane == Plane::Ceiling;
    const double floor_h = floor(m.sector), ceiling_h = ceiling(m.sector);
    const double cur = is_ceiling ? ceiling_h : floor_h;
    const double step = m.speed * h;
    double next;
    if (m.speed == 0 || std::isinf(m.speed) || step >= std::fabs(m.target - cur))
      next = m.target;
    else
      next = m.target > cur ? cur + step : cur - step;
    bool blocked = false;
    if (is_ceiling && next < floor_h) {
      next = floor_h;
      blocked = true;
    } else if (!is_ceiling && next > ceiling_h) {
      next = ceiling_h;
      blocked = true;
    }
    const bool closing = is_ceiling ? next < cur : next > cur;
    if (closing) {
      for (const Body& body : bodies) {
        std::vector<size_t> over = circle_sectors(*this, {body.x, body.y}, body.sector, body.radius);
        if (!std::binary_search(over.begin(), over.end(), m.sector)) continue;
        if (is_ceiling) {
          const double lim = std::min(body.z + body.height, cur);
          if (lim > next) {
            next = lim;
            blocked = true;
          }
        } else {
          const double lim = std::max(support_range(*this, body).ceiling - body.height, cur);
          if (lim < next) {
            next = lim;
            blocked = true;
          }
        }
      }
    }
    if (next != cur) {
      (is_ceiling ? states_[m.sector].ceiling : states_[m.sector].floor) = next;
      mark_dirty(m.sector);
    }
    if (blocked || next == m.target) {
      if (std::find(stopped.begin(), stopped.end(), m.sector) == stopped.end()) stopped.push_back(m.sector);
    } else {
      kept.push_back(m);
    }
  }
  movers_ = std::move(kept);
  return stopped;
}

}  // namespace quarlo::sector
