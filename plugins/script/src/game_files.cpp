// game_files.cpp: whole-file reads and the game-file readers.
#include "game_files.h"

#include <fmt/format.h>

#include <system_error>

#include "packed.h"
#include "quarlo/core/regular_file.h"
#include "quarlo/core/utf8.h"
#include "quarlo/paths/confine.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

namespace fs = std::filesystem;

// The game directory's file for a script-given path, confined to the directory.
Result<fs::path> game_dir_file(const ScriptState& state, std::string_view path) {
  if (!state.game_dir) return err(fmt::format("path '{}': no game directory is set", path));
  return paths::confine(*state.game_dir, path);
}

}  // namespace

Result<std::vector<uint8_t>> read_bytes_file(const fs::path& path) {
  auto bytes = read_regular_file(path, kMaxGameFileBytes);
  if (!bytes) return err(std::move(bytes.error().text));
  return std::move(*bytes);
}

Result<std::string> read_text_file(const fs::path& path) {
  auto bytes = read_bytes_file(path);
  if (!bytes) return err(bytes.error());
  if (!utf8::valid(*bytes)) return err("not valid UTF-8 text");
  return std::string(bytes->begin(), bytes->end());
}

namespace {

// The image entry through `from_image`, else the confined file through `from_file` (whose error is
// the operating system's text alone; the calling namespace builds its message around it).
template <class T, class ImageRead, class FileRead>
Result<T> read_game_file(const ScriptState& state, std::string_view path, ImageRead from_image, FileRead from_file) {
  if (state.image) return from_image(*state.image, path);
  auto file = game_dir_file(state, path);
  if (!file) return err(file.error());
  return from_file(*file);
}

}  // namespace

Result<std::string> read_game_text(const ScriptState& state, std::string_view path) {
  return read_game_file<std::string>(state, path, image_read_text, read_text_file);
}

Result<std::vector<uint8_t>> read_game_bytes(const ScriptState& state, std::string_view path) {
  return read_game_file<std::vector<uint8_t>>(state, path, image_read_bytes, read_bytes_file);
}

}  // namespace quarlo::script
