// font_hooks.h: the script plugin's hook steps for its fonts: faces at init, the atlas request at
// load, the uploads after every frame.
#pragma once

namespace quarlo {
class PluginContext;
}

namespace quarlo::script {

// Init: the plugin's font state gets both faces parsed (its handle stays the same object).
void load_font_faces(PluginContext& ctx);
// On_load, first: the reply handler on renderer.texture_created, then the atlas requests.
void subscribe_font_textures(PluginContext& ctx);
// Update, after the game's frame has been assembled: the world-text bake and the atlas uploads.
void flush_font_uploads(PluginContext& ctx);

}  // namespace quarlo::script
