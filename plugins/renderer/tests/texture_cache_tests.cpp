// The texture cache through its messages, without a device and on the offscreen one: PNG layouts,
// answers and log lines, pixel textures, whole and region updates, live reload, serials, the size
// the device refuses.
#include "texture_cache.h"

#include <gtest/gtest.h>

#include "png_fixtures.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/render/offscreen_slot.h"

namespace quarlo::renderer {
namespace {

using testing::encode_png;
using testing::PngSpec;
using testing::rgba_png;

BusEvent loaded_event(const std::vector<uint8_t>& file, const char* path, AssetHandle asset = {3, 1},
                      AssetKind kind = AssetKind::Image, bool loaded = true, uint32_t version = 1) {
  std::vector<uint8_t> payload;
  encode_asset_loaded({loaded, asset, version, kind, path, file}, payload);
  return BusEvent::make("assets.loaded", payload);
}

BusEvent changed_event(const std::vector<uint8_t>& file, const char* path, AssetHandle asset = {3, 1}) {
  std::vector<uint8_t> payload;
  encode_asset_changed({asset, 2, AssetKind::Image, path, file}, payload);
  return BusEvent::make("assets.changed", payload);
}

BusEvent create_event(uint64_t tag, uint32_t w, uint32_t h, const std::vector<uint8_t>& px,
                      TextureFilter f = TextureFilter::Linear) {
  std::vector<uint8_t> payload;
  encode_create_texture(tag, w, h, px, f, false, payload);
  return BusEvent::make("renderer.create_texture", payload);
}

BusEvent update_event(TextureHandle t, uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
  std::vector<uint8_t> payload;
  encode_update_texture({t, w, h, px}, payload);
  return BusEvent::make("renderer.update_texture", payload);
}

BusEvent region_event(TextureHandle t, int32_t x, int32_t y, int32_t w, int32_t h, size_t bytes) {
  std::vector<uint8_t> payload, px(bytes, 7);
  encode_update_texture_region({t, static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w),
                                static_cast<uint32_t>(h), px},
                               payload);
  return BusEvent::make("renderer.update_texture_region", payload);
}

// A cache with its bus and replies, on the offscreen device or with none.
struct Rig {
  Bus bus;
  TextureCache cache;
  std::optional<Batcher> batcher;
  std::unique_ptr<render::OffscreenSlot> offscreen;
  std::vector<TextureReady> ready;
  std::vector<TextureCreated> created;
  std::string unavailable;  // why a device was asked for and not made (a build without OpenGL)

  explicit Rig(bool device) {
    if (device) {
      auto made = render::make_offscreen_slot(16, 16);
      if (made) offscreen = std::move(*made);
      else unavailable = made.error();
    }
    bus.subscribe(9, "renderer.texture_ready", [](void* d, const BusEvent& e) {
      static_cast<Rig*>(d)->ready.push_back(*decode_texture_ready(e));
    }, this);
    bus.subscribe(9, "renderer.texture_created", [](void* d, const BusEvent& e) {
      static_cast<Rig*>(d)->created.push_back(*decode_texture_created(e));
    }, this);
  }
  void send(const BusEvent& e) {
    TextureEnv env{bus, offscreen ? &offscreen->slot : nullptr, batcher};
    cache.handle_event(env, e);
    bus.dispatch();
  }
  TextureHandle make(uint32_t w, uint32_t h, TextureFilter f = TextureFilter::Linear) {
    send(create_event(1, w, h, std::vector<uint8_t>(size_t{w} * h * 4, 50), f));
    return created.back().texture;
  }
};

std::vector<uint8_t> png16_rgb() {
  PngSpec s;
  s.width = 2, s.color_type = SPNG_COLOR_TYPE_TRUECOLOR, s.bit_depth = 16;
  s.pixels = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x10, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  return encode_png(s);
}

std::vector<uint8_t> png_palette_trns() {
  PngSpec s;
  s.width = 2, s.color_type = SPNG_COLOR_TYPE_INDEXED;
  s.palette = {{255, 0, 0}, {0, 0, 255}};
  s.trns = std::vector<uint8_t>{255, 0};
  s.pixels = {0, 1};
  return encode_png(s);
}

std::vector<uint8_t> png_grey(bool alpha) {
  PngSpec s;
  s.width = 2, s.color_type = alpha ? SPNG_COLOR_TYPE_GRAYSCALE_ALPHA : SPNG_COLOR_TYPE_GRAYSCALE;
  s.pixels = alpha ? std::vector<uint8_t>{10, 255, 20, 128} : std::vector<uint8_t>{10, 20};
  return encode_png(s);
}

TEST(TextureCache, PngAssetsWithAndWithoutADevice) {
  std::vector<uint8_t> truncated = rgba_png(4, 4, {1, 2, 3, 4});
  truncated.resize(40);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool ok;
    std::vector<uint8_t> want;  // the record's pixels
    const char* layout_line;
  } cases[] = {
      {"rgb_16_bit", png16_rgb(), true, {0xFF, 0x80, 0x00, 255, 0x12, 0x56, 0x9A, 255}, nullptr},
      {"palette_with_trns", png_palette_trns(), true, {255, 0, 0, 255, 0, 0, 255, 0}, nullptr},
      {"grey", png_grey(false), false, {}, "[renderer] unsupported PNG layout: Grayscale (want RGBA8 after normalization)"},
      {"grey_alpha", png_grey(true), false, {},
       "[renderer] unsupported PNG layout: GrayscaleAlpha (want RGBA8 after normalization)"},
      {"truncated", truncated, false, {}, nullptr},
  };
  for (bool device : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (device ? " on a device" : " without a device"));
      Rig r(device);
      if (!r.unavailable.empty()) GTEST_SKIP() << r.unavailable;
      log::ScopedCapture capture;
      r.send(loaded_event(c.file, "art/x.png"));
      ASSERT_EQ(r.ready.size(), 1u);
      const TextureReady& a = r.ready[0];
      EXPECT_EQ(a.ok, c.ok);
      EXPECT_EQ(a.path, "art/x.png");
      EXPECT_EQ(a.asset, (AssetHandle{3, 1}));
      if (c.layout_line) EXPECT_TRUE(capture.contains(c.layout_line));
      if (!c.ok) {
        EXPECT_EQ(a.texture, TextureHandle{});
        EXPECT_EQ(a.width, 0u);
        EXPECT_TRUE(capture.contains("[renderer] PNG decode failed: art/x.png"));
        EXPECT_EQ(r.cache.live_count(), 0u);
        continue;
      }
      EXPECT_EQ(a.texture, (TextureHandle{0, 1}));
      EXPECT_EQ(a.width, 2u);
      EXPECT_EQ(a.height, 1u);
      EXPECT_TRUE(capture.contains("[renderer] texture ready: 'art/x.png' 2x1 (asset v1)"));
      const TextureRecord* rec = r.cache.get(a.texture);
      ASSERT_NE(rec, nullptr);
      EXPECT_EQ(rec->pixels, c.want);
      EXPECT_EQ(rec->filter, TextureFilter::Trilinear);
      EXPECT_EQ(rec->gpu.has_value(), device);
      if (device) EXPECT_EQ(rec->gpu->texture->desc.mip_level_count, 2u);
    }
  }
}

TEST(TextureCache, AssetAnswersBesideDecoding) {
  Rig r(false);
  log::ScopedCapture capture;
  std::vector<uint8_t> png = rgba_png(2, 2, {9, 9, 9, 255});
  r.send(loaded_event(png, "a.png", {3, 1}, AssetKind::Sound));
  EXPECT_TRUE(r.ready.empty()) << "sounds are not textures";
  r.send(loaded_event({}, "missing.png", {4, 1}, AssetKind::Image, false));
  ASSERT_EQ(r.ready.size(), 1u);
  EXPECT_FALSE(r.ready[0].ok);
  EXPECT_EQ(r.ready[0].path, "missing.png");
  EXPECT_FALSE(capture.contains("PNG decode failed")) << "an unreadable file is the assets plugin's to report";

  r.send(loaded_event(png, "a.png"));
  r.send(loaded_event(rgba_png(5, 5, {0, 0, 0, 255}), "a.png"));  // the same asset again: no decode
  ASSERT_EQ(r.ready.size(), 3u);
  EXPECT_EQ(r.ready[1].texture, r.ready[2].texture);
  EXPECT_EQ(r.ready[2].width, 2u);
  EXPECT_EQ(r.cache.live_count(), 1u);

  r.send(changed_event(rgba_png(3, 1, {1, 1, 1, 255}), "a.png"));
  EXPECT_TRUE(capture.contains("[renderer] texture re-uploaded: 'a.png' 3x1 (asset v2, live reload)"));
  EXPECT_EQ(r.cache.get(r.ready[1].texture)->width, 3u);
  std::vector<uint8_t> broken = {0x89, 'P', 'N', 'G'};
  r.send(changed_event(broken, "a.png"));
  EXPECT_TRUE(capture.contains("[renderer] PNG re-decode failed, keeping old texture: a.png"));
  EXPECT_EQ(r.cache.get(r.ready[1].texture)->width, 3u);
  EXPECT_EQ(r.ready.size(), 3u) << "live reloads send no reply";
}

TEST(TextureCache, PixelTexturesAndWholeUpdates) {
  Rig r(true);
  if (!r.unavailable.empty()) GTEST_SKIP() << r.unavailable;
  log::ScopedCapture capture;
  r.send(create_event(77, 4, 4, std::vector<uint8_t>(63, 0)));
  ASSERT_EQ(r.created.size(), 1u);
  EXPECT_FALSE(r.created[0].ok);
  EXPECT_EQ(r.created[0].tag, 77u);
  EXPECT_EQ(r.created[0].texture, TextureHandle{});
  EXPECT_TRUE(capture.contains("[renderer] create_texture rejected: 4x4 with 63 bytes (want 64)"));
  r.send(create_event(78, 0, 4, {}));
  EXPECT_FALSE(r.created[1].ok);

  TextureHandle t = r.make(256, 256, TextureFilter::Nearest);
  EXPECT_TRUE(capture.contains("[renderer] texture created from pixels: 256x256 (tag 1, Nearest)"));
  uint64_t serial = r.cache.get(t)->gpu->upload_serial;
  EXPECT_NE(serial, 0u);
  r.send(update_event(t, 512, 512, std::vector<uint8_t>(512 * 512 * 4, 1)));
  const TextureRecord* rec = r.cache.get(t);
  EXPECT_EQ(rec->width, 512u);
  EXPECT_EQ(rec->gpu->texture->desc.width, 512u);
  EXPECT_GT(rec->gpu->upload_serial, serial);

  r.send(update_event({5, 1}, 2, 2, std::vector<uint8_t>(15, 0)));
  EXPECT_TRUE(capture.contains("[renderer] update_texture rejected: 2x2 with 15 bytes (want 16)"));
  EXPECT_FALSE(capture.contains("stale handle (5,1)")) << "sizes are checked before handles";
  r.send(update_event({5, 1}, 2, 2, std::vector<uint8_t>(16, 0)));
  EXPECT_TRUE(capture.contains("[renderer] update_texture for a stale handle (5,1)"));
  EXPECT_EQ(r.created.size(), 3u) << "updates send no reply";
}

TEST(TextureCache, RegionBounds) {
  struct Case {
    const char* name;
    int32_t x, y, w, h;
    int64_t bytes_delta;
    bool ok;
  } cases[] = {
      {"whole_texture", 0, 0, 8, 4, 0, true},
      {"ends_at_the_right_edge", 6, 0, 2, 1, 0, true},
      {"one_past_the_right_edge", 7, 0, 2, 1, 0, false},
      {"ends_at_the_bottom", 0, 3, 1, 1, 0, true},
      {"one_past_the_bottom", 0, 3, 1, 2, 0, false},
      {"zero_width", 0, 0, 0, 1, 0, false},
      {"negative_x", -1, 0, 1, 1, 0, false},
      {"one_byte_short", 1, 1, 2, 2, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(false);
    TextureHandle t = r.make(8, 4);
    log::ScopedCapture capture;
    std::vector<uint8_t> before = r.cache.get(t)->pixels;
    size_t bytes = static_cast<size_t>(std::max<int64_t>(int64_t{c.w} * c.h * 4 + c.bytes_delta, 0));
    r.send(region_event(t, c.x, c.y, c.w, c.h, bytes));
    const std::vector<uint8_t>& after = r.cache.get(t)->pixels;
    EXPECT_EQ(after != before, c.ok);
    if (c.ok) {
      EXPECT_EQ(after[(size_t{static_cast<uint32_t>(c.y)} * 8 + c.x) * 4], 7);
    } else {
      std::string line = fmt::format("[renderer] update_texture_region rejected: {}x{} at [{}, {}] with {} bytes on a 8x4 texture",
                                     c.w, c.h, c.x, c.y, bytes);
      EXPECT_TRUE(capture.contains(line)) << line;
    }
  }
  Rig r(false);
  log::ScopedCapture capture;
  r.send(region_event({9, 1}, -5, 0, 0, 0, 3));
  EXPECT_TRUE(capture.contains("[renderer] update_texture_region for a stale handle (9,1)"));
  EXPECT_FALSE(capture.contains("rejected"));
}

TEST(TextureCache, RegionWritesKeepSingleLevelSerialsOnly) {
  Rig r(true);
  if (!r.unavailable.empty()) GTEST_SKIP() << r.unavailable;
  TextureHandle plain = r.make(4, 4, TextureFilter::Linear), mipped = r.make(4, 4, TextureFilter::Trilinear);
  uint64_t plain_serial = r.cache.get(plain)->gpu->upload_serial, mipped_serial = r.cache.get(mipped)->gpu->upload_serial;
  r.send(region_event(plain, 1, 1, 2, 2, 16));
  r.send(region_event(mipped, 1, 1, 2, 2, 16));
  EXPECT_EQ(r.cache.get(plain)->gpu->upload_serial, plain_serial);
  EXPECT_NE(r.cache.get(mipped)->gpu->upload_serial, mipped_serial);
  EXPECT_EQ(r.cache.get(mipped)->gpu->texture->desc.mip_level_count, 3u);
}

TEST(TextureCache, TooLargeForTheDeviceDrawsWhite) {
  Rig r(true);
  if (!r.unavailable.empty()) GTEST_SKIP() << r.unavailable;
  uint32_t limit = r.offscreen->state->device->device()->limits().max_texture_dimension_2d;
  log::ScopedCapture capture;
  r.send(loaded_event(rgba_png(limit + 1, 1, {255, 0, 0, 255}), "wide.png"));
  ASSERT_EQ(r.ready.size(), 1u);
  EXPECT_TRUE(r.ready[0].ok) << "the answer stays as for any texture";
  EXPECT_EQ(r.ready[0].width, limit + 1);
  const TextureRecord* rec = r.cache.get(r.ready[0].texture);
  EXPECT_FALSE(rec->gpu) << "no GPU objects: it draws white";
  std::string line = fmt::format("[renderer] texture of {}x1 not uploaded: the device's largest 2D side is {}", limit + 1, limit);
  EXPECT_TRUE(capture.contains(line)) << line;
  for (const std::string& m : capture.messages()) EXPECT_EQ(m.find("[gpu] GL: "), std::string::npos) << m;
}

}  // namespace
}  // namespace quarlo::renderer
