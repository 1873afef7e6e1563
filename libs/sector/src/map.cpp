/*
 * Builds a SectorMap from its definition and keeps the state that changes later: heights, lights,
 * dirty flags and vertex ranges. Creation derives lines, lookup tables and flats first, then
 * meshes every sector to learn its vertex count. Later changes set dirty flags, which take_dirty
 * collects and clears so that dirty_ranges can re-mesh just those sectors.
 */
#include "quarlo/sector/map.h"

#include <algorithm>
#include <cmath>

#include "quarlo/core/check.h"
#include "quarlo/sector/mesh.h"

namespace quarlo::sector {

SectorMap SectorMap::create(MapDef def) {
  AoMesh counted;
  return create(std::move(def), counted);
}

SectorMap SectorMap::create(MapDef def, AoMesh& counted) {
  SectorMap map;
  SplitEdges split = split_edges(def);
  map.lines_ = std::move(split.lines);
  map.sector_lines_ = std::move(split.sector_lines);
  map.corners_ = wall_corners(map.lines_);
  map.states_.reserve(def.sectors.size());
  for (const SectorDef& s : def.sectors) map.states_.push_back({s.floor, s.ceiling, s.light});
  map.grid_ = build_grid(map.lines_, map.sector_lines_);
  map.walk_starts_.reserve(map.sector_lines_.size() + 1);
  map.walk_lines_.reserve(map.lines_.size());
  for (const std::vector<size_t>& list : map.sector_lines_) {
    // Sector s owns the entries from walk_starts_[s] up to walk_starts_[s + 1]. Lists of 4 and 3
    // lines give starts 0, 4, 7, where the last is the closing entry pushed after the loop.
    map.walk_starts_.push_back(map.walk_lines_.size());
    for (size_t l : list) map.walk_lines_.push_back({map.lines_[l].a, map.lines_[l].b, l});
  }
  map.walk_starts_.push_back(map.walk_lines_.size());
  for (size_t k = 0; k < map.walk_lines_.size(); ++k)
    QUARLO_CHECK(map.walk_lines_[k].line == k, "every sector's lines are one ascending run, sector after sector");
  map.dirty_.assign(def.sectors.size(), 0);
  // The flats and moves_ loops below read map.def_, so the move must come before them, and
  // def.sectors must not be used after it.
  map.def_ = std::move(def);
  // A line's flags are those of the WallDefs on either side (the definition never changes afterwards),
  // so the walks test a byte instead of searching the walls at every step.
  auto wall_flags = [](const WallDef* wall) -> uint8_t {
    if (!wall) return 0;
    return (wall->blocking ? kLineBlocking : 0) | (wall->opaque ? kLineOpaque : 0);
  };
  map.line_walls_.reserve(map.lines_.size());
  for (const SectorLine& line : map.lines_) {
    uint8_t flags = wall_flags(map.wall_def(line.sector, line.edge));
    if (line.twin) {
      const SectorLine& twin = map.lines_[*line.twin];
      flags |= wall_flags(map.wall_def(twin.sector, twin.edge));
    }
    map.line_walls_.push_back(flags);
  }
  map.flats_.reserve(map.sector_count());
  for (size_t s = 0; s < map.sector_count(); ++s)
    map.flats_.push_back(flat_outline(map.def_.sectors[s], map.lines_, map.sector_lines_[s]));
  // A shut door is there to open: its walls and those around it are cut for every height from the start.
  map.moves_.reserve(map.sector_count());
  for (const SectorDef& s : map.def_.sectors) map.moves_.push_back(s.floor == s.ceiling ? 1 : 0);
  // Every sector meshed in order and counted, as the full mesh and the bake mesh them.
  counted = mesh_for_ao(map);
  // The counts depend on the flats and on moves_, so both are filled before meshing. start_moving
  // sets the ranges again when a sector first moves.
  map.set_vertex_ranges(counted.counts);
  return map;
}

// Lays the sectors end to end: counts 12, 0, 9 become ranges {0, 12}, {12, 0}, {12, 9}. The sum is
// kept in 64 bits so the check sees an overflow before the casts narrow it.
void SectorMap::set_vertex_ranges(std::span<const uint64_t> counts) {
  vertex_ranges_.clear();
  vertex_ranges_.reserve(counts.size());
  uint64_t next = 0;
  for (uint64_t count : counts) {
    QUARLO_CHECK(next + count <= UINT32_MAX, "more mesh vertices than a u32 counts");
    vertex_ranges_.push_back({static_cast<uint32_t>(next), static_cast<uint32_t>(count)});
    next += count;
  }
}

const FlatOutline& SectorMap::sector_flats(size_t sector) const {
  // Static, so the reference returned for an index out of range stays valid.
  static const FlatOutline none;
  return sector < flats_.size() ? flats_[sector] : none;
}

float SectorMap::light(size_t sector) const { return sector < states_.size() ? states_[sector].light : 0; }

void SectorMap::set_light(size_t sector, float level) {
  if (sector >= states_.size()) return;
  // NaN and infinities become full light, matching light_byte.
  states_[sector].light = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 1.0f;
  // A sector's light is written only into its own vertices, so its neighbours stay as they are,
  // unlike after a height change.
  dirty_[sector] = 1;
}

namespace {

int64_t tag_of(const WallDef* wall) { return wall ? wall->tag : 0; }

}  // namespace

MapLine SectorMap::map_line(size_t l) const {
  QUARLO_CHECK(l < lines_.size(), "line index out of range");
  const SectorLine& line = lines_[l];
  int64_t here = tag_of(wall_def(line.sector, line.edge));
  int64_t there = 0;
  if (line.twin) {
    const SectorLine& twin = lines_[*line.twin];
    there = tag_of(wall_def(twin.sector, twin.edge));
  }
  // The line's own tag wins and 0 counts as untagged: 0 here and 7 on the twin gives 7.
  return MapLine{line.sector, line.edge, line.back, here != 0 ? here : there, l};
}

std::optional<Opening> SectorMap::opening(size_t l) const {
  QUARLO_CHECK(l < lines_.size(), "line index out of range");
  const SectorLine& line = lines_[l];
  if (!line.back) return std::nullopt;
  // Not clamped, so bottom can lie above top: floors 0 and 40 with ceilings 32 and 96 give 40 and
  // 32.
  return Opening{std::max(floor(line.sector), floor(*line.back)),
                 std::min(ceiling(line.sector), ceiling(*line.back))};
}

bool SectorMap::line_blocking(size_t l) const {
  QUARLO_CHECK(l < lines_.size(), "line index out of range");
  return (line_walls_[l] & kLineBlocking) != 0;
}

bool SectorMap::line_opaque(size_t l) const {
  QUARLO_CHECK(l < lines_.size(), "line index out of range");
  return (line_walls_[l] & kLineOpaque) != 0;
}

VertexRange SectorMap::vertex_range(size_t sector) const {
  return sector < vertex_ranges_.size() ? vertex_ranges_[sector] : VertexRange{};
}

// Neighbours across a line and sectors meeting at a corner are marked too, since their walls are
// cut at this sector's heights. start_moving recounts the same set, so the two must reach the same
// sectors.
void SectorMap::mark_dirty(size_t sector) {
  QUARLO_CHECK(sector < dirty_.size(), "sector index out of range");
  dirty_[sector] = 1;
  for (size_t l : sector_lines_[sector]) {
    if (lines_[l].back) dirty_[*lines_[l].back] = 1;
    for (int end = 0; end < 2; ++end)
      for (size_t s : corners_.at(l, end)) dirty_[s] = 1;
  }
}

// One flag per sector makes the list ascending and free of duplicates, however often a sector was
// marked. A second call with no change between returns an empty list.
std::vector<size_t> SectorMap::take_dirty() {
  std::vector<size_t> out;
  for (size_t s = 0; s < dirty_.size(); ++s)
    if (dirty_[s]) out.push_back(s);
  std::fill(dirty_.begin(), dirty_.end(), 0);
  return out;
}

}  // namespace quarlo::sector
