// reload_watcher.h: the watch over a game directory's Teal and Lua files that tells a hot reload when
// to run: a snapshot of their modification times and sizes, compared every quarter second of frame time.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

namespace quarlo::script {

// One watched file.
struct FileStamp {
  std::filesystem::path path;  // under the game directory
  int64_t seconds = 0;         // modification time since the epoch
  int64_t nanoseconds = 0;     //   and its nanoseconds
  uint64_t size = 0;           // bytes

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

inline constexpr double kReloadScanInterval = 0.25;  // seconds of frame time between scans
inline constexpr int kReloadWatchDepth = 4;          // levels of subdirectories entered below the game directory
inline constexpr size_t kReloadWatchFiles = 64;      // files per snapshot, the entry first

// The watcher of a directory game. Disabled: never scans, never reports a change.
struct ReloadWatcher {
  std::filesystem::path dir;       // the game directory
  std::filesystem::path entry;     // dir joined with the entry
  std::vector<FileStamp> snapshot; // the watched files at the last scan that succeeded
  double clock = 0;                // seconds of frame time since the last scan
  bool enabled = false;
  std::vector<std::filesystem::path> changed;  // what the last rescan that saw a change found changed,
                                               // added or removed, in snapshot order

  // An enabled watcher of `dir`, its snapshot taken now (empty when the scan gives none).
  static ReloadWatcher watching(std::filesystem::path dir, const std::string& entry);
  // The watched files now: every "*.tl" and "*.lua" (".d.tl" too) of the directory and four levels below
  // it, never inside saves, assets, .git, node_modules or target; sorted by path with the entry moved
  // first, at most 64. None when the directory cannot be listed or the entry is missing or unreadable.
  std::optional<std::vector<FileStamp>> scan() const;
  // Adds the frame time; every 0.25 s (the remainder dropped) scans again. True when the files changed.
  bool tick(float dt);
  // Scans now: true (the snapshot replaced, `changed` set) when the files differ from the snapshot.
  bool rescan();
};

// The paths whose stamps differ between two snapshots, or that only one holds: those of `after` in its
// order, then those only `before` holds.
std::vector<std::filesystem::path> changed_files(const std::vector<FileStamp>& before,
                                                 const std::vector<FileStamp>& after);

}  // namespace quarlo::script
