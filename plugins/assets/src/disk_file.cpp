#include "disk_file.h"

#include <sys/stat.h>

#include "quarlo/core/regular_file.h"

namespace quarlo::assets {

namespace {

FileTime time_of(const struct stat& st) {
  return FileTime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

Result<DiskFile> read_disk_file(const std::filesystem::path& path, uint64_t limit) {
  auto f = RegularFile::open(path);
  if (!f) return err(std::move(f.error().text));
  auto bytes = read_to_limit(*f, limit);
  if (!bytes) return err(std::move(bytes.error().text));
  DiskFile file;
  file.bytes = std::move(*bytes);
  // Taken from the open file, so a file replaced meanwhile shows a new time at the next poll.
  struct stat st{};
  if (::fstat(f->fd(), &st) == 0) file.modified = time_of(st);
  return file;
}

std::optional<FileTime> modification_time(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return time_of(st);
}

}  // namespace quarlo::assets
