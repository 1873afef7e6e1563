// asset_table.cpp: lookups in the asset table by handle index, and the count of live handle values.
#include "ns/assets/asset_table.h"

#include <algorithm>

namespace quarlo::script {
namespace {

const AssetEntry* entry_at(const AssetTable& table, uint32_t index) {
  if (index == 0 || index > table.size()) return nullptr;
  return &table[index - 1];
}

bool is_loading(const AssetTable& table, uint32_t index, AssetKind kind) {
  const AssetEntry* e = entry_at(table, index);
  return e && e->kind == kind && e->state == AssetEntry::Pending;
}

bool dropped(const AssetEntry& e) {
  return e.state == AssetEntry::DroppedWhilePending || e.state == AssetEntry::Released;
}

}  // namespace

const char* handle_kind_name(AssetKind kind) { return kind == AssetKind::Texture ? "Texture" : "Sound"; }
const char* asset_kind_name(AssetKind kind) { return kind == AssetKind::Texture ? "texture" : "sound"; }

void HandleLives::collected(uint32_t index) {
  auto it = live.find(index);
  if (it == live.end()) return;
  if (--it->second > 0) return;
  live.erase(it);
  dropped.push_back(index);
}

uint32_t find_or_add_asset(AssetTable& table, std::vector<uint32_t>& released, AssetKind kind, std::string name,
                           AssetSource source, bool& added) {
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const AssetEntry& e) { return !dropped(e) && e.kind == kind && e.name == name; });
  added = it == table.end();
  if (!added) return static_cast<uint32_t>(it - table.begin()) + 1;
  AssetEntry e;
  e.source = source;
  e.name = std::move(name);
  e.kind = kind;
  if (!released.empty()) {
    uint32_t index = released.back();
    released.pop_back();
    e.generation = table[index - 1].generation + 1;
    table[index - 1] = std::move(e);
    return index;
  }
  table.push_back(std::move(e));
  return static_cast<uint32_t>(table.size());
}

ReadyTexture ready_texture(const AssetTable& table, uint32_t index) {
  const AssetEntry* e = entry_at(table, index);
  if (!e || e->state != AssetEntry::TextureReady) return {};
  return ReadyTexture{e->texture, std::pair(e->width, e->height)};
}

std::optional<SoundId> ready_sound(const AssetTable& table, uint32_t index) {
  const AssetEntry* e = entry_at(table, index);
  if (!e || e->state != AssetEntry::SoundReady) return std::nullopt;
  return e->sound;
}

bool texture_is_loading(const AssetTable& table, uint32_t index) { return is_loading(table, index, AssetKind::Texture); }
bool sound_is_loading(const AssetTable& table, uint32_t index) { return is_loading(table, index, AssetKind::Sound); }

std::optional<bool> asset_is_answered(const AssetTable& table, uint32_t index) {
  if (index == 0) return true;
  const AssetEntry* e = entry_at(table, index);
  if (!e) return std::nullopt;
  return e->state != AssetEntry::Pending;
}

bool all_assets_answered(const AssetTable& table) {
  return std::none_of(table.begin(), table.end(), [](const AssetEntry& e) { return e.state == AssetEntry::Pending; });
}

}  // namespace quarlo::script
