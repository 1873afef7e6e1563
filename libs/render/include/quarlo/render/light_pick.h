// light_pick.h: the at most 16 frame lights, nearest first, whose reach meets a draw's bounding box.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/render/aabb.h"
#include "quarlo/render/world3d.h"

namespace quarlo::render {

// Clears out, then fills it with the indices of the first max_frame_lights lights that light something
// (radius > 0, intensity > 0) and whose sphere reaches strictly into the box: nearest first, ties by
// index, at most max_draw_lights. An empty box picks nothing. The caller reuses out from draw to draw.
void pick_lights(std::span<const FrameLight> lights, const Aabb& box, std::vector<uint32_t>& out);

// Lights that light something as parallel columns, padded to a multiple of 4 entries with lights that
// reach nothing, so boxes are tested against four at a time. Fixed storage: filled for every draw.
struct LightColumns {
  static constexpr size_t capacity = max_frame_lights + 4;
  std::array<float, capacity> x, y, z;    // meters
  std::array<float, capacity> reach;      // the squared radius
  std::array<uint32_t, capacity> index;   // the light's index in the frame
  std::array<uint8_t, capacity> always;   // 1 for a light at a non-finite position: gathered for every box
  size_t count = 0;                       // entries before the padding
  size_t padded = 0;                      // count rounded up to a multiple of 4
  bool any_always = false;                // some entry has always set
};

// The entries of a LightColumns binned into a coarse grid over x and y, spanning the lights' centres
// (the outer cells reach on to infinity). A cell's mask holds every entry whose sphere's rounded
// bounds overlap the cell, so the lights that can reach a small box are among those of the cells it
// touches. Entries at a non-finite position are in no cell but in `always`.
struct LightGrid {
  static constexpr int side = 32;                       // cells along x and along y
  static constexpr size_t words = max_frame_lights / 64;
  using Mask = std::array<uint64_t, words>;             // bit i for entry i of the columns
  std::array<Mask, side * side> cells;                  // row-major: y * side + x
  Mask always;
  float origin_x = 0, origin_y = 0;                     // meters: the lowest centre on each axis
  float scale_x = 0, scale_y = 0;                       // cells per meter; 0 puts everything in one cell
};

// A frame's lights laid out to test many boxes against all of them: a draw of several ranges gathers
// the lights reaching its whole box once, then picks each range among those few.
class LightReach {
 public:
  // Takes the first max_frame_lights lights that light something.
  void assign(std::span<const FrameLight> lights);
  // Replaces out with every light whose sphere reaches strictly into the box (no limit of 16), in
  // index order. Distances are those pick_lights computes, and a box's distance is never below that
  // of a box holding it, so nothing pick_lights takes for a box inside this one is left out.
  void gather(const Aabb& box, LightColumns& out) const;

 private:
  // Gathers among the entries of the grid cells a finite box touches; false, with out untouched,
  // when the box is not finite or touches so many cells that testing every light is cheaper.
  bool gather_from_grid(const Aabb& box, LightColumns& out) const;

  LightColumns lights_;
  LightGrid grid_;
};

// pick_lights over gathered candidates only: for a box inside the box they were gathered for, exactly
// what pick_lights over all the frame's lights gives.
void pick_lights_among(const LightColumns& candidates, const Aabb& box, std::vector<uint32_t>& out);

}  // namespace quarlo::render
