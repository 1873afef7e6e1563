// save_file.cpp: writing and reading one save file.
//
// A save is <name>.sav: a 16-byte header (magic "QSAV", version, payload length, CRC-32 of the payload)
// and the payload, nothing after it. Writing builds the whole file in memory, writes it to a temporary
// file of its own beside the save (<name>.sav.<pid>.<n>.tmp, so two processes writing one save never
// share one), syncs it, renames it over the old save and syncs the folder, so at every moment the name
// holds either the old save or the complete new one, power loss included; the last rename wins. A write
// that fails removes its temporary file, so a full disk is not held by it. Reading trusts nothing: every
// mismatch reads as "no save" with one log line, and no file is ever changed by a read.
#include "quarlo/save/save_store.h"

#include <array>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "quarlo/core/byte_order.h"
#include "quarlo/core/regular_file.h"
#include "quarlo/log/log.h"
#include "save_files.h"

namespace quarlo::save {

namespace fs = std::filesystem;

namespace {

Result<void, std::error_code> write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(last_error());
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

// Creates a temporary file of this write's own: a new name, never an existing file (a name taken by
// another writer, a leftover or a planted link moves on to the next), so nothing outside the folder is
// ever truncated. `path` is the name tried last, for the failure's message.
Result<UniqueFd, std::error_code> create_temp_file(const fs::path& folder, std::string_view name, fs::path& path) {
  constexpr int kTries = 64;
  for (int i = 0;; ++i) {
    path = temp_file_path(folder, name);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() >= 0) return fd;
    if (errno != EEXIST || i + 1 == kTries) return err(last_error());
  }
}

// Writes the whole file into the temporary and syncs it; on failure the temporary is removed.
Result<void, std::error_code> fill_temp_file(UniqueFd fd, const fs::path& path, std::span<const uint8_t> bytes) {
  Result<void, std::error_code> done = write_all(fd.get(), bytes);
  if (done && ::fsync(fd.get()) != 0) done = err(last_error());
  if (done && ::close(fd.release()) != 0) done = err(last_error());
  if (!done) (void)::unlink(path.c_str());  // the error to report is the write's
  return done;
}

Result<void, std::error_code> sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return err(last_error());
  return {};
}

std::vector<uint8_t> build_file(uint32_t version, std::span<const uint8_t> payload) {
  std::vector<uint8_t> file(kHeaderSize + payload.size());
  le::store_u32(file.data(), kMagic);
  le::store_u32(file.data() + 4, version);
  le::store_u32(file.data() + 8, static_cast<uint32_t>(payload.size()));
  le::store_u32(file.data() + 12, save_crc32(payload));
  if (!payload.empty()) std::copy(payload.begin(), payload.end(), file.begin() + kHeaderSize);
  return file;
}

}  // namespace

uint32_t save_crc32(std::span<const uint8_t> bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; feed large payloads in pieces.
  while (!bytes.empty()) {
    size_t piece = std::min<size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    crc = ::crc32(crc, bytes.data(), static_cast<uInt>(piece));
    bytes = bytes.subspan(piece);
  }
  return static_cast<uint32_t>(crc);
}

Result<void, std::error_code> write_save(const fs::path& folder, std::string_view name, uint32_t version,
                                         std::span<const uint8_t> payload) {
  fs::path target = save_file_path(folder, name);
  if (payload.size() > std::numeric_limits<uint32_t>::max()) {
    QLOG(Error, kLogTarget, "[save] write '{}' refused: a payload of {} bytes does not fit the 32-bit length field",
         name, payload.size());
    return err(std::make_error_code(std::errc::file_too_large));
  }
  // One level only; an existing folder (or any other problem) shows up when the file is created.
  (void)::mkdir(folder.c_str(), 0777);  // result ignored on purpose, see above

  fs::path temp;
  Result<void, std::error_code> written = [&]() -> Result<void, std::error_code> {
    auto fd = create_temp_file(folder, name, temp);
    if (!fd) return err(fd.error());
    return fill_temp_file(std::move(*fd), temp, build_file(version, payload));
  }();
  if (!written) {
    QLOG(Error, kLogTarget, "[save] write '{}' failed: {} (path {})", name, written.error().message(), temp.string());
    return written;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::error_code ec = last_error();
    (void)::unlink(temp.c_str());  // the old save stays; its would-be replacement goes
    QLOG(Error, kLogTarget, "[save] replace '{}' -> '{}' failed", temp.string(), target.string());
    return err(ec);
  }
  // The new save is complete and in place; a folder that cannot be synced only leaves the rename's
  // durability to the file system, so it is reported and not failed.
  if (auto s = sync_folder(folder); !s)
    QLOG(Warn, kLogTarget, "[save] wrote '{}' but syncing the folder {} failed: {}", name, folder.string(),
         s.error().message());
  QLOG(Info, kLogTarget, "[save] wrote '{}' v{} ({} bytes) -> {}", name, version, payload.size(), target.string());
  return {};
}

Result<void, std::error_code> write_save_in_dir(std::string_view name, uint32_t version,
                                                std::span<const uint8_t> payload) {
  return write_save(save_dir(), name, version, payload);
}

std::optional<std::vector<uint8_t>> read_save(const fs::path& folder, std::string_view name, uint32_t version) {
  // The header and the payload are read apart so the payload lands in its own buffer, uncopied; the
  // payload is read only once the header and the file's size agree on its length.
  fs::path path = save_file_path(folder, name);
  auto file = RegularFile::open(path);
  if (!file) {
    if (file.error().code == 0)
      QLOG(Warn, kLogTarget, "[save] '{}' is {} -> defaults", name, file.error().text);
    else
      QLOG(Info, kLogTarget, "[save] '{}' not present ({}) -> defaults", name, file.error().text);
    return std::nullopt;
  }
  std::array<uint8_t, kHeaderSize> header{};
  auto got = file->read_some(header.data(), header.size());
  if (!got) {
    QLOG(Info, kLogTarget, "[save] '{}' not present ({}) -> defaults", name, got.error().text);
    return std::nullopt;
  }
  size_t header_bytes = *got;
  if (header_bytes < kHeaderSize) {
    QLOG(Warn, kLogTarget, "[save] '{}' truncated ({} bytes) -> defaults", name, header_bytes);
    return std::nullopt;
  }
  uint32_t magic = le::load_u32(header.data());
  uint32_t stored_version = le::load_u32(header.data() + 4);
  uint32_t length = le::load_u32(header.data() + 8);
  uint32_t crc = le::load_u32(header.data() + 12);
  if (magic != kMagic) {
    QLOG(Warn, kLogTarget, "[save] '{}' bad magic {:#010x} -> defaults", name, magic);
    return std::nullopt;
  }
  if (stored_version != version) {
    QLOG(Warn, kLogTarget, "[save] '{}' version {}, expected {} -> defaults", name, stored_version, version);
    return std::nullopt;
  }
  uint64_t stored = file->size() - kHeaderSize;
  if (stored != length) {
    QLOG(Warn, kLogTarget, "[save] '{}' size field {} != payload {} -> defaults", name, length, stored);
    return std::nullopt;
  }
  // One byte more than the header allows shows a file that grew since it was opened.
  std::vector<uint8_t> payload(size_t{length} + 1);
  auto read = file->read_some(payload.data(), payload.size());
  if (!read || *read != length) {
    QLOG(Warn, kLogTarget, "[save] '{}' changed while it was read -> defaults", name);
    return std::nullopt;
  }
  payload.resize(length);
  if (save_crc32(payload) != crc) {
    QLOG(Warn, kLogTarget, "[save] '{}' CRC mismatch -> defaults", name);
    return std::nullopt;
  }
  QLOG(Info, kLogTarget, "[save] read '{}' v{} ({} bytes)", name, version, length);
  return payload;
}

std::optional<std::vector<uint8_t>> read_save_in_dir(std::string_view name, uint32_t version) {
  return read_save(save_dir(), name, version);
}

}  // namespace quarlo::save
