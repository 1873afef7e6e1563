// regular_file.h: opening a file whose name came from game code or game data: never blocking, regular
// files only, read no further than the caller allows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quarlo/core/result.h"

namespace quarlo {

struct FileFault {
  int code = 0;      // errno (EISDIR for a directory); 0 for another kind of file, or one too large
  std::string text;  // the system's text ("No such file or directory"), or "not a regular file"
};

// The calling thread's errno now, with the system's text.
FileFault last_file_fault();

// A regular file open for reading; closed when it goes. The open never waits: a FIFO, a device or a
// socket in the file's place is refused ("not a regular file") instead of blocking or being read.
class RegularFile {
 public:
  // With `follow_final_link` false, a symbolic link as the last part of the path is refused too.
  [[nodiscard]] static Result<RegularFile, FileFault> open(const std::filesystem::path& path,
                                                           bool follow_final_link = true);
  RegularFile(RegularFile&& other) noexcept : fd_(other.release()), size_(other.size_) {}
  RegularFile& operator=(RegularFile&&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }  // at the open
  int release();                           // the descriptor, now the caller's to close

  // Fills `out` from the current position; a file that ends first gives a short count.
  [[nodiscard]] Result<size_t, FileFault> read_some(uint8_t* out, size_t size) const;

 private:
  RegularFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The rest of an open file of at most `limit` bytes; a larger one is refused with "larger than {}
// bytes" before anything is read, and one that grows while it is read stops at the limit + 1.
[[nodiscard]] Result<std::vector<uint8_t>, FileFault> read_to_limit(const RegularFile& file, uint64_t limit);
// RegularFile::open, then read_to_limit.
[[nodiscard]] Result<std::vector<uint8_t>, FileFault> read_regular_file(const std::filesystem::path& path,
                                                                        uint64_t limit);

// The largest file the engine reads for a game: what one bus message can carry.
inline constexpr uint64_t kMaxGameFileBytes = UINT32_MAX;

}  // namespace quarlo
