#include "save_files.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

namespace quarlo::save {

namespace fs = std::filesystem;

fs::path save_file_path(const fs::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".sav");
}

fs::path temp_file_path(const fs::path& folder, std::string_view name) {
  // The process id keeps writers of other processes apart, the count the writes of this one; a name
  // that is taken anyway (a leftover of a crash) is passed over by the writer's exclusive create.
  static std::atomic<uint64_t> count{0};
  return folder / fmt::format("{}.sav.{}.{}.tmp", name, ::getpid(), count.fetch_add(1, std::memory_order_relaxed));
}

std::error_code last_error() { return {errno, std::system_category()}; }

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quarlo::save
