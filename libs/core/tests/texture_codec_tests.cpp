#include "quarlo/core/texture_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "quarlo/core/events.h"

namespace quarlo {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kTwoPixels = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(TextureCodec, CreateTextureExactBytesWithAndWithoutLinearByte) {
  Bytes out;
  encode_create_texture(0x0102030405060708ull, 2, 1, kTwoPixels, TextureFilter::Linear, false, out);
  Bytes want = {8, 7, 6, 5, 4, 3, 2, 1, 2, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1};
  EXPECT_EQ(out, want);  // 29 bytes
  Bytes linear;
  encode_create_texture(0x0102030405060708ull, 2, 1, kTwoPixels, TextureFilter::Trilinear, true, linear);
  ASSERT_EQ(linear.size(), 30u);
  EXPECT_EQ(linear[28], 2);
  EXPECT_EQ(linear[29], 1);
}

TEST(TextureCodec, CreateTextureDecodingOfFilterAndLinearBytes) {
  struct Case {
    const char* name;
    Bytes tail;  // bytes after the pixels
    bool decodes;
    TextureFilter filter;
    bool linear;
  } cases[] = {
      {"no filter byte", {}, false, TextureFilter::Linear, false},
      {"nearest", {0}, true, TextureFilter::Nearest, false},
      {"linear", {1}, true, TextureFilter::Linear, false},
      {"trilinear, linear data", {2, 1}, true, TextureFilter::Trilinear, true},
      {"unknown filter byte reads linear", {7}, true, TextureFilter::Linear, false},
      {"linear byte 2 is not linear data", {1, 2}, true, TextureFilter::Linear, false},
      {"further bytes ignored", {0, 1, 9, 9}, true, TextureFilter::Nearest, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes p = {42, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0};
    p.insert(p.end(), kTwoPixels.begin(), kTwoPixels.end());
    p.insert(p.end(), c.tail.begin(), c.tail.end());
    BusEvent event = BusEvent::make("renderer.create_texture", p);  // the decoded pixels view its payload
    auto d = decode_create_texture(event);
    ASSERT_EQ(d.has_value(), c.decodes);
    if (!d) continue;
    EXPECT_EQ(d->tag, 42u);
    EXPECT_EQ(d->width, 2u);
    EXPECT_EQ(d->height, 1u);
    EXPECT_EQ(Bytes(d->pixels.begin(), d->pixels.end()), kTwoPixels);
    EXPECT_EQ(d->filter, c.filter);
    EXPECT_EQ(d->linear, c.linear);
    EXPECT_EQ(d->filtered, c.filter != TextureFilter::Nearest);
  }
}

TEST(TextureCodec, PublishersQueueTheEncodedPayloadUnderTheirKind) {
  Bus bus;
  publish_create_texture(bus, 7, 2, 1, kTwoPixels, TextureFilter::Nearest, true);
  publish_create_texture_smooth(bus, 8, 2, 1, kTwoPixels, true);
  publish_update_texture(bus, UpdateTexture{{3, 4}, 2, 1, kTwoPixels});
  publish_update_texture_region(bus, UpdateTextureRegion{{3, 4}, 5, 6, 2, 1, kTwoPixels});
  std::vector<BusEvent> q(bus.pending().begin(), bus.pending().end());
  ASSERT_EQ(q.size(), 4u);
  Bytes direct;
  encode_create_texture(7, 2, 1, kTwoPixels, TextureFilter::Nearest, true, direct);
  EXPECT_EQ(Bytes(q[0].payload().begin(), q[0].payload().end()), direct);
  auto smooth = decode_create_texture(q[1]);
  ASSERT_TRUE(smooth);
  EXPECT_EQ(smooth->filter, TextureFilter::Linear);
  EXPECT_FALSE(smooth->linear);
  auto up = decode_update_texture(q[2]);
  ASSERT_TRUE(up);
  EXPECT_EQ(q[2].payload().size(), 20u + 8);
  EXPECT_EQ(up->texture, (TextureHandle{3, 4}));
  EXPECT_EQ(up->width, 2u);
  EXPECT_EQ(up->pixels.size(), 8u);
  auto region = decode_update_texture_region(q[3]);
  ASSERT_TRUE(region);
  EXPECT_EQ(q[3].payload().size(), 28u + 8);
  EXPECT_EQ(region->x, 5u);
  EXPECT_EQ(region->y, 6u);
  EXPECT_EQ(region->height, 1u);
  Bytes cut(q[3].payload().begin(), q[3].payload().end() - 1);
  EXPECT_FALSE(decode_update_texture_region(BusEvent::make("renderer.update_texture_region", cut)));
}

TEST(TextureCodec, TextureCreatedRefusedAnswerAndKindCheck) {
  Bytes out;
  encode_texture_created(TextureCreated{false, 0x99, {}, 0, 0}, out);
  Bytes want(25, 0);
  want[1] = 0x99;
  EXPECT_EQ(out, want);
  EXPECT_FALSE(decode_texture_created(BusEvent::make("renderer.texture_ready", out)));
  out[0] = 3;
  auto d = decode_texture_created(BusEvent::make("renderer.texture_created", out));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->ok);
  EXPECT_EQ(d->tag, 0x99u);
  out.pop_back();
  EXPECT_FALSE(decode_texture_created(BusEvent::make("renderer.texture_created", out)));
}

TEST(TextureCodec, TextureReadyLayoutAndLossyPath) {
  Bus bus;
  publish_texture_ready(bus, TextureReady{true, {1, 2}, {3, 4}, "a.png", 16, 8});
  BusEvent e = *bus.pending().begin();
  Bytes want = {1, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0,
                'a', '.', 'p', 'n', 'g', 16, 0, 0, 0, 8, 0, 0, 0};
  EXPECT_EQ(Bytes(e.payload().begin(), e.payload().end()), want);  // 29 + 5 bytes
  auto d = decode_texture_ready(e);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->texture, (TextureHandle{1, 2}));
  EXPECT_EQ(d->asset, (AssetHandle{3, 4}));
  EXPECT_EQ(d->path, "a.png");
  EXPECT_EQ(d->width, 16u);
  EXPECT_EQ(d->height, 8u);

  Bytes bad = want;
  bad[21] = 0xFF;  // 'a' becomes an invalid byte
  auto lossy = decode_texture_ready(BusEvent::make("renderer.texture_ready", bad));
  ASSERT_TRUE(lossy);
  EXPECT_EQ(lossy->path, "\xEF\xBF\xBD.png");
  bad.resize(bad.size() - 4);  // no height
  EXPECT_FALSE(decode_texture_ready(BusEvent::make("renderer.texture_ready", bad)));
}

TEST(TextureCodec, DestroyTextureLayout) {
  Bytes out;
  encode_destroy_texture(DestroyTexture{{5, 2}}, out);
  EXPECT_EQ(out, (Bytes{5, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(decode_destroy_texture(BusEvent::make("renderer.destroy_texture", out))->texture, (TextureHandle{5, 2}));
  EXPECT_FALSE(decode_destroy_texture(BusEvent::make("renderer.destroy_mesh", out)));
  out.pop_back();
  EXPECT_FALSE(decode_destroy_texture(BusEvent::make("renderer.destroy_texture", out)));
}

TEST(TextureCodec, AFailureCarriesItsReasonAfterTheFixedFields) {
  Bytes ok, failed;
  encode_texture_ready(TextureReady{true, {1, 2}, {3, 4}, "a.png", 16, 8, "ignored when ok"}, ok);
  EXPECT_EQ(ok.size(), 29u + 5) << "a ready texture has no reason";
  encode_texture_ready(TextureReady{false, {}, {3, 4}, "a.png", 0, 0, "not a PNG file"}, failed);
  ASSERT_EQ(failed.size(), 29u + 5 + 4 + 14);
  EXPECT_EQ(Bytes(failed.begin() + 34, failed.begin() + 38), (Bytes{14, 0, 0, 0}));
  auto d = decode_texture_ready(BusEvent::make("renderer.texture_ready", failed));
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->ok);
  EXPECT_EQ(d->path, "a.png");
  EXPECT_EQ(d->reason, "not a PNG file");
  failed.resize(34);  // a failure without a reason: the file was never read
  EXPECT_EQ(decode_texture_ready(BusEvent::make("renderer.texture_ready", failed))->reason, "");
}

}  // namespace
}  // namespace quarlo
