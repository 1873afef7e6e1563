// test_files.h: scratch folders, files and game images for the game tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quarlo/game/bytecode_check.h"
#include "quarlo/game/image_writer.h"
#include "quarlo/testing/files.h"
#include "quarlo/testing/temp_dir.h"

namespace quarlo::testing {

// A small game this player runs: a project file, a compiled entry (main.lua), a module and a picture.
inline std::vector<std::uint8_t> packed_game(std::string_view project = "name = \"Pong\"\nentry = \"main.lua\"\n") {
  std::vector<ImageFile> files{
      {EntryKind::PlainFile, "art/ball.png", bytes_of("\x89PNG")},
      {EntryKind::CompiledChunk, "main.lua", bytes_of("\x1bLua main")},
      {EntryKind::ProjectFile, "quarlo.toml", bytes_of(project)},
      {EntryKind::CompiledChunk, "ai/brain.lua", bytes_of("\x1bLua brain")},
  };
  return encode_game_image(lua_version_name(), player_bytecode_header(), files);
}

}  // namespace quarlo::testing
