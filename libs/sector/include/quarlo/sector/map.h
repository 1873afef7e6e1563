// map.h: the built sector map: its definition, lines, grid and per-sector state, with the accessors
// every query, mover and the script side use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/sector/body.h"
#include "quarlo/sector/def.h"
#include "quarlo/sector/flat_outline.h"
#include "quarlo/sector/grid.h"
#include "quarlo/sector/map_line.h"
#include "quarlo/sector/mesh_types.h"
#include "quarlo/sector/plane_mover.h"
#include "quarlo/sector/problem.h"
#include "quarlo/sector/split.h"
#include "quarlo/sector/trace.h"
#include "quarlo/sector/triangulate.h"
#include "quarlo/sector/wall_corners.h"

namespace quarlo::sector {

struct AoMesh;

// The current heights and light of one sector; movers change the heights, set_light the light.
struct SectorState {
  double floor = 0;
  double ceiling = 0;
  float light = 1;  // 0 .. 1
};

// The vertical opening of a portal; bottom may exceed top when the height ranges do not overlap.
struct Opening {
  double bottom = 0;
  double top = 0;
};

// A line as the walks read it: its end points and its index in lines().
struct WalkLine {
  PlanVec a;
  PlanVec b;
  size_t line = 0;
};

// Invariants: one entry of states, sector_lines and dirty per sector of the definition; every line
// index held anywhere is below lines().size(). Sector arguments from scripts may be out of range and
// answer 0 or empty; line arguments and mark_dirty's sector must be valid.
class SectorMap {
 public:
  // The check, then the map with its warnings and baked ambient occlusion; the complete problem list
  // (errors and warnings, in check order) when any problem is an error. Its long loops (the check's
  // crossings, ear clipping, the bake) end with StopRequested once the stop flag is due (stop_flag.h).
  static Result<SectorMap, std::vector<Problem>> build(MapDef def);
  // Splits the edges, builds the grid and the states of a definition the check passed, and records
  // every sector's vertex range. No warnings and no ambient occlusion (every vertex open).
  static SectorMap create(MapDef def);

  const MapDef& def() const { return def_; }
  size_t sector_count() const { return def_.sectors.size(); }
  std::span<const ThingDef> things() const { return def_.things; }
  std::span<const Problem> warnings() const { return warnings_; }
  std::span<const SectorLine> lines() const { return lines_; }
  std::span<const size_t> sector_lines(size_t sector) const {
    if (sector >= sector_lines_.size()) return {};
    return sector_lines_[sector];
  }
  // The sector's lines in sector_lines order as the walks read them, side by side with the other
  // sectors'; empty for a sector out of range.
  std::span<const WalkLine> walk_lines(size_t sector) const {
    if (sector + 1 >= walk_starts_.size()) return {};
    const size_t first = walk_starts_[sector];
    return std::span<const WalkLine>(walk_lines_).subspan(first, walk_starts_[sector + 1] - first);
  }
  // The other sectors with a wall on the vertical line at one end of a line (end 0: a, 1: b), whose
  // floors and ceilings cut the line's walls there (wall_cuts.h); empty for a line out of range.
  std::span<const size_t> corner_sectors(size_t line, int end) const { return corners_.at(line, end); }
  // Whether a sector's heights may move: a shut door (floor equal to ceiling) from the build, any other
  // sector from the first update that runs a mover of it to another height. The walls around it keep a
  // fixed set of cuts for every height it can take. False out of range.
  bool sector_moves(size_t sector) const { return sector < moves_.size() && moves_[sector] != 0; }
  // Grows each time the mesh's vertex ranges and triangles change: when an update first moves a sector
  // the walls around it are cut for its heights from then on. A mesh made before holds other ranges and
  // is replaced whole (mesh()); between two changes, dirty ranges keep it in step.
  uint64_t mesh_layout() const { return mesh_layout_; }
  const SectorGrid& grid() const { return grid_; }
  const WallDef* wall_def(size_t sector, size_t edge) const { return find_wall_def(def_, sector, edge); }

  double floor(size_t sector) const { return sector < states_.size() ? states_[sector].floor : 0; }
  double ceiling(size_t sector) const { return sector < states_.size() ? states_[sector].ceiling : 0; }
  float light(size_t sector) const;
  // Not finite stores 1, otherwise the level clamped to 0 .. 1; marks only this sector dirty.
  void set_light(size_t sector, float level);

  MapLine map_line(size_t line) const;
  std::optional<Opening> opening(size_t line) const;
  bool line_blocking(size_t line) const;  // a WallDef on either side says blocking
  bool line_opaque(size_t line) const;    // a WallDef on either side says opaque

  // The sector's vertices in the current layout of the mesh.
  VertexRange vertex_range(size_t sector) const;
  // Marks the sector, every sector across one of its portals and every sector with a wall on the
  // vertical line at an end of one of its lines (its heights cut those walls).
  void mark_dirty(size_t sector);
  // The dirty sectors, ascending; clears every mark.
  std::vector<size_t> take_dirty();

  // The first sector (in the grid cell's order) whose lines hold p by the even-odd test.
  std::optional<size_t> sector_at(PlanVec p) const;

  // The mesh (mesh.cpp): the whole map, one sector, and the listed dirty sectors (out-of-range skipped),
  // all from the current heights and lights with the baked ambient occlusion applied.
  MapMesh mesh() const;
  std::vector<MeshVertex> sector_mesh(size_t sector) const;
  std::vector<DirtyRange> dirty_ranges(std::span<const size_t> sectors) const;
  std::span<const uint8_t> ao() const { return ao_; }  // one byte per mesh vertex, 255 = open
  // The sector's flat outline (with every split point of its lines) and its triangles, made once by
  // create; an empty outline for a sector out of range.
  const FlatOutline& sector_flats(size_t sector) const;

  // The walks (sight.cpp); read-only, allocation-free, at most lines().size() + 1 steps.
  bool sight(MapPoint from, MapPoint to) const;
  Trace trace(MapPoint origin, MapPoint direction, double max) const;
  std::optional<MapLine> use_line(const Body& body, double angle, double reach) const;

  // Bodies (collide.cpp): the map is only read, the body is changed.
  void place(Body& body, double x, double y) const;
  // Slides the body through the plan; the first line hit, seen from the side the body came from.
  std::optional<MapLine> move_body(Body& body, double dx, double dy) const;
  void fall(Body& body, double dt, double gravity) const;

  // The midpoints of the open portals on the shortest route (path.cpp): empty for the same sector,
  // none when there is no route or a sector is out of range.
  std::optional<std::vector<PlanVec>> path(size_t from, size_t to) const;

  // Plane movers (movers.cpp). move_plane starts or replaces the mover of that plane; update advances
  // them all by dt seconds and answers the sectors whose mover stopped, each once.
  void move_plane(size_t sector, Plane plane, double target, double speed);
  std::vector<size_t> update(std::span<const Body> bodies, double dt);
  std::span<const PlaneMover> movers() const { return movers_; }

 private:
  static constexpr uint8_t kLineBlocking = 1;  // bits of line_walls_
  static constexpr uint8_t kLineOpaque = 2;

  // create's work; the mesh it counts every sector's vertices on is left in `counted` (the bake's).
  static SectorMap create(MapDef def, AoMesh& counted);
  // Each sector's vertex range from `counts`, contiguous in sector order.
  void set_vertex_ranges(std::span<const uint64_t> counts);
  // Marks the sectors as moving (none of them was) and lays the mesh out again around them: the
  // sectors whose walls that cuts are re-counted, the ranges follow, and the occlusion bytes move with
  // their vertices (a new cut blends its edge's). The layout count grows.
  void start_moving(std::span<const size_t> sectors);

  MapDef def_;
  std::vector<SectorLine> lines_;
  std::vector<uint8_t> line_walls_;  // per line: kLineBlocking | kLineOpaque from its WallDefs, set by create
  std::vector<std::vector<size_t>> sector_lines_;
  WallCorners corners_;  // per line end, the other sectors with a wall there; set by create
  std::vector<WalkLine> walk_lines_;  // every sector's lines in sector_lines order, sector after sector
  std::vector<size_t> walk_starts_;   // sector_count + 1 offsets into walk_lines_
  SectorGrid grid_;
  std::vector<SectorState> states_;
  std::vector<FlatOutline> flats_;  // one per sector; the definition and its lines never change
  std::vector<VertexRange> vertex_ranges_;  // one per sector, contiguous in sector order
  std::vector<Problem> warnings_;           // the check's warnings, set by build
  std::vector<uint8_t> ao_;                 // one per mesh vertex, baked by build; empty: all open
  std::vector<PlaneMover> movers_;          // in start order, at most one per (sector, plane)
  std::vector<uint8_t> dirty_;  // one flag per sector: its vertices must be re-sent to the renderer
  std::vector<uint8_t> moves_;  // one flag per sector: sector_moves
  uint64_t mesh_layout_ = 0;
};

}  // namespace quarlo::sector
