// fresh_file.cpp: O_EXCL opens under random names until one is free, and link-then-unlink moves.
// Every fresh file is a temporary that its maker publishes under another name or removes, so it is
// noted among the run's temporaries as it is made (a file kept under its own name is released).
// The random part comes from the system's generator; a name another process holds is simply skipped.
#include "quarlo/core/fresh_file.h"

#include "quarlo/core/run_temporaries.h"

#include <cerrno>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quarlo {
namespace {

std::error_code last_errno() { return std::error_code(errno, std::generic_category()); }

}  // namespace

Result<std::filesystem::path, std::error_code> create_fresh_file(const std::filesystem::path& dir,
                                                                 std::string_view prefix, std::string_view suffix) {
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::error_code last = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
    name += suffix;
    std::filesystem::path path = dir / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      hold_temporary_file(path);
      return path;
    }
    last = last_errno();
    if (errno != EEXIST) break;
  }
  return err(last);
}

Result<void, std::error_code> move_unless_taken(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return err(last_errno());
  if (::unlink(from.c_str()) != 0) return err(last_errno());
  return {};
}

}  // namespace quarlo
