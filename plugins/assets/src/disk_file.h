// disk_file.h: a game file read whole from disk with its modification time, and the time alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarlo/assets/assets_state.h"
#include "quarlo/core/result.h"

namespace quarlo::assets {

struct DiskFile {
  std::vector<uint8_t> bytes;
  FileTime modified;  // of the file that was read, taken after the read; the epoch when none
};

// A regular file of at most `limit` bytes, opened without blocking. The error is the system's text
// ("No such file or directory"), "not a regular file" (a directory, a FIFO, a device) or "larger than
// {} bytes".
Result<DiskFile> read_disk_file(const std::filesystem::path& path, uint64_t limit);
// None when the file is gone or cannot be examined.
std::optional<FileTime> modification_time(const std::filesystem::path& path);

}  // namespace quarlo::assets
