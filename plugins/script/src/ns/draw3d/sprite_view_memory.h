// sprite_view_memory.h: the view each 8-view 3D sprite showed last frame, by the game's id, so the view
// holds while the camera stands near the line between two views.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarlo/render/world3d.h"

namespace quarlo::script {

class SpriteViewMemory {
 public:
  // At a frame's start (paused frames too), before the frame record is reset: the ending frame's notes
  // become the last views under its camera; a frame without a camera keeps the last views.
  void begin_frame(const render::World3dFrame& ending);
  // The view the id showed in the last frame with a camera, or none.
  std::optional<uint32_t> last_view(int64_t id) const;
  // The billboard about to be pushed at `index` carries `id`.
  void note(uint64_t index, int64_t id) { notes_.emplace_back(index, id); }
  // Drops the notes of billboards at `count` and after (a rolled-back batch).
  void truncate(uint64_t count);
  // Drops the frame's notes (its drawing was discarded); the last views stay.
  void clear_notes() { notes_.clear(); }

  size_t note_count() const { return notes_.size(); }

 private:
  std::vector<std::pair<uint64_t, int64_t>> notes_;  // (billboard index, id) in draw order
  std::unordered_map<int64_t, uint32_t> last_views_;  // id -> view 0..7
};

}  // namespace quarlo::script
