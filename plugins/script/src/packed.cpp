// packed.cpp: lookups in a packed game's entries and the main thread's game image slot.
#include "packed.h"

#include <fmt/format.h>

#include "modules.h"
#include "quarlo/core/utf8.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::script {
namespace {

// Written by install_game_image (the player, before the host starts); taken by the plugin's init.
thread_local SharedEntries t_image_slot;

Result<std::span<const uint8_t>> image_lookup(const SharedEntryList& image, std::string_view path) {
  while (path.substr(0, 2) == "./") path.remove_prefix(2);
  const SharedEntry* entry = image.find(path);
  if (!entry) return err("not in the game image");
  return entry->data;
}

}  // namespace

void install_game_image(SharedEntries entries) { t_image_slot = std::move(entries); }

SharedEntries take_game_image() { return std::exchange(t_image_slot, nullptr); }

Result<std::string> image_read_text(const SharedEntryList& image, std::string_view path) {
  auto bytes = image_lookup(image, path);
  if (!bytes) return err(bytes.error());
  if (!utf8::valid(*bytes)) return err("not UTF-8 text");
  return std::string(bytes->begin(), bytes->end());
}

Result<std::vector<uint8_t>> image_read_bytes(const SharedEntryList& image, std::string_view path) {
  auto bytes = image_lookup(image, path);
  if (!bytes) return err(bytes.error());
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

std::string image_entry_missing(std::string_view entry) { return fmt::format("the entry {} is not in the game image", entry); }

Result<std::span<const uint8_t>> image_entry_source(const SharedEntryList& image, std::string_view entry) {
  if (!entry.ends_with(".lua"))
    return err(fmt::format("the game image's entry must be compiled Lua (.lua), got {}", entry));
  const SharedEntry* found = image.find(entry);
  if (!found) return err(image_entry_missing(entry));
  return found->data;
}

Result<ImageModule> resolve_image_module(const SharedEntryList& image, std::string_view name) {
  auto rel = module_path(name);
  if (!rel) return err(rel.error());
  std::string path = fmt::format("{}.lua", *rel);
  const SharedEntry* found = image.find(path);
  if (!found) return err(fmt::format("module '{}' not found in the game image (looked for {})", name, path));
  return ImageModule{std::move(path), found->data};
}

}  // namespace quarlo::script
