// save_listing.cpp: save entries from their headers alone, folder listing and deletion.
#include "quarlo/save/save_listing.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quarlo/core/byte_order.h"
#include "quarlo/core/regular_file.h"
#include "quarlo/core/utf8.h"
#include "quarlo/log/log.h"
#include "quarlo/save/save_store.h"
#include "save_files.h"

namespace quarlo::save {

namespace fs = std::filesystem;

std::optional<SaveInfo> save_info(const fs::path& folder, std::string_view name) {
  fs::path path = save_file_path(folder, name);
  auto file = RegularFile::open(path);
  if (!file) {
    if (file.error().code != ENOENT)
      QLOG(Warn, kListingTarget, "[save] '{}' unreadable ({}): not listed", name, file.error().text);
    return std::nullopt;
  }
  std::array<uint8_t, kHeaderSize> header{};
  auto got = file->read_some(header.data(), header.size());
  if (!got || *got < kHeaderSize) {
    QLOG(Warn, kListingTarget, "[save] '{}' truncated header: not listed", name);
    return std::nullopt;
  }
  uint32_t magic = le::load_u32(header.data());
  if (magic != kMagic) {
    QLOG(Warn, kListingTarget, "[save] '{}' bad magic {:#010x}: not listed", name, magic);
    return std::nullopt;
  }
  SaveInfo info{std::string(name), le::load_u32(header.data() + 4), le::load_u32(header.data() + 8), std::nullopt};
  struct stat st{};
  if (::fstat(file->fd(), &st) == 0 && st.st_mtim.tv_sec >= 0) info.modified = static_cast<uint64_t>(st.st_mtim.tv_sec);
  return info;
}

std::optional<SaveInfo> save_info_in_dir(std::string_view name) { return save_info(save_dir(), name); }

std::vector<SaveInfo> list_saves(const fs::path& folder) {
  std::vector<SaveInfo> saves;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string file = it->path().filename().native();
    constexpr std::string_view ending = ".sav";
    if (file.size() < ending.size() || !std::string_view(file).ends_with(ending) || !utf8::valid(file)) continue;
    if (auto info = save_info(folder, std::string_view(file).substr(0, file.size() - ending.size())))
      saves.push_back(std::move(*info));
  }
  std::sort(saves.begin(), saves.end(), [](const SaveInfo& a, const SaveInfo& b) { return a.name < b.name; });
  return saves;
}

std::vector<SaveInfo> list_saves_in_dir() { return list_saves(save_dir()); }

Result<bool, std::error_code> delete_save(const fs::path& folder, std::string_view name) {
  fs::path path = save_file_path(folder, name);
  if (::unlink(path.c_str()) == 0) {
    QLOG(Info, kListingTarget, "[save] deleted '{}' ({})", name, path.string());
    return true;
  }
  if (errno == ENOENT) return false;
  std::error_code ec = last_error();
  QLOG(Warn, kListingTarget, "[save] delete '{}' failed: {}", name, ec.message());
  return err(ec);
}

Result<bool, std::error_code> delete_save_in_dir(std::string_view name) { return delete_save(save_dir(), name); }

}  // namespace quarlo::save
