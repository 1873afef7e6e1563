// asset_table.h: the script's table of every texture and sound the game asked for, and the handles
// other namespaces read through it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarlo::script {

enum class AssetKind : uint8_t { Texture = 0, Sound = 1 };  // on the bus: 4096 + kind
inline constexpr uint32_t kAssetKindBase = 4096;

struct AssetSource {
  enum Kind : uint8_t { File, Pixels, Samples };
  Kind kind = File;
  uint64_t tag = 0;  // Pixels: the renderer.create_texture tag
};

struct TextureId {
  uint32_t index = 0, generation = 0;  // (0, 0): the built-in white texture
};
struct SoundId {
  uint32_t index = 0, generation = 0;
};

struct AssetEntry {
  // Pending, then ready or Failed. A generated entry whose every handle value was collected goes on to
  // Released (its engine resource freed), through DroppedWhilePending when the answer was still to come.
  enum State : uint8_t { Pending, TextureReady, SoundReady, Failed, DroppedWhilePending, Released };
  AssetSource source;
  std::string name;  // File: the absolute path requested; generated: the description text; "" once Released
  State state = Pending;
  AssetKind kind = AssetKind::Texture;
  TextureId texture;        // TextureReady
  uint32_t width = 0, height = 0;
  SoundId sound;            // SoundReady
  uint64_t engine_bytes = 0;  // generated: what the engine keeps for it, counted toward collection
  uint32_t generation = 1;    // 1, raised each time the place serves a new asset after a release
};

// Handle index i (1-based) is entry i - 1, index 0 the white texture. Entries are appended, except that
// the place of a Released entry (no value of its handle is left) serves the next new asset.
using AssetTable = std::vector<AssetEntry>;

// The generated entries the game still holds: how many handle values of each are alive, and the ones
// whose last value was collected since the frame's drain. Shared by the state and every generated
// handle, whose __gc reports here (also while the Lua state closes, when the state may be gone).
struct HandleLives {
  std::unordered_map<uint32_t, uint32_t> live;  // entry index -> handle values not yet collected
  std::vector<uint32_t> dropped;                // indices whose count fell to 0, in that order

  void made(uint32_t index) { ++live[index]; }
  void collected(uint32_t index);
  bool held(uint32_t index) const { return live.contains(index); }
};
using SharedHandleLives = std::shared_ptr<HandleLives>;

struct AssetHandleRef {
  uint32_t index = 0;  // 0: the white texture
  AssetKind kind = AssetKind::Texture;
};

// "Texture" / "Sound" (types in messages) and "texture" / "sound" (log lines).
const char* handle_kind_name(AssetKind kind);
const char* asset_kind_name(AssetKind kind);

// The index of the entry of (kind, name), adding a Pending one when there is none (in the most recently
// released place of `released`, else at the end); `added` tells. An entry the game dropped is not
// found: the same description asked for again is a new entry.
uint32_t find_or_add_asset(AssetTable& table, std::vector<uint32_t>& released, AssetKind kind, std::string name,
                           AssetSource source, bool& added);

struct ReadyTexture {
  TextureId id;                              // (0, 0) unless ready
  std::optional<std::pair<uint32_t, uint32_t>> size;  // width, height of a ready texture
};
ReadyTexture ready_texture(const AssetTable& table, uint32_t index);
std::optional<SoundId> ready_sound(const AssetTable& table, uint32_t index);
bool texture_is_loading(const AssetTable& table, uint32_t index);
bool sound_is_loading(const AssetTable& table, uint32_t index);
// True for index 0 and answered entries; none past the table.
std::optional<bool> asset_is_answered(const AssetTable& table, uint32_t index);
bool all_assets_answered(const AssetTable& table);

}  // namespace quarlo::script
