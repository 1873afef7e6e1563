// sprite_view_memory.cpp: the notes of a frame turned into last views at the next frame's start.
#include "ns/draw3d/sprite_view_memory.h"

#include <algorithm>

#include "quarlo/render/billboard3d.h"

namespace quarlo::script {

void SpriteViewMemory::begin_frame(const render::World3dFrame& ending) {
  std::vector<std::pair<uint64_t, int64_t>> notes = std::move(notes_);
  notes_.clear();
  if (!ending.camera) return;
  math::Vec2 camera{ending.camera->x, ending.camera->y};
  std::unordered_map<int64_t, uint32_t> views;
  for (auto [index, id] : notes) {
    if (index >= ending.billboards.size()) continue;
    views[id] = render::billboard_view(ending.billboards[index], camera);  // a later note wins
  }
  last_views_ = std::move(views);
}

std::optional<uint32_t> SpriteViewMemory::last_view(int64_t id) const {
  auto it = last_views_.find(id);
  if (it == last_views_.end()) return std::nullopt;
  return it->second;
}

void SpriteViewMemory::truncate(uint64_t count) {
  std::erase_if(notes_, [count](const std::pair<uint64_t, int64_t>& n) { return n.first >= count; });
}

}  // namespace quarlo::script
