#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "quarlo/core/regular_file.h"

namespace quarlo {

Result<ReadOnlyFile, FileError> ReadOnlyFile::open(const std::filesystem::path& path) {
  auto file = RegularFile::open(path);
  if (!file) return err(std::move(file.error()));
  return ReadOnlyFile(file->release());
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::uint64_t, FileError> ReadOnlyFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return err(last_file_fault());
  return static_cast<std::uint64_t>(st.st_size);
}

Result<void, FileError> ReadOnlyFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(last_file_fault());
    }
    if (n == 0) return err(FileError{0, "the file ended early (it changed while it was read)"});
    done += static_cast<std::size_t>(n);
  }
  return {};
}

bool names_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool names_directory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

Result<std::vector<std::uint8_t>, FileError> read_file_bytes(const std::filesystem::path& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return err(std::move(file.error()));
  auto size = file->size();
  if (!size) return err(std::move(size.error()));
  std::vector<std::uint8_t> bytes(*size);
  auto read = file->read_at(0, bytes);
  if (!read) return err(std::move(read.error()));
  return bytes;
}

}  // namespace quarlo
