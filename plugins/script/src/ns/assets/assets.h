// assets.h: the quarlo.assets namespace, the Texture and Sound handles, and the engine's answers that
// make them ready; the handle readers every other namespace uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "binding.h"
#include "ns/assets/asset_table.h"
#include "quarlo/core/texture_codec.h"
#include "script_state.h"

namespace quarlo {
class BusEvent;
}

struct lua_State;

namespace quarlo::script {

void register_assets_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// Applies renderer.texture_created, renderer.texture_ready and audio.sound_ready; other kinds and
// answers that match no pending entry change nothing.
void apply_asset_reply(ScriptState& state, const BusEvent& event);

// The handle inside a Texture or Sound value; none for any other value.
std::optional<AssetHandleRef> value_handle(lua_State* L, int index);
// The handle in the block of a userdata whose metatable is kHandleType's.
AssetHandleRef handle_of_block(const void* block);
// Pushes the handle's userdata, the same one for every call with the same handle.
void handle_userdata(lua_State* L, uint32_t index, AssetKind kind);
// Makes the userdata at `holder` (made with at least one user value) keep the Texture values of
// `indices` in its first user value, so that while it lives they are not collected and the textures it
// draws with are not released. Index 0 (the white texture) needs no keeping.
void hold_textures(lua_State* L, int holder, std::span<const uint32_t> indices);
// Argument n as a handle of that kind: its index. Another value is the type error naming the kind;
// a handle of the other kind "expected Texture, got Sound".
ArgResult<uint32_t> arg_asset(const CallArgs& args, int n, std::string_view name, AssetKind kind);
inline ArgResult<uint32_t> arg_texture(const CallArgs& args, int n, std::string_view name) {
  return arg_asset(args, n, name, AssetKind::Texture);
}
inline ArgResult<uint32_t> arg_sound(const CallArgs& args, int n, std::string_view name) {
  return arg_asset(args, n, name, AssetKind::Sound);
}

// The error line of a failed asset, with the script's label. A file with a reason was read and could
// not be used (damaged, too large for the GPU); without one it was not found or not readable.
void report_asset_failure(const ScriptState& state, const AssetEntry& entry, std::string_view reason = {});

// Generated assets (generated.cpp): the entry index of the description, queuing the upload (a
// renderer.create_texture) or the sound (an assets.loaded) only when the description is new.
uint32_t queue_pixel_texture(ScriptState& state, uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                             TextureFilter filter, bool data);
uint32_t publish_generated_sound(ScriptState& state, uint32_t sample_rate, uint16_t channels,
                                 std::span<const uint8_t> pcm16);
// Releases (release.cpp): once a frame before the engine messages leave, the generated entries whose
// every handle value was collected: destroy messages for what the engine made, a mark on what it has
// not answered yet. The answer to a marked entry settles it: what was made is destroyed at once.
void drain_asset_releases(ScriptState& state);
// After a reload: the generated entries the new version holds no value of (its Game.state carried none
// and its load made none again) are released at its first drain, as if their values were collected.
void release_unheld_assets(ScriptState& state);
void settle_dropped_texture(ScriptState& state, AssetEntry& entry, bool ok, TextureHandle texture);
void settle_dropped_sound(ScriptState& state, AssetEntry& entry, bool ok, uint32_t index, uint32_t generation);

// texture_from_pixels, sound_from_samples.
std::span<const ApiFunction> generated_asset_functions();

}  // namespace quarlo::script
