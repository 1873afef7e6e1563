// map.h: the built sector map: its definition, lines, grid and per-sector state, with the accessors
// every query, mover and the script side use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarlo/sector/def.h"
#include "quarlo/sector/grid.h"
#include "quarlo/sector/problem.h"
#include "quarlo/sector/split.h"

namespace quarlo::sector {

// The current heights and light of one sector; movers change the heights, set_light the light.
struct SectorState {
  double floor = 0;
  double ceiling = 0;
  float light = 1;  // 0 .. 1
};

// Where a sector's vertices lie in the map mesh: first .. first + count - 1.
struct VertexRange {
  uint32_t first = 0;
  uint32_t count = 0;
  friend bool operator==(const VertexRange&, const VertexRange&) = default;
};

// A line a query met, seen from its own sector.
struct MapLine {
  size_t sector = 0;
  size_t edge = 0;
  std::optional<size_t> back;  // none for a one-sided wall
  int64_t tag = 0;             // this side's WallDef tag when not 0, else the other side's, else 0
  size_t line = 0;             // index in lines(); for the library's own use
};

// The vertical opening of a portal; bottom may exceed top when the height ranges do not overlap.
struct Opening {
  double bottom = 0;
  double top = 0;
};

// Invariants: one entry of states, sector_lines and dirty per sector of the definition; every line
// index held anywhere is below lines().size(). Sector arguments from scripts may be out of range and
// answer 0 or empty; line arguments and mark_dirty's sector must be valid.
class SectorMap {
 public:
  // Splits the edges, builds the grid and the states of a definition the check passed. The vertex
  // ranges, warnings and baked ambient occlusion are filled by the build with the mesh.
  static SectorMap create(MapDef def);

  const MapDef& def() const { return def_; }
  size_t sector_count() const { return def_.sectors.size(); }
  std::span<const ThingDef> things() const { return def_.things; }
  std::span<const Problem> warnings() const { return warnings_; }
  std::span<const SectorLine> lines() const { return lines_; }
  std::span<const size_t> sector_lines(size_t sector) const;
  const SectorGrid& grid() const { return grid_; }
  const WallDef* wall_def(size_t sector, size_t edge) const { return find_wall_def(def_, sector, edge); }

  double floor(size_t sector) const;
  double ceiling(size_t sector) const;
  float light(size_t sector) const;
  // Not finite stores 1, otherwise the level clamped to 0 .. 1; marks only this sector dirty.
  void set_light(size_t sector, float level);

  MapLine map_line(size_t line) const;
  std::optional<Opening> opening(size_t line) const;
  bool line_blocking(size_t line) const;  // a WallDef on either side says blocking
  bool line_opaque(size_t line) const;    // a WallDef on either side says opaque

  VertexRange vertex_range(size_t sector) const;
  // Marks the sector and every sector across one of its portals.
  void mark_dirty(size_t sector);
  // The dirty sectors, ascending; clears every mark.
  std::vector<size_t> take_dirty();

  // The first sector (in the grid cell's order) whose lines hold p by the even-odd test.
  std::optional<size_t> sector_at(PlanVec p) const;

 private:
  MapDef def_;
  std::vector<SectorLine> lines_;
  std::vector<std::vector<size_t>> sector_lines_;
  SectorGrid grid_;
  std::vector<SectorState> states_;
  // Filled by the build with the mesh and the check (plane movers, the mesh and its ambient occlusion
  // arrive with them): movers_, vertex_ranges_ (one per sector), warnings_, ao_ (one per mesh vertex).
  std::vector<VertexRange> vertex_ranges_;
  std::vector<Problem> warnings_;
  std::vector<uint8_t> dirty_;  // one flag per sector: its vertices must be re-sent to the renderer
};

}  // namespace quarlo::sector
