// def.h: the map definition records (sectors, wall styles, things) and the numbering of sector edges
// across the outline and the holes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarlo/sector/geom.h"

namespace quarlo::sector {

// How a floor, a ceiling or a wall is textured. Textures are world-aligned: the mesh derives texture
// coordinates from positions, scale and offset.
struct Surface {
  uint32_t material = 0;               // slot in the caller's material list; 0 until a reader sets it
  float scale = 2;                     // meters per texture repeat
  std::array<float, 2> offset{0, 0};  // (u, v) shift of the pattern, in repeats

  static Surface defaults() { return {}; }
  // scale when it is above 0 and finite, otherwise 2; the stored scale is never changed.
  float effective_scale() const;
};

// A ring borrowed from a sector: the outline or one hole.
using Ring = std::span<const PlanVec>;

struct SectorDef {
  std::vector<PlanVec> points;              // the outline, either winding
  std::vector<std::vector<PlanVec>> holes;  // pillars inside the outline, either winding
  double floor = 0;
  double ceiling = 0;  // equal to floor for a closed door
  float light = 1;     // 0 .. 1, the ambient of every surface of the sector
  Surface floor_surface;
  Surface ceiling_surface;
  Surface wall;      // the default surface of every wall part of the sector
  bool sky = false;  // an open ceiling: the sky shows
  int64_t tag = 0;   // 0: none

  // Ring 0 is the outline, ring k the k-th hole (k from 1).
  size_t ring_count() const { return 1 + holes.size(); }
  Ring ring(size_t k) const { return k == 0 ? Ring(points) : Ring(holes[k - 1]); }
  // The outline, then each hole in order, as borrowed views: `for (Ring ring : sector.rings())`.
  struct RingIterator {
    const SectorDef* sector;
    size_t k;
    Ring operator*() const { return sector->ring(k); }
    RingIterator& operator++() { ++k; return *this; }
    bool operator==(const RingIterator&) const = default;
  };
  struct RingList {
    const SectorDef* sector;
    RingIterator begin() const { return {sector, 0}; }
    RingIterator end() const { return {sector, sector->ring_count()}; }
  };
  RingList rings() const { return {this}; }
  // Edges are numbered across the rings: the outline's from 0, then each hole's on from there.
  size_t edge_count() const;
  std::optional<Edge> edge_points(size_t edge) const;
};

// Where a wall texture hangs vertically.
enum class Peg : uint8_t {
  World = 0,   // "world": from z = 0, so patterns continue across parts
  Top = 1,     // "top": from the part's top, moving with a moving ceiling
  Bottom = 2,  // "bottom": standing on the part's bottom
};

// Styles one edge of one sector; the last entry naming a (sector, edge) wins.
struct WallDef {
  size_t sector = 0;  // 0-based
  size_t edge = 0;    // 0-based, numbered across the rings
  std::optional<Surface> upper = std::nullopt;   // on a portal: between the two ceilings
  std::optional<Surface> middle = std::nullopt;  // on a portal: across the opening (a grate); one-sided: the whole wall
  std::optional<Surface> lower = std::nullopt;   // on a portal: between the two floors
  Peg peg = Peg::World;
  bool blocking = false;  // no body crosses this portal; sight and traces still do
  bool opaque = false;    // blocks sight and traces across this portal
  int64_t tag = 0;
};

struct ThingDef {
  std::string type;  // the game's kind name; "player" is the start
  double x = 0;
  double y = 0;
  double angle = 0;  // radians counter-clockwise from east
  int64_t tag = 0;
};

struct MapDef {
  std::vector<SectorDef> sectors;  // sector i is index i
  std::vector<WallDef> walls;
  std::vector<ThingDef> things;   // handed back in this order
  std::optional<uint32_t> sky;    // material slot of the sky texture

  bool has_sky_sector() const;
};

// The WallDef of (sector, edge), the last entry winning; nullptr when no entry names both.
const WallDef* find_wall_def(const MapDef& def, size_t sector, size_t edge);

}  // namespace quarlo::sector
