// material_desc.h: a Material as the frame record's MaterialDesc, its textures resolved to the
// renderer's handles as they stand at the call.
#pragma once

#include "ns/assets/asset_table.h"
#include "ns/material/material.h"
#include "quarlo/render/world3d.h"

namespace quarlo::script {

// A texture still loading (or failed, or the built-in white) gives the null handle, which the renderer
// draws with its fallback; recomputed at every draw, so a texture shows from the call after it loads.
render::MaterialDesc material_desc(const AssetTable& assets, const Material& material);

}  // namespace quarlo::script
