// font_state.h: the script's fonts: one glyph cache over the two embedded faces, the renderer texture
// mirroring its atlas with the request that makes it, the once-a-frame uploads, and the world-text bake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "fonts/world_text.h"
#include "quarlo/core/texture_codec.h"
#include "quarlo/text/glyph_cache.h"

namespace quarlo {
class Bus;
class BusEvent;
}  // namespace quarlo

namespace quarlo::script {

// High 32 bits of the glyph atlas requests; the low 32 hold atlas_request.
inline constexpr uint64_t kGlyphAtlasTagBase = 0x5C21F04800000000ull;

// One per plugin, behind one shared handle: the plugin, every script state it makes (a hot reload's
// too) and so the game's drawing and the UI reach the same object. Main thread only; held only for one
// hook step, one bus callback or one text's layout, never across a call into the game.
struct FontState {
  text::GlyphCache cache;       // regular face font 0, bold font 1
  TextureHandle atlas_texture;  // (0, 0) until the renderer answered
  uint32_t atlas_request = 0;   // glyph atlas requests sent; 0 none yet
  bool faces_parsed = false;    // both embedded faces were added to cache
  bool atlas_ready = false;     // the current request was answered with success
  WorldText world;              // the bake of text under a 2D camera

  // Faces parsed (logged once when they do not).
  static FontState with_faces();
  // No faces: the state a plugin and a new script state start with.
  static FontState empty();
};
using FontHandle = std::shared_ptr<FontState>;

inline uint16_t font_for_bold(bool bold) { return bold ? 1 : 0; }
inline uint64_t glyph_atlas_request_id(const FontState& f) { return kGlyphAtlasTagBase + f.atlas_request; }

// The glyph atlas, then the world-text atlas when its request still waits for an answer.
void send_font_texture_requests(FontState& f, Bus& bus);
void create_glyph_atlas_texture(FontState& f, Bus& bus);
// After the game's frame: the world-text bake, then the glyph atlas's changes.
void upload_font_atlases(FontState& f, Bus& bus);
// At most one message: the whole atlas after growth or a re-pack, else the changed rectangle. True
// when something was sent.
bool upload_glyph_atlas(FontState& f, Bus& bus);
// A renderer.texture_created answer: the glyph atlas's, else the world text's; false when neither
// claims it or the payload does not decode.
bool on_font_texture_created(FontState& f, const BusEvent& event);
bool on_glyph_atlas_created(FontState& f, const TextureCreated& reply);
// The atlas texture when the faces parsed and the renderer made it; text draws nothing without it.
std::optional<TextureHandle> glyph_atlas_binding(const FontState& f);
// The advance width in logical units at the device pixel size; 0 without faces, for size <= 0 or
// scale <= 0.
float measure_text(const FontState& f, bool bold, std::string_view text, float size, float scale);

}  // namespace quarlo::script
