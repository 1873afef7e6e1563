// icon_atlas.cpp: the atlas is rasterised when it is requested (as a game with Game.ui loads, else at
// the first quarlo.ui call), so a game without a UI pays nothing; the reply is recognised by the
// atlas's own texture id, which no other request of the script uses.
#include "ns/ui/icon_atlas.h"

#include <vector>

#include "quarlo/log/log.h"
#include "quarlo/ui_components/icons/atlas.h"

namespace quarlo::script {

std::optional<BusEvent> request_icon_atlas(IconAtlas& atlas) {
  if (atlas.requested) return std::nullopt;
  atlas.requested = true;
  ui::IconAtlasImage image = ui::build_icon_atlas();
  std::vector<uint8_t> payload;
  encode_create_texture(kIconAtlasTextureId, image.width, image.height, image.pixels, TextureFilter::Linear, false,
                        payload);
  return BusEvent::make(kRendererCreateTexture, payload);
}

bool on_icon_atlas_reply(IconAtlas& atlas, const BusEvent& event) {
  std::optional<TextureCreated> reply = decode_texture_created(event);
  if (!reply || reply->tag != kIconAtlasTextureId) return false;
  if (!reply->ok) {
    // The renderer answers one request once, so this logs once per atlas.
    QLOG(Error, "script", "[script] ui icon atlas upload failed; icons will not render");
    return false;
  }
  bool first = !atlas.texture.has_value();
  atlas.texture = reply->texture;
  return first;
}

std::optional<uint64_t> icon_atlas_texture(const IconAtlas& atlas) {
  if (!atlas.texture) return std::nullopt;
  return (static_cast<uint64_t>(atlas.texture->index) << 32) | atlas.texture->generation;
}

}  // namespace quarlo::script
