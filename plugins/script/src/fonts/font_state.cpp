// font_state.cpp: the script's fonts and the glyph atlas's life on the renderer.
//
// The atlas is asked for once at load under a fresh id; only an answer carrying the current id is
// taken, so a stale or foreign reply never binds it. After a failed answer text stays invisible for the
// run (measuring still works): nothing is asked again. Uploads go out once a frame after the game's
// frame is assembled, so the glyphs that frame rasterised reach the texture the renderer samples in it;
// while the atlas has no texture the changed rectangle is left to grow.
#include "fonts/font_state.h"

#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/text/embedded_fonts.h"
#include "quarlo/text/text_layout.h"

namespace quarlo::script {
namespace {

constexpr const char* kTarget = "quarlo_plugin_script::fonts::cache";

}  // namespace

FontState FontState::with_faces() {
  FontState f;
  bool regular = f.cache.add_font(text::embedded_regular_font_bytes()).has_value();
  bool bold = regular && f.cache.add_font(text::embedded_bold_font_bytes()).has_value();
  f.faces_parsed = regular && bold;
  if (!f.faces_parsed) QLOG(Error, kTarget, "[script] font faces failed to parse; text will not render");
  return f;
}

FontState FontState::empty() { return FontState{}; }

void send_font_texture_requests(FontState& f, Bus& bus) {
  create_glyph_atlas_texture(f, bus);
  if (f.world.pending) create_world_text_texture(f.world, bus);
}

void create_glyph_atlas_texture(FontState& f, Bus& bus) {
  if (!f.faces_parsed || f.atlas_ready) return;
  f.atlas_request += 1;
  (void)f.cache.dirty_rect();  // the whole atlas goes now, so what changed so far is covered
  text::AtlasSize size = f.cache.atlas_size();
  publish_create_texture(bus, glyph_atlas_request_id(f), size.width, size.height,
                         text::coverage_to_rgba(f.cache.atlas_pixels()), TextureFilter::Linear);
}

void upload_font_atlases(FontState& f, Bus& bus) {
  bake_world_text(f.world, bus);
  (void)upload_glyph_atlas(f, bus);  // whether it sent matters only to tests
}

bool upload_glyph_atlas(FontState& f, Bus& bus) {
  f.cache.begin_frame();
  if (!f.atlas_ready) return false;
  std::optional<text::AtlasRect> dirty = f.cache.dirty_rect();
  if (!dirty) return false;
  text::AtlasSize size = f.cache.atlas_size();
  if (*dirty == text::AtlasRect{0, 0, size.width, size.height}) {
    std::vector<uint8_t> rgba = text::coverage_to_rgba(f.cache.atlas_pixels());
    publish_update_texture(bus, {f.atlas_texture, size.width, size.height, rgba});
  } else {
    std::vector<uint8_t> rgba =
        text::coverage_to_rgba(f.cache.copy_region(dirty->x, dirty->y, dirty->width, dirty->height));
    publish_update_texture_region(bus, {f.atlas_texture, dirty->x, dirty->y, dirty->width, dirty->height, rgba});
  }
  return true;
}

bool on_glyph_atlas_created(FontState& f, const TextureCreated& reply) {
  if (f.atlas_request == 0 || reply.tag != glyph_atlas_request_id(f)) return false;
  if (reply.ok) {
    f.atlas_texture = reply.texture;
    f.atlas_ready = true;
  } else {
    QLOG(Error, kTarget, "[script] glyph atlas upload failed; text will not render");
  }
  return true;
}

bool on_font_texture_created(FontState& f, const BusEvent& event) {
  std::optional<TextureCreated> reply = decode_texture_created(event);
  if (!reply) return false;
  return on_glyph_atlas_created(f, *reply) || on_world_text_created(f.world, *reply);
}

std::optional<TextureHandle> glyph_atlas_binding(const FontState& f) {
  if (!f.faces_parsed || !f.atlas_ready) return std::nullopt;
  return f.atlas_texture;
}

float measure_text(const FontState& f, bool bold, std::string_view text, float size, float scale) {
  if (!f.faces_parsed || !(size > 0) || !(scale > 0)) return 0;
  uint16_t px = text::glyph_pixel_size(size, scale);
  return text::measure_text_width(f.cache, font_for_bold(bold), px, text) / scale;
}

}  // namespace quarlo::script
