// assets.cpp: quarlo.assets.texture, sound and ready, the handle userdata and its cache, and the
// engine's answers.
//
// A handle is (index, kind): index i names entry i - 1 of the state's asset table, 0 the built-in white
// texture. Every handle value comes from one registry cache, so while the game holds an asset's value
// every call gives that same userdata (raw equality holds and it can key a table). The cache holds its
// values weakly: a handle the game dropped is collected, and a generated asset whose every value was
// collected is released at the frame's drain (release.cpp). An entry changes state once, from Pending
// to ready or failed; later answers for the same name are ignored.
#include "ns/assets/assets.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"
#include "quarlo/core/utf8.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/audio_records.h"
#include "bus_limit.h"
#include "engine_queue.h"
#include "ns/audio/audio.h"

namespace quarlo::script {
namespace {

constexpr const char* kHandleCache = "quarlo.assets.handles";

struct HandleData {
  uint32_t index = 0;
  AssetKind kind = AssetKind::Texture;
  SharedHandleLives lives;  // generated assets only: where the collection of this value is counted
};

int handle_gc(lua_State* L) {
  auto* h = static_cast<HandleData*>(luaL_testudata(L, 1, kHandleType.key));
  if (!h || !h->lives) return 0;
  h->lives->collected(h->index);
  h->lives.reset();
  return 0;
}

int handle_tostring(lua_State* L) {
  auto* h = static_cast<HandleData*>(luaL_checkudata(L, 1, kHandleType.key));
  std::string text = fmt::format("{}({})", handle_kind_name(h->kind), h->index);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int handle_eq(lua_State* L) {
  std::optional<AssetHandleRef> a = value_handle(L, 1), b = value_handle(L, 2);
  lua_pushboolean(L, a && b && a->index == b->index && a->kind == b->kind);
  return 1;
}

// The requested path joined to the game directory and made absolute as text: "." components and
// repeated separators dropped, ".." and a trailing separator kept, exactly two leading separators kept.
std::string request_name(const ScriptState& s, std::string_view path) {
  namespace fs = std::filesystem;
  fs::path joined = s.game_dir ? *s.game_dir / fs::path(path) : fs::path(path);
  if (joined.is_relative()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return utf8::decode_lossy(std::span(reinterpret_cast<const uint8_t*>(joined.native().data()), joined.native().size()));
    joined = cwd / joined;
  }
  const std::string& text = joined.native();
  size_t lead = text.find_first_not_of('/');
  if (lead == std::string::npos) lead = text.size();
  std::string out = lead == 2 ? "//" : lead > 0 ? "/" : "";
  size_t at = lead;
  bool any = false;
  while (at < text.size()) {
    size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    std::string_view part(text.data() + at, end - at);
    if (!part.empty() && part != ".") {
      if (any) out += '/';
      out += part;
      any = true;
    }
    at = end + 1;
  }
  if (any && text.size() > lead && text.back() == '/') out += '/';
  return utf8::decode_lossy(std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
}

template <AssetKind K>
ArgResult<int> load_file(lua_State* L) {
  CallArgs args(L, K == AssetKind::Texture ? "quarlo.assets.texture" : "quarlo.assets.sound");
  auto path = arg_string(args, 1, "path");
  if (!path) return err(path.error());
  if (path->empty()) return err(arg_error(args, 1, "path", "expected a file path, got \"\""));
  if (auto e = bus_payload_error(args, 1, "path", path->size())) return err(std::move(*e));
  ScriptState& s = script_state(L);
  std::string name = request_name(s, *path);
  bool added = false;
  uint32_t index = find_or_add_asset(s.assets, s.released_assets, K, name, AssetSource{AssetSource::File, 0}, added);
  if (added) {
    std::vector<uint8_t> payload;
    encode_load_request(LoadRequest{static_cast<quarlo::AssetKind>(kAssetKindBase + static_cast<uint32_t>(K)), true, name},
                        payload);
    queue_engine_message(s, kAssetsLoadRequest, payload);
  }
  handle_userdata(L, index, K);
  return 1;
}

ArgResult<int> ready(lua_State* L) {
  CallArgs args(L, "quarlo.assets.ready");
  const ScriptState& s = script_state(L);
  if (!arg_present(args, 1)) {
    lua_pushboolean(L, all_assets_answered(s.assets));
    return 1;
  }
  auto block = arg_userdata(args, 1, "handle", kHandleType);
  if (!block) return err(block.error());
  lua_pushboolean(L, asset_is_answered(s.assets, static_cast<HandleData*>(*block)->index).value_or(true));
  return 1;
}

constexpr ApiFunction kFiles[] = {
    {"texture", lua_entry<load_file<AssetKind::Texture>>},
    {"sound", lua_entry<load_file<AssetKind::Sound>>},
};
constexpr ApiFunction kReady[] = {{"ready", lua_entry<ready>}};

bool awaits_answer(const AssetEntry& e) {
  return e.state == AssetEntry::Pending || e.state == AssetEntry::DroppedWhilePending;
}

// The entry an answer names: the first one of (kind, name), or of the Pixels tag, still waiting for it.
// Answers come in request order, so an entry the game dropped meets its own answer before a newer
// entry of the same description does.
AssetEntry* pending_by_name(AssetTable& table, AssetKind kind, std::string_view name) {
  for (AssetEntry& e : table) {
    if (e.kind == kind && e.name == name && awaits_answer(e)) return &e;
  }
  return nullptr;
}

AssetEntry* pending_by_tag(AssetTable& table, uint64_t tag) {
  for (AssetEntry& e : table) {
    if (e.source.kind == AssetSource::Pixels && e.source.tag == tag && awaits_answer(e)) return &e;
  }
  return nullptr;
}

void fail(const ScriptState& s, AssetEntry* e, std::string_view reason = {}) {
  if (!e) return;
  e->state = AssetEntry::Failed;
  report_asset_failure(s, *e, reason);
}

void settle_texture(ScriptState& s, AssetEntry* e, bool ok, TextureHandle id, uint32_t width, uint32_t height,
                    std::string_view reason = {}) {
  if (e && e->state == AssetEntry::DroppedWhilePending) return settle_dropped_texture(s, *e, ok, id);
  if (!e || !ok) return fail(s, e, reason);
  e->state = AssetEntry::TextureReady;
  e->texture = {id.index, id.generation};
  e->width = width;
  e->height = height;
}

}  // namespace

void register_assets_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  quarlo_index = lua_absindex(L, quarlo_index);
  std::vector<ApiFunction> functions(std::begin(kFiles), std::end(kFiles));
  for (const ApiFunction& f : generated_asset_functions()) functions.push_back(f);
  functions.push_back(kReady[0]);
  install_namespace(L, quarlo_index, field, functions);
  lua_getfield(L, quarlo_index, field);
  handle_userdata(L, 0, AssetKind::Texture);
  lua_setfield(L, -2, "white");
  lua_pop(L, 1);
}

std::optional<AssetHandleRef> value_handle(lua_State* L, int index) {
  auto* h = static_cast<HandleData*>(luaL_testudata(L, index, kHandleType.key));
  if (!h) return std::nullopt;
  return AssetHandleRef{h->index, h->kind};
}

AssetHandleRef handle_of_block(const void* block) {
  const auto* h = static_cast<const HandleData*>(block);
  return AssetHandleRef{h->index, h->kind};
}

void handle_userdata(lua_State* L, uint32_t index, AssetKind kind) {
  if (lua_getfield(L, LUA_REGISTRYINDEX, kHandleCache) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kHandleCache);
  }
  ScriptState& s = script_state(L);
  const AssetEntry* entry = index > 0 && index <= s.assets.size() ? &s.assets[index - 1] : nullptr;
  // Counted: a generated asset the game may still drop. A value made for one already released (the
  // test harness hands out what last frame drew) counts for nothing.
  bool generated = entry && entry->source.kind != AssetSource::File && entry->state != AssetEntry::Released &&
                   entry->state != AssetEntry::DroppedWhilePending;
  uint64_t engine_bytes = generated ? entry->engine_bytes : 0;  // read now: a collection may grow the table
  lua_Integer key = static_cast<lua_Integer>(index) * 2 + (kind == AssetKind::Sound ? 1 : 0);
  if (lua_rawgeti(L, -1, key) == LUA_TUSERDATA) {
    // A cached value counts when its asset does; one left from the place's released asset does not
    // stand for the new asset there.
    if (!generated || static_cast<HandleData*>(lua_touserdata(L, -1))->lives) {
      lua_remove(L, -2);
      return;
    }
  }
  lua_pop(L, 1);
  auto* h = new (lua_newuserdatauv(L, sizeof(HandleData), 0)) HandleData{index, kind, nullptr};
  if (generated) {
    h->lives = s.asset_lives;
    h->lives->made(index);
  }
  if (userdata_metatable(L, kHandleType)) {
    lua_pushcfunction(L, handle_tostring);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, handle_eq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, handle_gc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawseti(L, -3, key);
  lua_remove(L, -2);
  // What the engine keeps for a generated asset lives outside Lua's heap: count it as if Lua had
  // allocated it, so that collection keeps pace with the memory dropped handles really hold.
  if (uint64_t kib = engine_bytes / 1024; kib > 0) lua_gc(L, LUA_GCSTEP, static_cast<int>(std::min<uint64_t>(kib, INT_MAX)));
}

void hold_textures(lua_State* L, int holder, std::span<const uint32_t> indices) {
  holder = lua_absindex(L, holder);
  lua_createtable(L, static_cast<int>(indices.size()), 0);
  lua_Integer n = 0;
  for (uint32_t index : indices) {
    if (index == 0) continue;
    handle_userdata(L, index, AssetKind::Texture);
    lua_rawseti(L, -2, ++n);
  }
  lua_setiuservalue(L, holder, 1);
}

ArgResult<uint32_t> arg_asset(const CallArgs& args, int n, std::string_view name, AssetKind kind) {
  auto block = arg_userdata(args, n, name, kHandleType, handle_kind_name(kind));
  if (!block) return err(block.error());
  const auto* h = static_cast<const HandleData*>(*block);
  if (h->kind != kind) {
    return err(arg_error(args, n, name, fmt::format("expected {}, got {}", handle_kind_name(kind), handle_kind_name(h->kind))));
  }
  return h->index;
}

void report_asset_failure(const ScriptState& s, const AssetEntry& e, std::string_view reason) {
  if (e.source.kind == AssetSource::File && !reason.empty()) {
    QLOG(Error, "script", "[{}] quarlo.assets: {} unusable ({}); it {}: {}", s.entry_name, asset_kind_name(e.kind),
         reason, e.kind == AssetKind::Sound ? "plays nothing" : "draws white", e.name);
  } else if (e.source.kind == AssetSource::File) {
    QLOG(Error, "script", "[{}] quarlo.assets: {} not found or unreadable (the game is fine; check the path): {}",
         s.entry_name, asset_kind_name(e.kind), e.name);
  } else {
    QLOG(Error, "script", "[{}] quarlo.assets: generated {} rejected by the engine (it stays white / silent): {}",
         s.entry_name, asset_kind_name(e.kind), e.name);
  }
}

void apply_asset_reply(ScriptState& s, const BusEvent& event) {
  if (event.is(kRendererTextureCreated)) {
    std::optional<TextureCreated> c = decode_texture_created(event);
    if (!c) return;
    settle_texture(s, pending_by_tag(s.assets, c->tag), c->ok, c->texture, c->width, c->height);
  } else if (event.is(kRendererTextureReady)) {
    std::optional<TextureReady> r = decode_texture_ready(event);
    if (!r) return;
    settle_texture(s, pending_by_name(s.assets, AssetKind::Texture, r->path), r->ok, r->texture, r->width, r->height,
                   r->reason);
  } else if (event.is(SoundReady::kKind)) {
    auto r = decode_sound_ready(event.payload());
    if (!r) return;
    AssetEntry* e = pending_by_name(s.assets, AssetKind::Sound, r->path);
    if (e && e->state == AssetEntry::DroppedWhilePending) {
      settle_dropped_sound(s, *e, r->ok, r->sound_index, r->sound_generation);
    } else if (e && r->ok) {
      e->state = AssetEntry::SoundReady;
      e->sound = {r->sound_index, r->sound_generation};
    } else {
      fail(s, e, r->reason);
    }
    publish_waiting_loop(s);
  }
}

}  // namespace quarlo::script
