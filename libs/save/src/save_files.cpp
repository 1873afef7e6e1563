#include "save_files.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace quarlo::save {

namespace fs = std::filesystem;

fs::path save_file_path(const fs::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".sav");
}

fs::path temp_file_path(const fs::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".sav.tmp");
}

std::error_code last_error() { return {errno, std::system_category()}; }

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quarlo::save
