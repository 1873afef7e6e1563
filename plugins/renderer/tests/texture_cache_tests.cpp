// The texture cache through its messages, without a device and on the offscreen one: every PNG layout,
// the reasons unreadable files give, answers and log lines, pixel textures, whole and region updates,
// live reload, serials, the sizes the device refuses, and destroying what the script made.
#include "texture_cache.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "png_fixtures.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/render/offscreen_slot.h"
#include "world3d_materials.h"

namespace quarlo::renderer {
namespace {

using testing::encode_png;
using testing::PngSpec;
using testing::rgba_png;

// Packs an assets.loaded message as the assets plugin would send it. The defaults describe an
// image that was read well, under the handle {3, 1} at version 1, so two calls that leave the
// handle alone speak of the same asset. A test passes another handle when it needs a separate
// texture.
BusEvent loaded_event(const std::vector<uint8_t>& file, const char* path, AssetHandle asset = {3, 1},
                      AssetKind kind = AssetKind::Image, bool loaded = true, uint32_t version = 1) {
  std::vector<uint8_t> payload;
  encode_asset_loaded({loaded, asset, version, kind, path, file}, payload);
  return BusEvent::make("assets.loaded", payload);
}

// Shares the default handle {3, 1} with loaded_event, so a change sent after a load hits the
// texture that load made. The version is fixed at 2, which is where the "asset v2" of the reload's
// log line comes from.
BusEvent changed_event(const std::vector<uint8_t>& file, const char* path, AssetHandle asset = {3, 1}) {
  std::vector<uint8_t> payload;
  encode_asset_changed({asset, 2, AssetKind::Image, path, file}, payload);
  return BusEvent::make("assets.changed", payload);
}

// The size and the bytes are passed on as given, without a check that they agree, so that a test
// can send 63 bytes for a 4x4 texture and watch the cache reject them.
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

// The message holds unsigned numbers, so a negative x of -1 travels as 4294967295. Every byte sent
// is 7, which stands out against the 50 that Rig::make fills its textures with.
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

  // A device that can't be made is no failure here: the reason goes into `unavailable`, and the
  // tests that need a device skip with it. Tests must look at it before they touch `offscreen`,
  // which stays null in that case.
  explicit Rig(bool device) {
    if (device) {
      auto made = render::make_offscreen_slot(16, 16);
      if (made) offscreen = std::move(*made);
      else unavailable = made.error();
    }
    // The bus keeps this object's address for both subscriptions, so a Rig has to stay where it
    // was constructed.
    bus.subscribe(9, "renderer.texture_ready", [](void* d, const BusEvent& e) {
      static_cast<Rig*>(d)->ready.push_back(*decode_texture_ready(e));
    }, this);
    bus.subscribe(9, "renderer.texture_created", [](void* d, const BusEvent& e) {
      static_cast<Rig*>(d)->created.push_back(*decode_texture_created(e));
    }, this);
  }
  // Hands the cache one message and then dispatches the bus, which delivers the replies to the two
  // subscribers above, so `ready` and `created` can be read as soon as this returns. The rig never
  // fills `batcher` itself, yet the destroy test reads it after textures were made, so the cache
  // has to work on the rig's own optional.
  void send(const BusEvent& e) {
    TextureEnv env{bus, offscreen ? &offscreen->slot : nullptr, batcher};
    cache.handle_event(env, e);
    bus.dispatch();
  }
  // Creates a texture with every byte 50 under tag 1 and returns the handle from the newest reply.
  // The reply's `ok` isn't checked, so the caller should ask for a size that the cache accepts.
  // Widening w first keeps the byte count out of 32-bit arithmetic.
  TextureHandle make(uint32_t w, uint32_t h, TextureFilter f = TextureFilter::Linear) {
    send(create_event(1, w, h, std::vector<uint8_t>(size_t{w} * h * 4, 50), f));
    return created.back().texture;
  }
};

// A 2 x 1 PNG of the layout and depth, its samples packed as the file holds them.
std::vector<uint8_t> png2x1(uint8_t color_type, uint8_t depth, std::vector<uint8_t> samples,
                            std::optional<std::vector<uint8_t>> trns = std::nullopt) {
  PngSpec s;
  // The height is left at the spec's default. For a palette image, index 0 is red and index 1 is
  // blue, so the samples {0, 1} give a red and then a blue pixel.
  s.width = 2, s.color_type = color_type, s.bit_depth = depth, s.pixels = std::move(samples), s.trns = std::move(trns);
  if (color_type == SPNG_COLOR_TYPE_INDEXED) s.palette = {{255, 0, 0}, {0, 0, 255}};
  return encode_png(s);
}

// The file with byte `at` replaced and the CRC of the chunk around it made good again.
std::vector<uint8_t> patched(std::vector<uint8_t> file, size_t at, uint8_t value) {
  // The chunk lengths are read after the byte is replaced, and the walk ends only at the chunk
  // that holds `at`. So `at` must lie in the type or data of a chunk in a complete PNG: a changed
  // length would mislead the walk, and a changed CRC byte would be written over again.
  file[at] = value;
  size_t chunk = 8;  // after the signature: length, type, data, CRC
  for (;;) {
    // PNG lengths are big-endian. The first byte is widened to unsigned before its shift, because
    // a byte of 128 or more moved up by 24 bits doesn't fit a signed int.
    uint32_t length = uint32_t{file[chunk]} << 24 | file[chunk + 1] << 16 | file[chunk + 2] << 8 | file[chunk + 3];
    if (at < chunk + 12 + length) {
      // A PNG chunk's CRC covers its type and data but not its length. For the header's depth byte
      // at 24, the chunk starts at 8 with length 13: 24 is below 8 + 12 + 13 = 33, the CRC runs
      // over 17 bytes from offset 12, and it is stored at 29 to 32, highest byte first.
      auto crc = static_cast<uint32_t>(crc32(0, file.data() + chunk + 4, length + 4));
      for (int i = 0; i < 4; ++i) file[chunk + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
      return file;
    }
    chunk += 12 + length;
  }
}

// The file with one byte of the CRC of its first chunk of type `type` flipped.
std::vector<uint8_t> bad_crc(std::vector<uint8_t> file, std::string_view type) {
  // 12 bytes is the smallest chunk, one with no data such as the end chunk, so this bound still
  // lets the last chunk of the file be found.
  for (size_t chunk = 8; chunk + 12 <= file.size();) {
    uint32_t length = uint32_t{file[chunk]} << 24 | file[chunk + 1] << 16 | file[chunk + 2] << 8 | file[chunk + 3];
    if (std::string_view(reinterpret_cast<const char*>(file.data() + chunk + 4), 4) == type) {
      // Flipping one bit of the stored CRC makes it differ from the right one whatever its value
      // was, while the chunk's type and data stay intact.
      file[chunk + 8 + length + 3] ^= 0x01;
      return file;
    }
    chunk += 12 + length;
  }
  // Without this failure a mistyped chunk name would return an intact file, and the test would
  // blame the decoder for accepting it.
  ADD_FAILURE() << "no " << type << " chunk";
  return file;
}

// The file with a text chunk whose CRC is wrong between its image data and its end chunk.
std::vector<uint8_t> damaged_text_after_the_image(std::vector<uint8_t> file) {
  // The length of 4 counts the keyword "a", its zero terminator and the text "bc"; the last four
  // bytes stand in the CRC's place. The lower-case first letter of the type marks the chunk as
  // ancillary, so a decoder may do without it.
  const std::vector<uint8_t> text = {0, 0, 0, 4, 't', 'E', 'X', 't', 'a', '\0', 'b', 'c', 0xDE, 0xAD, 0xBE, 0xEF};
  file.insert(file.end() - 12, text.begin(), text.end());  // the end chunk is the last 12 bytes
  return file;
}

TEST(TextureCache, EveryPngLayoutBecomesRgba8) {
  using Bytes = std::vector<uint8_t>;
  constexpr uint8_t kGrey = SPNG_COLOR_TYPE_GRAYSCALE, kGreyAlpha = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                    kPalette = SPNG_COLOR_TYPE_INDEXED, kRgb = SPNG_COLOR_TYPE_TRUECOLOR,
                    kRgba = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  struct Case {
    const char* name;
    Bytes file;
    // Greys of few bits are spread over the full range: the 2-bit samples 3 and 1 become 255 and
    // 85, and the 4-bit 0xF1 becomes 15 * 17 = 255 and 1 * 17 = 17. A tRNS chunk names the one
    // transparent colour for grey and RGB, but lists an alpha for each entry of a palette.
    Bytes want;  // the record's pixels: 16-bit samples keep their high byte, no gamma is applied
  } cases[] = {
      {"grey_1_bit", png2x1(kGrey, 1, {0b10000000}), {255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey_2_bit", png2x1(kGrey, 2, {0b11010000}), {255, 255, 255, 255, 85, 85, 85, 255}},
      {"grey_4_bit", png2x1(kGrey, 4, {0xF1}), {255, 255, 255, 255, 17, 17, 17, 255}},
      {"grey_8_bit_with_trns", png2x1(kGrey, 8, {10, 20}, Bytes{20}), {10, 10, 10, 255, 20, 20, 20, 0}},
      {"grey_16_bit", png2x1(kGrey, 16, {0x12, 0x34, 0xFF, 0x00}), {0x12, 0x12, 0x12, 255, 255, 255, 255, 255}},
      {"grey_alpha_8_bit", png2x1(kGreyAlpha, 8, {10, 255, 20, 128}), {10, 10, 10, 255, 20, 20, 20, 128}},
      {"grey_alpha_16_bit", png2x1(kGreyAlpha, 16, {0x80, 0, 0x40, 0, 1, 2, 0xFF, 0xFF}), {128, 128, 128, 64, 1, 1, 1, 255}},
      {"palette_1_bit", png2x1(kPalette, 1, {0b01000000}), {255, 0, 0, 255, 0, 0, 255, 255}},
      {"palette_8_bit_with_trns", png2x1(kPalette, 8, {0, 1}, Bytes{255, 0}), {255, 0, 0, 255, 0, 0, 255, 0}},
      {"rgb_8_bit", png2x1(kRgb, 8, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 255}},
      {"rgb_8_bit_with_trns", png2x1(kRgb, 8, {1, 2, 3, 4, 5, 6}, Bytes{4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 0}},
      {"rgb_16_bit", png2x1(kRgb, 16, {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x10, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}),
       {0xFF, 0x80, 0x00, 255, 0x12, 0x56, 0x9A, 255}},
      {"rgba_8_bit", png2x1(kRgba, 8, {1, 2, 3, 4, 5, 6, 7, 8}), {1, 2, 3, 4, 5, 6, 7, 8}},
      {"rgba_16_bit", png2x1(kRgba, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
       {1, 3, 5, 7, 9, 11, 13, 15}},
      // An ancillary chunk whose checksum is wrong is skipped, before the image (the palette keeps its
      // opaque alpha) and after it.
      {"palette_with_a_damaged_trns", bad_crc(png2x1(kPalette, 8, {0, 1}, Bytes{255, 0}), "tRNS"),
       {255, 0, 0, 255, 0, 0, 255, 255}},
      {"rgb_with_a_damaged_text_after_the_image", damaged_text_after_the_image(png2x1(kRgb, 8, {1, 2, 3, 4, 5, 6})),
       {1, 2, 3, 255, 4, 5, 6, 255}},
  };
  // The pass without a device comes first, so all layouts have been decoded and compared once
  // before a missing device can skip the rest.
  for (bool device : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (device ? " on a device" : " without a device"));
      ASSERT_FALSE(c.file.empty()) << "the encoder refused the fixture";
      // Each case gets a new rig, because the checks below expect exactly one reply and the first
      // handle of an empty cache, {0, 1}.
      Rig r(device);
      if (!r.unavailable.empty()) GTEST_SKIP() << r.unavailable;
      log::ScopedCapture capture;
      r.send(loaded_event(c.file, "art/x.png"));
      ASSERT_EQ(r.ready.size(), 1u);
      const TextureReady& a = r.ready[0];
      EXPECT_TRUE(a.ok);
      EXPECT_EQ(a.path, "art/x.png");
      EXPECT_EQ(a.asset, (AssetHandle{3, 1}));
      EXPECT_EQ(a.texture, (TextureHandle{0, 1}));
      EXPECT_EQ(a.width, 2u);
      EXPECT_EQ(a.height, 1u);
      EXPECT_TRUE(capture.contains("[renderer] texture ready: 'art/x.png' 2x1 (asset v1)"));
      const TextureRecord* rec = r.cache.get(a.texture);
      ASSERT_NE(rec, nullptr);
      EXPECT_EQ(rec->pixels, c.want);
      EXPECT_EQ(rec->filter, TextureFilter::Trilinear);
      EXPECT_EQ(rec->gpu.has_value(), device);
      // A 2x1 image has two mip levels, 2x1 and 1x1, and file textures are Trilinear, so the full
      // chain is expected on the device.
      if (device) EXPECT_EQ(rec->gpu->texture->desc.mip_level_count, 2u);
    }
  }
}

TEST(TextureCache, UnreadablePngsSayWhy) {
  std::vector<uint8_t> good = rgba_png(4, 4, {1, 2, 3, 4});
  // 40 bytes hold the signature (8), the whole header chunk (25) and 7 bytes of the chunk that
  // follows, so the header is readable and the file stops partway through the next chunk.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
  PngSpec huge;  // 1 bit a pixel in the file, over 64 MiB once decoded
  huge.width = 8192, huge.height = 8193, huge.color_type = SPNG_COLOR_TYPE_GRAYSCALE, huge.bit_depth = 1;
  // A row of 8192 one-bit pixels packs into 1024 bytes, so the raw samples take about 8 MiB. The
  // image has 8192 * 8193 = 67117056 pixels, one row more than 64 Mi, which puts it just past the
  // limit even at one byte a pixel.
  huge.pixels.assign(size_t{8192 / 8} * 8193, 0);
  constexpr size_t kIhdrDepth = 8 + 8 + 8;  // signature, length and type, width and height
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {"empty", {}, "the file is empty"},
      {"another_format", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "not a PNG file"},
      {"only_the_signature_begun", {0x89, 'P', 'N'}, "truncated PNG: the file ends inside the image"},
      {"cut_inside_the_image", truncated, "truncated PNG: the file ends inside the image"},
      {"a_bad_header_checksum", bad_crc(good, "IHDR"), "damaged PNG: invalid chunk checksum"},
      {"a_bad_image_data_checksum", bad_crc(good, "IDAT"), "damaged PNG: invalid chunk checksum"},
      {"a_bad_end_checksum", bad_crc(good, "IEND"), "damaged PNG: invalid chunk checksum"},
      {"too_large", encode_png(huge), "8192x8193 is too large: more than 64 MiB once decoded"},
      {"a_bit_depth_png_has_not", patched(good, kIhdrDepth, 3), "unsupported PNG: invalid bit depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(false);
    log::ScopedCapture capture;
    r.send(loaded_event(c.file, "art/x.png"));
    ASSERT_EQ(r.ready.size(), 1u);
    const TextureReady& a = r.ready[0];
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.texture, TextureHandle{});
    EXPECT_EQ(a.width, 0u);
    EXPECT_EQ(a.reason, c.reason);
    // The reply and the log line must carry the same reason, so a script and a reader of the log
    // are told the same thing.
    std::string line = fmt::format("[renderer] PNG decode failed: art/x.png ({})", c.reason);
    EXPECT_TRUE(capture.contains(line)) << line;
    EXPECT_EQ(r.cache.live_count(), 0u);
  }
}

TEST(TextureCache, AssetAnswersBesideDecoding) {
  Rig r(false);
  log::ScopedCapture capture;
  std::vector<uint8_t> png = rgba_png(2, 2, {9, 9, 9, 255});
  // The sound uses the same handle {3, 1} as the image loaded further down. Ignoring it must leave
  // nothing behind, or that image would be taken for an asset already known.
  r.send(loaded_event(png, "a.png", {3, 1}, AssetKind::Sound));
  EXPECT_TRUE(r.ready.empty()) << "sounds are not textures";
  r.send(loaded_event({}, "missing.png", {4, 1}, AssetKind::Image, false));
  ASSERT_EQ(r.ready.size(), 1u);
  EXPECT_FALSE(r.ready[0].ok);
  EXPECT_EQ(r.ready[0].path, "missing.png");
  EXPECT_FALSE(capture.contains("PNG decode failed")) << "an unreadable file is the assets plugin's to report";

  r.send(loaded_event(png, "a.png"));
  // The second file is 5x5 on purpose: a reply that still says width 2 shows the answer came from
  // the existing record and not from these bytes.
  r.send(loaded_event(rgba_png(5, 5, {0, 0, 0, 255}), "a.png"));  // the same asset again: no decode
  ASSERT_EQ(r.ready.size(), 3u);
  EXPECT_EQ(r.ready[1].texture, r.ready[2].texture);
  EXPECT_EQ(r.ready[2].width, 2u);
  EXPECT_EQ(r.cache.live_count(), 1u);

  // The reload changes the texture in place: the handle from the first reply now leads to a 3x1
  // record, so scripts keep using the handle they hold.
  r.send(changed_event(rgba_png(3, 1, {1, 1, 1, 255}), "a.png"));
  EXPECT_TRUE(capture.contains("[renderer] texture re-uploaded: 'a.png' 3x1 (asset v2, live reload)"));
  EXPECT_EQ(r.cache.get(r.ready[1].texture)->width, 3u);
  // Half a signature can't be decoded, so the 3x1 pixels of the previous reload have to survive
  // it.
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
  // No bytes is the right count for 0 x 4 pixels, so this request can be rejected only for its
  // zero width.
  r.send(create_event(78, 0, 4, {}));
  EXPECT_FALSE(r.created[1].ok);

  TextureHandle t = r.make(256, 256, TextureFilter::Nearest);
  EXPECT_TRUE(capture.contains("[renderer] texture created from pixels: 256x256 (tag 1, Nearest)"));
  uint64_t serial = r.cache.get(t)->gpu->upload_serial;
  EXPECT_NE(serial, 0u);
  // A whole update may change the size. The handle stays valid while the device texture grows from
  // 256 to 512, and the higher serial tells users of the old upload that it was replaced.
  r.send(update_event(t, 512, 512, std::vector<uint8_t>(512 * 512 * 4, 1)));
  const TextureRecord* rec = r.cache.get(t);
  EXPECT_EQ(rec->width, 512u);
  EXPECT_EQ(rec->gpu->texture->desc.width, 512u);
  EXPECT_GT(rec->gpu->upload_serial, serial);

  // This message is wrong twice, with a byte too few and a handle that was never given out. Only
  // the size may be reported; the next message, with all 16 bytes, gets as far as the handle.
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
    // Added to the w * h * 4 bytes that the region needs: -1 on a 2x2 region sends 15 bytes
    // instead of 16.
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
    // The product is worked out in signed 64 bits and held at zero or above, so that a negative
    // size in a case couldn't turn into a huge allocation.
    size_t bytes = static_cast<size_t>(std::max<int64_t>(int64_t{c.w} * c.h * 4 + c.bytes_delta, 0));
    r.send(region_event(t, c.x, c.y, c.w, c.h, bytes));
    const std::vector<uint8_t>& after = r.cache.get(t)->pixels;
    // One check serves both outcomes: an accepted region must change the pixels, and a rejected
    // one must leave every byte alone.
    EXPECT_EQ(after != before, c.ok);
    if (c.ok) {
      // Looks at the first byte of the region's top left pixel, with 8 as the texture's width. For
      // the region at x 6, y 0 that is byte (0 * 8 + 6) * 4 = 24.
      EXPECT_EQ(after[(size_t{static_cast<uint32_t>(c.y)} * 8 + c.x) * 4], 7);
    } else {
      // The coordinates are expected as signed numbers, so the case at x -1 must be logged as [-1,
      // 0] although the message carried it unsigned.
      std::string line = fmt::format("[renderer] update_texture_region rejected: {}x{} at [{}, {}] with {} bytes on a 8x4 texture",
                                     c.w, c.h, c.x, c.y, bytes);
      EXPECT_TRUE(capture.contains(line)) << line;
    }
  }
  Rig r(false);
  log::ScopedCapture capture;
  // Here the handle is checked before the bounds, the other way round from whole updates, since a
  // region can be judged only against the size of a live texture. The bad position and byte count
  // must therefore go unmentioned.
  r.send(region_event({9, 1}, -5, 0, 0, 0, 3));
  EXPECT_TRUE(capture.contains("[renderer] update_texture_region for a stale handle (9,1)"));
  EXPECT_FALSE(capture.contains("rejected"));
}

TEST(TextureCache, RegionWritesKeepSingleLevelSerialsOnly) {
  Rig r(true);
  if (!r.unavailable.empty()) GTEST_SKIP() << r.unavailable;
  // Same size and same writes, with only the filter differing. The Trilinear texture has three
  // levels (4x4, 2x2, 1x1), and a region write has to give it a new serial, while the Linear one
  // keeps the serial it had.
  TextureHandle plain = r.make(4, 4, TextureFilter::Linear), mipped = r.make(4, 4, TextureFilter::Trilinear);
  uint64_t plain_serial = r.cache.get(plain)->gpu->upload_serial, mipped_serial = r.cache.get(mipped)->gpu->upload_serial;
  r.send(region_event(plain, 1, 1, 2, 2, 16));
  r.send(region_event(mipped, 1, 1, 2, 2, 16));
  EXPECT_EQ(r.cache.get(plain)->gpu->upload_serial, plain_serial);
  EXPECT_NE(r.cache.get(mipped)->gpu->upload_serial, mipped_serial);
  EXPECT_EQ(r.cache.get(mipped)->gpu->texture->desc.mip_level_count, 3u);
}

TEST(TextureCache, WhatTheDeviceCannotHoldIsAFailure) {
  Rig r(true);
  if (!r.unavailable.empty()) GTEST_SKIP() << r.unavailable;
  // The limit is read from the device, so the test fits any GPU. One pixel over it at a height of
  // 2 keeps the data small, and the width alone is what gets refused.
  uint32_t limit = r.offscreen->state->device->device()->limits().max_texture_dimension_2d;
  std::string reason = fmt::format("{}x2 is larger than this GPU's {}", limit + 1, limit);
  log::ScopedCapture capture;
  r.send(loaded_event(rgba_png(limit + 1, 2, {255, 0, 0, 255}), "wide.png"));
  ASSERT_EQ(r.ready.size(), 1u);
  EXPECT_FALSE(r.ready[0].ok);
  EXPECT_EQ(r.ready[0].texture, TextureHandle{});
  EXPECT_EQ(r.ready[0].reason, reason);
  EXPECT_TRUE(capture.contains("[renderer] texture refused: 'wide.png' " + reason));
  EXPECT_EQ(r.cache.live_count(), 0u);

  r.send(create_event(5, limit + 1, 2, std::vector<uint8_t>(size_t{limit + 1} * 2 * 4, 9)));
  ASSERT_EQ(r.created.size(), 1u);
  EXPECT_FALSE(r.created[0].ok);
  EXPECT_EQ(r.created[0].tag, 5u);
  EXPECT_TRUE(capture.contains("[renderer] create_texture refused: " + reason + " (tag 5)"));
  EXPECT_EQ(r.cache.live_count(), 0u);

  // A texture that fits keeps its pixels when a live reload or an update would not fit.
  r.send(loaded_event(rgba_png(2, 2, {0, 255, 0, 255}), "small.png", {4, 1}));
  TextureHandle small = r.ready.back().texture;
  ASSERT_TRUE(r.ready.back().ok);
  r.send(changed_event(rgba_png(limit + 1, 2, {255, 0, 0, 255}), "small.png", {4, 1}));
  EXPECT_TRUE(capture.contains("[renderer] PNG re-decode failed, keeping old texture: small.png (" + reason + ")"));
  r.send(update_event(small, limit + 1, 2, std::vector<uint8_t>(size_t{limit + 1} * 2 * 4, 9)));
  EXPECT_TRUE(capture.contains(
      fmt::format("[renderer] update_texture refused, keeping the old pixels: {} handle ({},{})", reason, small.index,
                  small.generation)));
  const TextureRecord* rec = r.cache.get(small);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->width, 2u);
  EXPECT_TRUE(rec->gpu);
  // The refusals must come from the cache's own check. A GL error in the log would mean that an
  // oversized texture had reached the driver.
  for (const std::string& m : capture.messages()) EXPECT_EQ(m.find("[gpu] GL: "), std::string::npos) << m;
}

TEST(TextureCache, DestroyFreesTexturesMadeFromPixelsOnly) {
  Rig r(true);
  if (!r.unavailable.empty()) GTEST_SKIP() << r.unavailable;
  TextureHandle made = r.make(4, 4), kept = r.make(2, 2);
  r.send(loaded_event(rgba_png(2, 2, {9, 9, 9, 255}), "a.png"));
  TextureHandle file = r.ready.back().texture;
  gpu::Device& device = *r.offscreen->state->device->device();
  // The batcher exists by now because device textures were made through send; reading it on a rig
  // that had made none would not be valid.
  Materials& materials = *r.batcher->materials;
  // Caches a material group for each of the two textures, so that destroying one can be seen to
  // drop its own group and leave the other.
  materials.ensure(device, render::MaterialDesc::with_albedo(made), r.cache);
  materials.ensure(device, render::MaterialDesc::with_albedo(kept), r.cache);
  ASSERT_EQ(materials.cached(), 2u);
  auto destroy = [&](TextureHandle t) {
    std::vector<uint8_t> payload;
    encode_destroy_texture(DestroyTexture{t}, payload);
    r.send(BusEvent::make("renderer.destroy_texture", payload));
  };
  log::ScopedCapture capture;
  destroy(made);
  EXPECT_FALSE(r.cache.contains(made));
  EXPECT_EQ(materials.cached(), 1u) << "the material group sampling it goes with it";
  EXPECT_TRUE(materials.get(render::MaterialDesc::with_albedo(kept), r.cache));
  // The handle's slot is empty now, so a second destroy must be logged as stale and change
  // nothing.
  destroy(made);
  EXPECT_TRUE(capture.contains(fmt::format("[renderer] destroy_texture for a stale handle ({},{})", made.index, made.generation)));
  destroy(file);
  EXPECT_TRUE(r.cache.contains(file)) << "a file's texture stays for its asset";
  EXPECT_TRUE(capture.contains(fmt::format("[renderer] destroy_texture for a file's texture ({},{}) ignored", file.index,
                                           file.generation)));
  // What is left is `kept` and the file's texture.
  EXPECT_EQ(r.cache.live_count(), 2u);
  // The slot is used again with its generation raised by one, so the old handle `made` can't reach
  // the new texture by its index.
  TextureHandle next = r.make(1, 1);
  EXPECT_EQ(next, (TextureHandle{made.index, made.generation + 1})) << "the freed slot, under its next generation";
}

}  // namespace
}  // namespace quarlo::renderer
