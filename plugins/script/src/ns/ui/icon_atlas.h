// icon_atlas.h: the script icons' atlas texture: asked of the renderer once per UI state, its handle kept.
#pragma once

#include <cstdint>
#include <optional>

#include "quarlo/core/events.h"
#include "quarlo/core/texture_codec.h"

namespace quarlo::script {

// The atlas's texture id; the script's other texture requests use other upper halves.
inline constexpr uint64_t kIconAtlasTextureId = 0x5C211C0A00000001ull;

// not requested -> requested -> ready (handle) or failed (no handle, for good).
struct IconAtlas {
  std::optional<TextureHandle> texture;  // the renderer's answer; none until a success reply
  bool requested = false;                // the upload message was built (never twice)
};

// The renderer.create_texture message of the atlas (1650 x 164 RGBA8, Linear); none once requested.
std::optional<BusEvent> request_icon_atlas(IconAtlas& atlas);
// True when this message made the handle available (a first success reply for the atlas's id). A
// failure reply is logged once per atlas and leaves it without a handle.
bool on_icon_atlas_reply(IconAtlas& atlas, const BusEvent& event);
// The handle as the toolkit's texture key (slot index in the upper 32 bits, generation in the lower).
std::optional<uint64_t> icon_atlas_texture(const IconAtlas& atlas);

}  // namespace quarlo::script
