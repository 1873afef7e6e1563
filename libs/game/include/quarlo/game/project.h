// project.h: quarlo.toml read and checked into a Project, from a game directory or a game image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarlo/core/app_desc.h"
#include "quarlo/core/result.h"
#include "quarlo/game/export_settings.h"
#include "quarlo/game/game_source.h"
#include "quarlo/game/net_settings.h"
#include "quarlo/render/options.h"

namespace quarlo {

// The [window] table.
struct WindowSettings {
  std::uint32_t width = kDefaultViewWidth;    // logical pixels, 1..=16384
  std::uint32_t height = kDefaultViewHeight;  // logical pixels, 1..=16384
  bool resizable = true;
  bool pause_when_unfocused = true;
  std::uint32_t max_fps = 0;    // frames per second, 0..=1000; 0: no cap
  bool fullscreen = false;
  bool vsync = true;
  render::WorldScale world_scale = render::WorldScale::Fit;
  render::UiScale ui_scale = render::UiScale::Auto;
  float ui_user_scale = 1.0f;   // 0.5..=3.0
  std::optional<render::QualityTier> quality;  // none: no tier named

  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// The tier `window.quality` of a project text names, in any TOML form; none when the text is not TOML,
// the key is absent or the name is not a tier. The project's other keys are not checked.
std::optional<render::QualityTier> window_quality_in(std::string_view text);

// A copy of a TOML table, kept opaque so that the TOML library stays out of this header;
// toml_table_view.h gives its contents.
class TomlTable {
 public:
  struct Data;
  TomlTable();
  explicit TomlTable(std::shared_ptr<const Data> data);
  bool empty() const;
  std::size_t size() const;  // top-level keys
  const Data& data() const { return *data_; }

 private:
  std::shared_ptr<const Data> data_;
};

struct Project {
  std::filesystem::path root;  // the game directory, or the file that carried the image
  std::string name;            // as written, not trimmed
  std::string entry = "main.tl";
  WindowSettings window;
  NetSettings net;
  ExportSettings export_settings;  // the [export] table
  TomlTable game;                  // the [game] table, empty when absent
};

// Reads the project text strictly: unknown keys, wrong kinds and values out of range are refused,
// tables visited in byte order of their keys, and the first fault is the one message.
[[nodiscard]] Result<Project> parse_project(const std::filesystem::path& root, std::string_view text);

// Reads `<dir>/quarlo.toml`; messages after the file was read carry its path in front.
[[nodiscard]] Result<Project> read_project(const std::filesystem::path& dir);

std::filesystem::path entry_path(const Project& project);

// A game directory's entry must be a regular file (symbolic links followed).
[[nodiscard]] Result<void> check_entry_file(const Project& project);

// A ".tl" entry whose file is missing gives way to the ".lua" file of the same stem when that exists.
Project entry_fallback(Project project);

// The located game's project: a directory is read and its entry checked; an image is first checked
// against this player's Lua, then its quarlo.toml is read and its entry must be a compiled chunk.
[[nodiscard]] Result<Project> load_project(const GameSource& source);

}  // namespace quarlo
