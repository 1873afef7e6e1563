// world_text.h: the world-text bake: printable ASCII of both faces at 16, 32, 64 and 96 pixels in one
// atlas texture, drawn scaled under a 2D camera.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quarlo/core/texture_codec.h"
#include "quarlo/text/baked_font.h"

namespace quarlo {
class Bus;
}

namespace quarlo::script {

// High 32 bits of the world-text atlas requests; the low 32 hold the upload count.
inline constexpr uint64_t kWorldTextTagBase = 0x5C217E7000000000ull;
inline constexpr float kWorldTextSizes[] = {16, 32, 64, 96};

struct WorldText {
  std::optional<text::BakedFont> font;  // the 8 faces: regular at the four sizes, then bold
  std::vector<uint8_t> rgba;            // the baked atlas as RGBA8; empty until baked, kept after upload
  text::AtlasSize size;                 // the baked atlas size
  TextureHandle texture;                // the renderer's handle of the atlas
  uint32_t uploads = 0;                 // create requests sent
  bool pending = false;                 // a create request waits for its answer
  bool requested = false;               // a world-text draw found nothing to draw with

  bool baked() const { return !rgba.empty(); }
  // The handle when baked and answered.
  std::optional<TextureHandle> texture_handle() const;
};

// The first bake size at or above the size on screen, else the largest: 0..3.
size_t world_text_size_index(float size_on_screen);
// Bakes when a draw asked and nothing is baked yet, then asks for the texture.
void bake_world_text(WorldText& w, Bus& bus);
void create_world_text_texture(WorldText& w, Bus& bus);
// Claims an answer to the current request only.
bool on_world_text_created(WorldText& w, const TextureCreated& reply);

}  // namespace quarlo::script
