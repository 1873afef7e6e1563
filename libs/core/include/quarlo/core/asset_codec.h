// asset_codec.h: payloads of the asset family: assets.load_request, assets.loaded, assets.changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarlo/core/payload.h"

namespace quarlo {

class BusEvent;

// The asset family's kinds.
inline constexpr std::string_view kAssetsLoadRequest = "assets.load_request";
inline constexpr std::string_view kAssetsLoaded = "assets.loaded";
inline constexpr std::string_view kAssetsChanged = "assets.changed";

// What an asset file becomes; any other value may travel and is ignored by every consumer.
enum class AssetKind : uint32_t {
  Image = 0x1000,  // the renderer makes a texture of it
  Sound = 0x1001,  // the audio plugin decodes it
};

// Decoded records borrow `path` and `bytes` from the message payload.

// assets.load_request: 9 bytes plus the path.
struct LoadRequest {
  AssetKind kind = AssetKind::Image;
  bool watch = false;  // watch the file for changes (live reload)
  std::string_view path;
};

// assets.loaded: 25 bytes plus the path and the file.
struct AssetLoaded {
  bool has_handle = false;  // `handle` names a registry asset
  AssetHandle handle;
  uint32_t version = 0;     // 1 for the first load, counted up by live reloads
  AssetKind kind = AssetKind::Image;
  std::string_view path;
  std::span<const uint8_t> bytes;  // the whole file
};

// assets.changed: 24 bytes plus the path and the file.
struct AssetChanged {
  AssetHandle handle;
  uint32_t version = 0;
  AssetKind kind = AssetKind::Image;
  std::string_view path;
  std::span<const uint8_t> bytes;  // the new contents
};

void encode_load_request(const LoadRequest& request, std::vector<uint8_t>& out);
void encode_asset_loaded(const AssetLoaded& loaded, std::vector<uint8_t>& out);
void encode_asset_changed(const AssetChanged& changed, std::vector<uint8_t>& out);

// None when a field does not read (short payload, length past the end, path not UTF-8). Bytes after the
// last field are ignored; the kind name is not looked at (the subscription matched it).
std::optional<LoadRequest> decode_load_request(const BusEvent& event);
std::optional<AssetLoaded> decode_asset_loaded(const BusEvent& event);
std::optional<AssetChanged> decode_asset_changed(const BusEvent& event);

}  // namespace quarlo
