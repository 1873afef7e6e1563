// texture_codec.cpp: every payload is sized first, then written once, either appended to a caller's
// buffer or straight into a drafted bus message, through the same writer.
#include "quarlo/core/texture_codec.h"

#include <string_view>

#include "quarlo/core/byte_order.h"
#include "quarlo/core/check.h"
#include "quarlo/core/events.h"
#include "quarlo/core/utf8.h"

namespace quarlo {
namespace {

// Pixel-sized payloads are written once into storage of their exact size.
void pair(PayloadWriter& w, uint32_t a, uint32_t b) { w.u32(a), w.u32(b); }

template <class Write>
void append(std::vector<uint8_t>& out, size_t size, Write write) {
  size_t at = out.size();
  out.resize(at + size);
  PayloadWriter w(std::span<uint8_t>(out).subspan(at));
  write(w);
  QUARLO_CHECK(w.full(), "texture payload size mismatch");
}

template <class Write>
void publish(Bus& bus, std::string_view kind, size_t size, Write write) {
  BusEvent::Draft d = BusEvent::draft(kind, size);
  PayloadWriter w(d.payload);
  write(w);
  QUARLO_CHECK(w.full(), "texture payload size mismatch");
  bus.publish(std::move(d.event));
}

struct CreateArgs {
  uint64_t tag;
  uint32_t width, height;
  std::span<const uint8_t> pixels;
  TextureFilter filter;
  bool linear;
  size_t size() const { return 21 + pixels.size() + (linear ? 1 : 0); }
  void operator()(PayloadWriter& c) const {
    c.u64(tag);
    pair(c, width, height);
    c.bytes(pixels);
    c.u8(texture_filter_to_byte(filter));
    if (linear) c.u8(1);
  }
};

struct UpdateArgs {
  const UpdateTexture& u;
  size_t size() const { return 20 + u.pixels.size(); }
  void operator()(PayloadWriter& c) const {
    pair(c, u.texture.index, u.texture.generation);
    pair(c, u.width, u.height);
    c.bytes(u.pixels);
  }
};

struct RegionArgs {
  const UpdateTextureRegion& u;
  size_t size() const { return 28 + u.pixels.size(); }
  void operator()(PayloadWriter& c) const {
    pair(c, u.texture.index, u.texture.generation);
    pair(c, u.x, u.y);
    pair(c, u.width, u.height);
    c.bytes(u.pixels);
  }
};

struct CreatedArgs {
  const TextureCreated& a;
  size_t size() const { return 25; }
  void operator()(PayloadWriter& c) const {
    c.u8(a.ok ? 1 : 0);
    c.u64(a.tag);
    pair(c, a.texture.index, a.texture.generation);
    pair(c, a.width, a.height);
  }
};

struct ReadyArgs {
  const TextureReady& a;
  bool with_reason() const { return !a.ok && !a.reason.empty(); }
  size_t size() const { return 29 + a.path.size() + (with_reason() ? 4 + a.reason.size() : 0); }
  void operator()(PayloadWriter& c) const {
    c.u8(a.ok ? 1 : 0);
    pair(c, a.texture.index, a.texture.generation);
    pair(c, a.asset.index, a.asset.generation);
    c.string(a.path);
    pair(c, a.width, a.height);
    if (with_reason()) c.string(a.reason);
  }
};

// A u32 length and that many bytes as text, each invalid UTF-8 sequence read as U+FFFD.
std::optional<std::string> read_text(PayloadReader& r) {
  auto bytes = r.bytes();
  if (!bytes) return std::nullopt;
  return utf8::decode_lossy(*bytes);
}

std::optional<TextureHandle> read_texture_handle(PayloadReader& r) {
  auto h = r.handle();
  if (!h) return std::nullopt;
  return TextureHandle{h->index, h->generation};
}

}  // namespace

TextureFilter texture_filter_from_byte(uint8_t byte) {
  if (byte == 0) return TextureFilter::Nearest;
  if (byte == 2) return TextureFilter::Trilinear;
  return TextureFilter::Linear;
}

void encode_create_texture(uint64_t tag, uint32_t width, uint32_t height, std::span<const uint8_t> pixels,
                           TextureFilter filter, bool linear, std::vector<uint8_t>& out) {
  CreateArgs a{tag, width, height, pixels, filter, linear};
  append(out, a.size(), a);
}

void encode_create_texture_smooth(uint64_t tag, uint32_t width, uint32_t height,
                                  std::span<const uint8_t> pixels, bool smooth, std::vector<uint8_t>& out) {
  encode_create_texture(tag, width, height, pixels, smooth ? TextureFilter::Linear : TextureFilter::Nearest,
                        false, out);
}

void encode_update_texture(const UpdateTexture& update, std::vector<uint8_t>& out) {
  UpdateArgs a{update};
  append(out, a.size(), a);
}

void encode_update_texture_region(const UpdateTextureRegion& update, std::vector<uint8_t>& out) {
  RegionArgs a{update};
  append(out, a.size(), a);
}

void encode_texture_created(const TextureCreated& answer, std::vector<uint8_t>& out) {
  CreatedArgs a{answer};
  append(out, a.size(), a);
}

void encode_texture_ready(const TextureReady& answer, std::vector<uint8_t>& out) {
  ReadyArgs a{answer};
  append(out, a.size(), a);
}

void encode_destroy_texture(const DestroyTexture& request, std::vector<uint8_t>& out) {
  append(out, 8, [&](PayloadWriter& c) { pair(c, request.texture.index, request.texture.generation); });
}

void publish_create_texture(Bus& bus, uint64_t tag, uint32_t width, uint32_t height,
                            std::span<const uint8_t> pixels, TextureFilter filter, bool linear) {
  CreateArgs a{tag, width, height, pixels, filter, linear};
  publish(bus, kRendererCreateTexture, a.size(), a);
}

void publish_create_texture_smooth(Bus& bus, uint64_t tag, uint32_t width, uint32_t height,
                                   std::span<const uint8_t> pixels, bool smooth) {
  publish_create_texture(bus, tag, width, height, pixels, smooth ? TextureFilter::Linear : TextureFilter::Nearest);
}

void publish_update_texture(Bus& bus, const UpdateTexture& update) {
  UpdateArgs a{update};
  publish(bus, kRendererUpdateTexture, a.size(), a);
}

void publish_update_texture_region(Bus& bus, const UpdateTextureRegion& update) {
  RegionArgs a{update};
  publish(bus, kRendererUpdateTextureRegion, a.size(), a);
}

void publish_texture_created(Bus& bus, const TextureCreated& answer) {
  CreatedArgs a{answer};
  publish(bus, kRendererTextureCreated, a.size(), a);
}

void publish_texture_ready(Bus& bus, const TextureReady& answer) {
  ReadyArgs a{answer};
  publish(bus, kRendererTextureReady, a.size(), a);
}

std::optional<CreateTexture> decode_create_texture(const BusEvent& event) {
  if (!event.is(kRendererCreateTexture)) return std::nullopt;
  PayloadReader r(event.payload());
  auto tag = r.u64();
  auto width = r.u32();
  auto height = r.u32();
  auto pixels = r.bytes();
  auto filter = r.u8();
  if (!tag || !width || !height || !pixels || !filter) return std::nullopt;
  auto linear = r.u8();
  TextureFilter f = texture_filter_from_byte(*filter);
  return CreateTexture{*tag, *width, *height, *pixels, f, linear == uint8_t{1}, f != TextureFilter::Nearest};
}

std::optional<UpdateTexture> decode_update_texture(const BusEvent& event) {
  if (!event.is(kRendererUpdateTexture)) return std::nullopt;
  PayloadReader r(event.payload());
  auto texture = read_texture_handle(r);
  auto width = r.u32();
  auto height = r.u32();
  auto pixels = r.bytes();
  if (!texture || !width || !height || !pixels) return std::nullopt;
  return UpdateTexture{*texture, *width, *height, *pixels};
}

std::optional<UpdateTextureRegion> decode_update_texture_region(const BusEvent& event) {
  if (!event.is(kRendererUpdateTextureRegion)) return std::nullopt;
  PayloadReader r(event.payload());
  auto texture = read_texture_handle(r);
  auto x = r.u32();
  auto y = r.u32();
  auto width = r.u32();
  auto height = r.u32();
  auto pixels = r.bytes();
  if (!texture || !x || !y || !width || !height || !pixels) return std::nullopt;
  return UpdateTextureRegion{*texture, *x, *y, *width, *height, *pixels};
}

std::optional<TextureCreated> decode_texture_created(const BusEvent& event) {
  if (!event.is(kRendererTextureCreated)) return std::nullopt;
  PayloadReader r(event.payload());
  auto ok = r.u8();
  auto tag = r.u64();
  auto texture = read_texture_handle(r);
  auto width = r.u32();
  auto height = r.u32();
  if (!ok || !tag || !texture || !width || !height) return std::nullopt;
  return TextureCreated{*ok != 0, *tag, *texture, *width, *height};
}

std::optional<TextureReady> decode_texture_ready(const BusEvent& event) {
  if (!event.is(kRendererTextureReady)) return std::nullopt;
  PayloadReader r(event.payload());
  auto ok = r.u8();
  auto texture = read_texture_handle(r);
  auto asset = r.handle();
  auto path = read_text(r);
  auto width = r.u32();
  auto height = r.u32();
  if (!ok || !texture || !asset || !path || !width || !height) return std::nullopt;
  std::optional<std::string> reason = r.remaining() > 0 ? read_text(r) : std::string();
  return TextureReady{*ok != 0, *texture, *asset, std::move(*path), *width, *height, reason.value_or("")};
}

std::optional<DestroyTexture> decode_destroy_texture(const BusEvent& event) {
  if (!event.is(kRendererDestroyTexture)) return std::nullopt;
  PayloadReader r(event.payload());
  auto texture = read_texture_handle(r);
  if (!texture) return std::nullopt;
  return DestroyTexture{*texture};
}

}  // namespace quarlo
