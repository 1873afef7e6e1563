// reload_watcher.cpp: listing, stamping and comparing the watched files.
#include "reload_watcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

namespace quarlo::script {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> kNeverEntered = {"saves", "assets", ".git", "node_modules", "target"};

bool watched_name(const fs::path& p) {
  fs::path ext = p.extension();
  return ext == ".tl" || ext == ".lua";
}

// Appends the watched files below `dir`; false when `dir` cannot be listed.
bool collect_script_files(const fs::path& dir, int depth, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& e = *it;
    std::error_code type_ec;
    fs::file_status status = e.symlink_status(type_ec);  // a link is not followed into a directory
    if (!type_ec && fs::is_directory(status)) {
      std::string name = e.path().filename().string();
      bool skipped = std::find(kNeverEntered.begin(), kNeverEntered.end(), name) != kNeverEntered.end();
      if (depth < kReloadWatchDepth && !skipped) (void)collect_script_files(e.path(), depth + 1, out);
    } else if (watched_name(e.path())) {
      out.push_back(e.path());
    }
  }
  return true;
}

std::optional<FileStamp> stamp_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;  // follows links
  return FileStamp{p, static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec),
                   static_cast<uint64_t>(st.st_size)};
}

}  // namespace

ReloadWatcher ReloadWatcher::watching(fs::path dir, const std::string& entry) {
  ReloadWatcher w;
  w.entry = dir / entry;
  w.dir = std::move(dir);
  w.enabled = true;
  w.snapshot = w.scan().value_or(std::vector<FileStamp>{});
  return w;
}

std::optional<std::vector<FileStamp>> ReloadWatcher::scan() const {
  std::vector<fs::path> files;
  if (!collect_script_files(dir, 0, files)) return std::nullopt;
  std::sort(files.begin(), files.end());
  auto at = std::find(files.begin(), files.end(), entry);
  if (at == files.end()) return std::nullopt;
  std::rotate(files.begin(), at, at + 1);
  if (files.size() > kReloadWatchFiles) files.resize(kReloadWatchFiles);
  std::vector<FileStamp> stamps;
  stamps.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    std::optional<FileStamp> s = stamp_of(files[i]);
    if (!s && i == 0) return std::nullopt;  // the entry must be readable
    if (s) stamps.push_back(std::move(*s));
  }
  return stamps;
}

bool ReloadWatcher::tick(float dt) {
  if (!enabled) return false;
  clock += static_cast<double>(dt);
  if (clock < kReloadScanInterval) return false;
  clock = 0;
  return rescan();
}

bool ReloadWatcher::rescan() {
  std::optional<std::vector<FileStamp>> now = scan();
  if (!now || *now == snapshot) return false;
  changed = changed_files(snapshot, *now);
  snapshot = std::move(*now);
  return true;
}

std::vector<std::filesystem::path> changed_files(const std::vector<FileStamp>& before,
                                                 const std::vector<FileStamp>& after) {
  auto find = [](const std::vector<FileStamp>& in, const std::filesystem::path& path) {
    return std::find_if(in.begin(), in.end(), [&](const FileStamp& s) { return s.path == path; });
  };
  std::vector<std::filesystem::path> out;
  for (const FileStamp& s : after)
    if (auto was = find(before, s.path); was == before.end() || !(*was == s)) out.push_back(s.path);
  for (const FileStamp& s : before)
    if (find(after, s.path) == after.end()) out.push_back(s.path);
  return out;
}

}  // namespace quarlo::script
