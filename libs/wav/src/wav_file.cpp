// wav_file.cpp: plain file descriptor writes; samples are converted to little-endian bytes in a reused
// buffer and written with one call, the header is rewritten in place at offset 0.
#include "quarlo/wav/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace quarlo::wav {
namespace {

std::string os_error() { return std::strerror(errno); }

bool write_all(int fd, const uint8_t* p, size_t n, off_t at, bool positioned) {
  while (n > 0) {
    ssize_t w = positioned ? ::pwrite(fd, p, n, at) : ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

}  // namespace

Result<WavFile> WavFile::create(const std::filesystem::path& path, WavLayout layout, uint32_t sample_rate,
                                uint16_t channels) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return err(os_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::string e = S_ISREG(st.st_mode) ? os_error() : std::string("not a regular file");
    ::close(fd);
    return err(e);
  }
  WavFile f(fd, layout, sample_rate, channels, st.st_dev, st.st_ino);
  std::vector<uint8_t> header = wav_header(layout, sample_rate, channels, 0);
  if (!write_all(fd, header.data(), header.size(), 0, false)) return err(os_error());
  return f;
}

WavFile::WavFile(int fd, WavLayout layout, uint32_t rate, uint16_t channels, dev_t dev, ino_t ino)
    : fd_(fd), layout_(layout), rate_(rate), channels_(channels), dev_(dev), ino_(ino) {}

WavFile::WavFile(WavFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      layout_(other.layout_),
      rate_(other.rate_),
      channels_(other.channels_),
      dev_(other.dev_),
      ino_(other.ino_),
      data_bytes_(other.data_bytes_),
      bytes_(std::move(other.bytes_)) {}

WavFile& WavFile::operator=(WavFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    layout_ = other.layout_;
    rate_ = other.rate_;
    channels_ = other.channels_;
    dev_ = other.dev_;
    ino_ = other.ino_;
    data_bytes_ = other.data_bytes_;
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

WavFile::~WavFile() {
  if (fd_ >= 0) ::close(fd_);
}

void WavFile::reserve(size_t samples) { bytes_.reserve(samples * 4); }

Result<void> WavFile::append(size_t count) {
  if (fd_ < 0) return err("the file is closed");
  if (!write_all(fd_, bytes_.data(), count, 0, false)) return err(os_error());
  data_bytes_ += count;
  return {};
}

Result<void> WavFile::write_f32(std::span<const float> samples) {
  size_t n = samples.size() * 4;
  if (bytes_.size() < n) bytes_.resize(std::max(n, bytes_.capacity()));
  for (size_t i = 0; i < samples.size(); ++i) {
    uint32_t u;
    std::memcpy(&u, &samples[i], 4);
    for (int b = 0; b < 4; ++b) bytes_[i * 4 + b] = static_cast<uint8_t>(u >> (8 * b));
  }
  return append(n);
}

Result<void> WavFile::write_i16(std::span<const int16_t> samples) {
  size_t n = samples.size() * 2;
  if (bytes_.size() < n) bytes_.resize(std::max(n, bytes_.capacity()));
  for (size_t i = 0; i < samples.size(); ++i) {
    auto u = static_cast<uint16_t>(samples[i]);
    bytes_[i * 2] = static_cast<uint8_t>(u);
    bytes_[i * 2 + 1] = static_cast<uint8_t>(u >> 8);
  }
  return append(n);
}

Result<void> WavFile::update_header() {
  if (fd_ < 0) return err("the file is closed");
  auto size = static_cast<uint32_t>(
      std::min<uint64_t>(data_bytes_, std::numeric_limits<uint32_t>::max() - header_size(layout_)));
  // Only the two size fields change; writing them alone keeps the update from allocating.
  uint8_t riff[4], data[4];
  uint32_t riff_size = static_cast<uint32_t>(header_size(layout_) - 8) + size;
  for (int b = 0; b < 4; ++b) {
    riff[b] = static_cast<uint8_t>(riff_size >> (8 * b));
    data[b] = static_cast<uint8_t>(size >> (8 * b));
  }
  if (!write_all(fd_, riff, 4, 4, true) ||
      !write_all(fd_, data, 4, static_cast<off_t>(header_size(layout_) - 4), true))
    return err(os_error());
  return {};
}

Result<void> WavFile::close() {
  if (fd_ < 0) return {};
  Result<void> r = update_header();
  int rc = ::close(std::exchange(fd_, -1));
  if (!r) return r;
  if (rc != 0) return err(os_error());
  return {};
}

bool WavFile::is_file_at(const std::filesystem::path& path) const {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

}  // namespace quarlo::wav
