// file_bytes.h: reading files whole or in parts, with the system's error text on failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "quarlo/core/regular_file.h"
#include "quarlo/core/result.h"

namespace quarlo {

// errno (0 when the file changed under the reader, or is not a regular file) and the system's text.
using FileError = FileFault;

// A regular file open for reading, opened without blocking (anything else is refused with "not a
// regular file"); closed when it goes.
class ReadOnlyFile {
 public:
  [[nodiscard]] static Result<ReadOnlyFile, FileError> open(const std::filesystem::path& path);
  ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;
  ~ReadOnlyFile();

  [[nodiscard]] Result<std::uint64_t, FileError> size() const;
  // Fills `out` from `offset`; a file that ends first is an error.
  [[nodiscard]] Result<void, FileError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether the path names a regular file (or a directory), symbolic links followed; a path that cannot
// be examined names neither.
bool names_regular_file(const std::filesystem::path& path);
bool names_directory(const std::filesystem::path& path);

[[nodiscard]] Result<std::vector<std::uint8_t>, FileError> read_file_bytes(const std::filesystem::path& path);

}  // namespace quarlo
