// game_files.h: where the assets plugin finds game files: a packed game's image, or the game directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "quarlo/game/game_image.h"
#include "quarlo/handover/handover_slots.h"

namespace quarlo::assets {

// A packed game's files. Requests name them below `root` (the file that carried the image, the path
// against which the script resolves asset paths); the image's table holds them by relative path.
struct PackedFiles {
  std::filesystem::path root;
  SharedEntries image;

  enum class Answer : uint8_t {
    NotTheirs,  // the path does not lie below the root: serve it from the file system
    Missing,    // below the root, but no such entry (or it climbs with ".."): the request fails
    Found,
  };
  struct Lookup {
    Answer answer = Answer::NotTheirs;
    std::span<const uint8_t> bytes;  // Found: shared with the image
  };
  Lookup read(std::string_view requested) const;

  // The one folder whose files a packed game may reach outside its image: `root` when it names a
  // folder, else the folder that holds it.
  std::filesystem::path disk_root() const;
};

// The slots that hand PackedFiles and the game directory to the plugin are in
// quarlo/handover/handover_slots.h.

}  // namespace quarlo::assets
