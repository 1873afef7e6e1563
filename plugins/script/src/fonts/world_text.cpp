// world_text.cpp: the world-text bake and its texture request.
#include "fonts/world_text.h"

#include "quarlo/log/log.h"
#include "quarlo/text/embedded_fonts.h"

namespace quarlo::script {

std::optional<TextureHandle> WorldText::texture_handle() const {
  if (!baked() || pending) return std::nullopt;
  return texture;
}

size_t world_text_size_index(float size_on_screen) {
  for (size_t i = 0; i < std::size(kWorldTextSizes); ++i)
    if (kWorldTextSizes[i] >= size_on_screen) return i;
  return std::size(kWorldTextSizes) - 1;
}

void bake_world_text(WorldText& w, Bus& bus) {
  if (!w.requested || w.baked()) return;
  w.requested = false;
  std::optional<text::BakedFont> font =
      text::BakedFont::bake(text::embedded_regular_font(), text::embedded_bold_font(), kWorldTextSizes, 1.0f);
  if (!font) {
    QLOG(Error, "script", "[script] world text bake failed; it will not render");
    return;
  }
  w.size = font->size();
  w.rgba = text::coverage_to_rgba(font->pixels());
  w.font = std::move(font);
  create_world_text_texture(w, bus);
}

void create_world_text_texture(WorldText& w, Bus& bus) {
  if (!w.baked()) return;
  w.uploads += 1;
  w.pending = true;
  publish_create_texture(bus, kWorldTextTagBase + w.uploads, w.size.width, w.size.height, w.rgba,
                         TextureFilter::Linear);
}

bool on_world_text_created(WorldText& w, const TextureCreated& reply) {
  if (w.uploads == 0 || reply.tag != kWorldTextTagBase + w.uploads) return false;
  if (reply.ok) {
    w.texture = reply.texture;
    w.pending = false;
  } else {
    QLOG(Error, "script", "[script] world text atlas upload failed");
  }
  return true;
}

}  // namespace quarlo::script
