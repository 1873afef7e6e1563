/*
 * Builds the renderer's description from a script material, looking up each optional texture slot
 * separately and keeping no state between calls.
 */
#include "ns/draw3d/material_desc.h"

namespace quarlo::script {
namespace {

TextureHandle resolved(const AssetTable& assets, std::optional<uint32_t> index) {
  if (!index) return {};
  ReadyTexture ready = ready_texture(assets, *index);
  // Without a size the id is withheld, even though the slot names a texture.
  if (!ready.size) return {};
  return {ready.id.index, ready.id.generation};
}

}  // namespace

render::MaterialDesc material_desc(const AssetTable& assets, const Material& material) {
  render::MaterialDesc d;
  d.albedo = resolved(assets, material.albedo);
  d.normal = resolved(assets, material.normal);
  d.rme = resolved(assets, material.rme);
  d.emissive = {material.emissive[0], material.emissive[1], material.emissive[2], material.emissive[3]};
  // Cast by number, so both sides must number the filters alike.
  d.filter = static_cast<render::MaterialFilter>(material.filter);
  return d;
}

}  // namespace quarlo::script
