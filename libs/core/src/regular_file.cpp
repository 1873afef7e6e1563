// regular_file.cpp: the non-blocking open, the regular-file check and the bounded read.
//
// O_NONBLOCK makes the open of a FIFO return at once (with no writer, a blocking open would wait for
// ever); the descriptor is then examined and anything but a regular file is closed unread. On a
// regular file the flag changes nothing, so reads behave as usual.
#include "quarlo/core/regular_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quarlo {

FileFault last_file_fault() {
  int code = errno;
  return FileFault{code, std::error_code(code, std::generic_category()).message()};
}

Result<RegularFile, FileFault> RegularFile::open(const std::filesystem::path& path, bool follow_final_link) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_final_link ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return err(last_file_fault());
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    FileFault f = last_file_fault();
    ::close(fd);
    return err(std::move(f));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return err(FileFault{EISDIR, std::error_code(EISDIR, std::generic_category()).message()});
    return err(FileFault{0, "not a regular file"});
  }
  return RegularFile(fd, st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0);
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RegularFile::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<size_t, FileFault> RegularFile::read_some(uint8_t* out, size_t size) const {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd_, out + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(last_file_fault());
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

Result<std::vector<uint8_t>, FileFault> read_to_limit(const RegularFile& file, uint64_t limit) {
  auto too_large = [&] { return FileFault{0, fmt::format("larger than {} bytes", limit)}; };
  if (file.size() > limit) return err(too_large());
  // The size is a hint: the file may grow or shrink while it is read; one byte more shows growth.
  std::vector<uint8_t> bytes(static_cast<size_t>(file.size()) + 1);
  size_t used = 0;
  for (;;) {
    auto n = file.read_some(bytes.data() + used, bytes.size() - used);
    if (!n) return err(std::move(n.error()));
    used += *n;
    if (used < bytes.size()) break;
    if (used > limit) return err(too_large());
    bytes.resize(std::min<uint64_t>(limit + 1, bytes.size() * 2 + 4096));
  }
  bytes.resize(used);
  return bytes;
}

Result<std::vector<uint8_t>, FileFault> read_regular_file(const std::filesystem::path& path, uint64_t limit) {
  auto file = RegularFile::open(path);
  if (!file) return err(std::move(file.error()));
  return read_to_limit(*file, limit);
}

}  // namespace quarlo
