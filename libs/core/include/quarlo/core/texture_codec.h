// texture_codec.h: payloads of the texture family between the script and the renderer, and their
// publishers. Pixels are RGBA8, rows from the top.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/core/payload.h"

namespace quarlo {

class Bus;
class BusEvent;

// The texture family's kinds.
inline constexpr std::string_view kRendererCreateTexture = "renderer.create_texture";
inline constexpr std::string_view kRendererUpdateTexture = "renderer.update_texture";
inline constexpr std::string_view kRendererUpdateTextureRegion = "renderer.update_texture_region";
inline constexpr std::string_view kRendererTextureCreated = "renderer.texture_created";
inline constexpr std::string_view kRendererTextureReady = "renderer.texture_ready";
inline constexpr std::string_view kRendererDestroyTexture = "renderer.destroy_texture";

// The sampling byte of renderer.create_texture. Mip levels follow from Trilinear.
enum class TextureFilter : uint8_t { Nearest = 0, Linear = 1, Trilinear = 2 };
// 0 Nearest, 2 Trilinear, every other byte Linear.
TextureFilter texture_filter_from_byte(uint8_t byte);
inline uint8_t texture_filter_to_byte(TextureFilter f) { return static_cast<uint8_t>(f); }

// The renderer's name of a live texture; (0, 0) names nothing.
struct TextureHandle {
  uint32_t index = 0;
  uint32_t generation = 0;
  friend bool operator==(const TextureHandle&, const TextureHandle&) = default;
};

// Decoded records borrow `pixels` from the message payload.

// renderer.create_texture: u64 tag, u32 width, u32 height, u32 byte count, the pixels, u8 filter, then
// an optional u8 that, present and 1, marks the pixels as linear data (normal or roughness maps).
struct CreateTexture {
  uint64_t tag = 0;  // the requester's number, echoed in renderer.texture_created
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> pixels;  // byte count not checked against the size here: the renderer does
  TextureFilter filter = TextureFilter::Linear;
  bool linear = false;    // linear data, not sRGB colour
  bool filtered = true;   // filter is not Nearest
};

// renderer.update_texture: replace all pixels of a live texture. Head 20 bytes.
struct UpdateTexture {
  TextureHandle texture;
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> pixels;
};

// renderer.update_texture_region: replace a rectangle. Head 28 bytes.
struct UpdateTextureRegion {
  TextureHandle texture;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> pixels;
};

// renderer.texture_created, the answer to create_texture; always 25 bytes.
struct TextureCreated {
  bool ok = false;       // created; refused answers carry the tag and zeros
  uint64_t tag = 0;
  TextureHandle texture;
  uint32_t width = 0;
  uint32_t height = 0;
};

// renderer.texture_ready, the answer to an image asset: u8 ok, texture handle, asset handle, path,
// u32 width, u32 height (29 bytes plus the path), then, only on a failure with a reason, the reason
// (u32 length and UTF-8).
struct TextureReady {
  bool ok = false;
  TextureHandle texture;  // (0, 0) when failed
  AssetHandle asset;      // the asset the texture was made from
  std::string path;       // invalid UTF-8 on the wire reads as U+FFFD
  uint32_t width = 0;
  uint32_t height = 0;
  std::string reason;     // why a file that was read became no texture; empty when ok or never read
};

// renderer.destroy_texture: 8 bytes, the handle of a texture its requester no longer draws. The renderer
// frees it when the message is delivered, which is after the frame that published it was drawn.
struct DestroyTexture {
  TextureHandle texture;
};

// Encoders append exactly one payload to `out`. `linear` appends the linear-data byte 1.
void encode_create_texture(uint64_t tag, uint32_t width, uint32_t height, std::span<const uint8_t> pixels,
                           TextureFilter filter, bool linear, std::vector<uint8_t>& out);
// `smooth` true is Linear, false Nearest.
void encode_create_texture_smooth(uint64_t tag, uint32_t width, uint32_t height,
                                  std::span<const uint8_t> pixels, bool smooth, std::vector<uint8_t>& out);
void encode_update_texture(const UpdateTexture& update, std::vector<uint8_t>& out);
void encode_update_texture_region(const UpdateTextureRegion& update, std::vector<uint8_t>& out);
void encode_texture_created(const TextureCreated& answer, std::vector<uint8_t>& out);
void encode_texture_ready(const TextureReady& answer, std::vector<uint8_t>& out);
void encode_destroy_texture(const DestroyTexture& request, std::vector<uint8_t>& out);

// Publishers write the payload straight into the bus message: one allocation, one copy of the pixels.
void publish_create_texture(Bus& bus, uint64_t tag, uint32_t width, uint32_t height,
                            std::span<const uint8_t> pixels, TextureFilter filter, bool linear = false);
void publish_create_texture_smooth(Bus& bus, uint64_t tag, uint32_t width, uint32_t height,
                                   std::span<const uint8_t> pixels, bool smooth);
void publish_update_texture(Bus& bus, const UpdateTexture& update);
void publish_update_texture_region(Bus& bus, const UpdateTextureRegion& update);
void publish_texture_created(Bus& bus, const TextureCreated& answer);
void publish_texture_ready(Bus& bus, const TextureReady& answer);

// Each decoder answers none for a message of another kind name or a payload that stops short of a
// field; bytes after the last field are ignored.
std::optional<CreateTexture> decode_create_texture(const BusEvent& event);
std::optional<UpdateTexture> decode_update_texture(const BusEvent& event);
std::optional<UpdateTextureRegion> decode_update_texture_region(const BusEvent& event);
std::optional<TextureCreated> decode_texture_created(const BusEvent& event);
std::optional<TextureReady> decode_texture_ready(const BusEvent& event);
std::optional<DestroyTexture> decode_destroy_texture(const BusEvent& event);

}  // namespace quarlo
