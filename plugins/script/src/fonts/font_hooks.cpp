// font_hooks.cpp: the font steps of the plugin's hooks and the texture reply handler.
#include "fonts/font_hooks.h"

#include "fonts/font_state.h"
#include "ns/ui/ui.h"
#include "plugin_state.h"
#include "quarlo/core/plugin.h"
#include "quarlo/core/texture_codec.h"

namespace quarlo::script {
namespace {

void font_texture_created_handler(void* data, const BusEvent& event) {
  ScriptPlugin& p = PluginContext::from(data).state<ScriptPlugin>();
  (void)on_font_texture_created(*p.fonts, event);  // unclaimed replies are the other handlers'
}

}  // namespace

void load_font_faces(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  *p.fonts = FontState::with_faces();
}

void subscribe_font_textures(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  ctx.subscribe(kRendererTextureCreated, font_texture_created_handler);
  send_font_texture_requests(*p.fonts, ctx.bus());
}

void flush_font_uploads(PluginContext& ctx) {
  ScriptPlugin& p = ctx.state<ScriptPlugin>();
  upload_font_atlases(*p.fonts, ctx.bus());
  if (p.state) send_ui_uploads(*p.state, ctx.bus());  // the UI's icon atlas leaves in the same step
}

}  // namespace quarlo::script
