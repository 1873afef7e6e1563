// save_files.h: the save file's header layout, its file names, and the small POSIX file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>


namespace quarlo::save {

inline constexpr size_t kHeaderSize = 16;         // magic, version, payload length, CRC
inline constexpr uint32_t kMagic = 0x56415351;    // "QSAV" read as a little-endian word

inline constexpr std::string_view kLogTarget = "quarlo_save";
inline constexpr std::string_view kListingTarget = "quarlo_save::listing";

std::filesystem::path save_file_path(const std::filesystem::path& folder, std::string_view name);  // <name>.sav
// A new temporary name for one write of the save: <name>.sav.<pid>.<n>.tmp, never listed as a save.
std::filesystem::path temp_file_path(const std::filesystem::path& folder, std::string_view name);

// The last system error as an error code.
std::error_code last_error();

// A file descriptor closed when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace quarlo::save
