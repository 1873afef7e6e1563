// test_view3d.h: the last frame's 3D view as a test queries it: the ray through a screen point and what
// it hits, the wall parts a portal flood from the camera reaches, and where each billboard lands.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarlo/math/vector_math.h"
#include "quarlo/render/camera3d.h"
#include "quarlo/render/view_transform.h"
#include "quarlo/sector/map_line.h"
#include "quarlo/sector/trace.h"

namespace quarlo::render {
struct Billboard;
}
namespace quarlo::sector {
class SectorMap;
}

namespace quarlo::script {

struct ScriptState;

// Built fresh for each query; there is none when the frame set no 3D camera.
struct TestView {
  render::Camera3D camera;
  std::vector<std::shared_ptr<sector::SectorMap>> maps;  // each drawn map once, by first draw; collected ones skipped
  math::Vec2 origin;                                     // the 3D view's top-left corner, device pixels
  math::Vec2 screen;                                     // the 3D view's size, device pixels, each side >= 1
  render::ViewTransform world;                           // logical units to device pixels
};

std::optional<TestView> make_test_view(const ScriptState& s);

struct PickRay {
  sector::MapPoint eye;
  sector::MapPoint dir;  // unit
};
// The ray from the eye through a screen point in the game's logical units.
PickRay pick_ray(const TestView& view, double x, double y);

inline constexpr double kPickReach = 1000;  // meters a pick looks along its ray

struct PickHit {
  enum Kind { None, Surface, Sprite } kind = None;
  sector::Trace trace;                 // a surface hit: where and what the map's trace met
  std::optional<std::string_view> part;  // a surface hit on a line: "lower", "middle" or "upper"
  size_t sprite = 0;                   // a sprite hit: 0-based index into the frame's billboards
  sector::MapPoint point;              // the hit point
  double distance = 0;                 // meters from the eye
};
// The nearest of the maps' traces and the billboards' whole quads (transparent texels count); a
// billboard wins only when strictly nearer.
PickHit pick_hit(const TestView& view, std::span<const render::Billboard> billboards, double x, double y);

// The parts a line shows from its own sector: "middle" for a one-sided wall; for a portal "lower" under
// a higher floor across, "middle" when a wall style is set for the side, "upper" under a lower ceiling
// across (not between two skies); current heights.
std::vector<std::string_view> wall_parts_of_line(const sector::SectorMap& map, size_t line);

struct WallPart {
  size_t sector = 0;            // 0-based, the side the wall faces into
  size_t edge = 0;              // 0-based edge of that sector
  std::optional<size_t> back;   // 0-based sector across
  std::string_view part;
  friend bool operator==(const WallPart&, const WallPart&) = default;
};
// The wall parts met by a flood through open portals inside the horizontal view, in flood order, each once.
std::vector<WallPart> view_walls(const TestView& view);

struct SpriteView {
  std::optional<math::Vec2> screen;  // the middle in logical units; none behind the camera
  bool visible = false;
};
SpriteView sprite_view_check(const TestView& view, const render::Billboard& b);

}  // namespace quarlo::script
