#include "quarlo/sector/crease.h"

#include <algorithm>
#include <cmath>

#include "quarlo/sector/def.h"
#include "quarlo/sector/map.h"

// A crease byte stores a distance so that linear interpolation across a face gives the exact distance
// at every point: both kinds of face are planar and the distance to a line is linear on them.

namespace quarlo::sector {

uint8_t crease_byte(float d) {
  float x = d > 0 ? d : 0.0f;  // NaN counts as 0
  x = std::round(x * 12.0f);
  x = std::min(x, 254.0f);
  return static_cast<uint8_t>(255 - static_cast<int>(x));
}

std::array<uint8_t, 2> wall_creases(bool floor_crease, bool ceiling_crease, float bottom, float top, float z) {
  return {floor_crease ? crease_byte(z - bottom) : uint8_t{0}, ceiling_crease ? crease_byte(top - z) : uint8_t{0}};
}

std::vector<bool> crease_edges(const SectorMap& map, size_t s, bool ceiling) {
  const size_t edges = s < map.sector_count() ? map.def().sectors[s].edge_count() : 0;
  std::vector<double> total(edges, 0.0), creased(edges, 0.0);
  for (size_t l : map.sector_lines(s)) {
    const SectorLine& line = map.lines()[l];
    if (line.edge >= edges) continue;
    double len = distance(line.a, line.b);
    total[line.edge] += len;
    bool creases = !line.back;
    if (line.back) {
      creases = ceiling ? map.ceiling(*line.back) < map.ceiling(s) - 0.000001
                        : map.floor(*line.back) > map.floor(s) + 0.000001;
    }
    if (creases) creased[line.edge] += len;
  }
  std::vector<bool> flags(edges, false);
  for (size_t e = 0; e < edges; ++e) flags[e] = total[e] > 0 && creased[e] >= 0.5 * total[e];
  return flags;
}

std::vector<size_t> ring_starts(const SectorDef& sector) {
  std::vector<size_t> starts{0};
  for (Ring ring : sector.rings()) starts.push_back(starts.back() + ring.size());
  return starts;
}

std::optional<size_t> triangle_def_edge(const SectorDef& sector, uint32_t a, uint32_t b) {
  return triangle_def_edge(ring_starts(sector), a, b);
}

std::optional<size_t> triangle_def_edge(std::span<const size_t> starts, uint32_t a, uint32_t b) {
  if (starts.empty() || a >= starts.back()) return std::nullopt;
  // The last ring starting at or before a is a's (empty rings share their start with the next).
  auto k = std::upper_bound(starts.begin(), starts.end(), size_t{a}) - starts.begin() - 1;
  const size_t h = starts[k], n = starts[k + 1] - h;
  if (b < h || b >= h + n) return std::nullopt;
  auto next = [&](size_t x) { return h + (x - h + 1) % n; };
  if (next(a) == b) return a;
  if (next(b) == a) return b;
  return std::nullopt;
}

std::array<std::array<uint8_t, 2>, 3> triangle_creases(const SectorDef& sector, const Triangle& tri,
                                                       const std::array<PlanVec, 3>& p,
                                                       const std::vector<bool>& flags) {
  return triangle_creases(ring_starts(sector), tri, p, flags);
}

std::array<std::array<uint8_t, 2>, 3> triangle_creases(std::span<const size_t> starts, const Triangle& tri,
                                                       const std::array<PlanVec, 3>& p,
                                                       const std::vector<bool>& flags) {
  struct Candidate {
    int edge = 0;
    double len = 0;
  };
  std::array<Candidate, 3> kept;
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3;
    auto e = triangle_def_edge(starts, tri[i], tri[j]);
    if (!e || *e >= flags.size() || !flags[*e]) continue;
    double dx = p[j].x - p[i].x, dy = p[j].y - p[i].y;
    kept[count++] = {i, std::sqrt(dx * dx + dy * dy)};
  }
  std::stable_sort(kept.begin(), kept.begin() + count,
                   [](const Candidate& a, const Candidate& b) { return a.len > b.len; });
  std::array<std::array<uint8_t, 2>, 3> out{};
  for (int slot = 0; slot < std::min(count, 2); ++slot) {
    const Candidate& c = kept[slot];
    PlanVec a = p[c.edge], b = p[(c.edge + 1) % 3];
    for (int k = 0; k < 3; ++k) {
      double d = c.len > 0 ? std::fabs(cross(b - a, p[k] - a)) / c.len : 0.0;
      out[k][slot] = crease_byte(static_cast<float>(d));
    }
  }
  return out;
}

}  // namespace quarlo::sector
