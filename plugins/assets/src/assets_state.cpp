// assets_state.cpp: the registry, load requests and the change poll.
//
// A path is read once: the first request registers the file under a new handle, later requests of
// the same path text only count a reference and get the registered bytes again. Every decodable
// request is answered by one assets.loaded, a failure too (ok 0), so no consumer waits forever.
// Where a file comes from: a packed game's image when the path lies below the image's root, else the
// disk, and there only from inside `disk_root` (the game directory, or the folder holding the image)
// through the project's confinement gate: game code names these paths, so none may climb out, be
// absolute elsewhere, or follow a link outside.
#include "quarlo/assets/assets_state.h"

#include <algorithm>

#include <fmt/format.h>

#include "disk_file.h"
#include "quarlo/core/regular_file.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "request_path.h"

namespace quarlo::assets {

namespace {

constexpr std::string_view kTarget = "quarlo_plugin_assets::plugin";

// The most bytes a file may have so that its answer (the path, the bytes and a few fixed fields) fits
// one bus message.
uint64_t file_limit(std::string_view path) {
  constexpr uint64_t kAnswerFields = 64;
  return kMaxGameFileBytes - std::min<uint64_t>(kMaxGameFileBytes, path.size() + kAnswerFields);
}

}  // namespace

Result<AssetHandle> AssetsState::load_or_ref(std::string_view path, uint32_t kind, bool watch) {
  if (auto it = by_path.find(path); it != by_path.end()) {
    if (AssetRecord* existing = handles.get(it->second)) ++existing->refs;
    return it->second;
  }
  AssetRecord record{std::string(path), {}, {}, 1, kind, 1, watch, {}};
  PackedFiles::Lookup packed_lookup = packed ? packed->read(path) : PackedFiles::Lookup{};
  if (packed_lookup.answer == PackedFiles::Answer::Missing) return err(std::string("not in the packed game"));
  if (packed_lookup.answer == PackedFiles::Answer::Found) {
    if (packed_lookup.bytes.size() > file_limit(path))
      return err(fmt::format("larger than {} bytes", file_limit(path)));
    record.bytes.assign(packed_lookup.bytes.begin(), packed_lookup.bytes.end());
    record.watch = false;
  } else {
    auto file = resolve_on_disk(disk_root, path);
    if (!file) return err(std::move(file).error());
    auto read = read_disk_file(*file, file_limit(path));
    if (!read) return err(std::move(read).error());
    record.bytes = std::move(read->bytes);
    record.modified = read->modified;
    record.file = std::move(*file);
  }
  AssetHandle handle = handles.insert(std::move(record));
  by_path.emplace(std::string(path), handle);
  return handle;
}

void AssetsState::on_load_request(const BusEvent& event) {
  std::optional<LoadRequest> request = decode_load_request(event);
  if (!request) return;
  const uint32_t kind = static_cast<uint32_t>(request->kind);
  Result<AssetHandle> handle = load_or_ref(request->path, kind, request->watch);
  std::vector<uint8_t> payload;
  if (handle) {
    const AssetRecord& r = *handles.get(*handle);
    QLOG(Info, kTarget, "[assets] loaded '{}' (kind {}, {} bytes, refs {})", r.path, r.kind, r.bytes.size(), r.refs);
    encode_asset_loaded(AssetLoaded{true, *handle, r.version, static_cast<AssetKind>(r.kind), r.path, r.bytes}, payload);
  } else {
    QLOG(Warn, kTarget, "[assets] load request failed: {} ({})", request->path, handle.error());
    encode_asset_loaded(AssetLoaded{false, AssetHandle{}, 0, request->kind, request->path, {}}, payload);
  }
  bus->publish("assets.loaded", payload);
}

void AssetsState::poll_changes(float dt) {
  poll_clock += static_cast<double>(dt);
  if (poll_clock < poll_interval) return;
  poll_clock = 0.0;
  if (size_t reloaded = poll_file_changes(); reloaded > 0)
    QLOG(Info, kTarget, "[assets] hot-reloaded {} asset(s)", reloaded);
}

size_t AssetsState::poll_file_changes() {
  size_t reloaded = 0;
  handles.for_each([&](AssetHandle handle, const AssetRecord& r) {
    if (!r.watch) return;
    std::optional<FileTime> now = modification_time(r.file);
    if (now && *now != r.modified && reload(handle)) ++reloaded;
  });
  return reloaded;
}

bool AssetsState::reload(AssetHandle handle) {
  AssetRecord* r = handles.get(handle);
  if (!r || r->file.empty()) return false;
  // Confined again: what the path resolves to may have changed since it was first read.
  auto file = resolve_on_disk(disk_root, r->path);
  if (!file) return false;
  auto read = read_disk_file(*file, file_limit(r->path));
  if (!read) return false;
  r->bytes = std::move(read->bytes);
  r->modified = read->modified;
  r->file = std::move(*file);
  ++r->version;
  std::vector<uint8_t> payload;
  encode_asset_changed(AssetChanged{handle, r->version, static_cast<AssetKind>(r->kind), r->path, r->bytes}, payload);
  bus->publish("assets.changed", payload);
  return true;
}

}  // namespace quarlo::assets
