#include "quarlo/core/payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarlo/core/asset_codec.h"
#include "quarlo/core/events.h"

namespace quarlo {
namespace {

using Bytes = std::vector<uint8_t>;

BusEvent message(const Bytes& payload) { return BusEvent::make("assets.any", payload); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(PayloadReader, ShortTakeAnswersNoneAndKeepsThePosition) {
  Bytes b = {7, 1, 0, 0};
  PayloadReader r(b);
  EXPECT_FALSE(r.take(5));
  EXPECT_EQ(r.u8(), 7);
  EXPECT_FALSE(r.u32());  // three bytes left
  EXPECT_EQ(r.position(), 1u);
  EXPECT_EQ(r.take(3)->size(), 3u);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(PayloadReader, StringRejectsBadUtf8AndLengthsPastTheEnd) {
  struct Case {
    const char* name;
    Bytes payload;
    bool ok;
  } cases[] = {
      {"valid", {2, 0, 0, 0, 'h', 'i'}, true},
      {"empty", {0, 0, 0, 0}, true},
      {"length past the end", {3, 0, 0, 0, 'h', 'i'}, false},
      {"lone continuation byte", {1, 0, 0, 0, 0x80}, false},
      {"overlong slash", {2, 0, 0, 0, 0xC0, 0xAF}, false},
      {"surrogate", {3, 0, 0, 0, 0xED, 0xA0, 0x80}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayloadReader r(c.payload);
    EXPECT_EQ(r.string().has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.position(), 0u);
    }
  }
}

TEST(PayloadWriter, WritesLittleEndianFieldsBackToBack) {
  Bytes out;
  PayloadWriter w(out);
  w.u8(0xAB);
  w.u32(0x01020304);
  w.u64(0x1122334455667788ull);
  w.string("ok");
  w.handle(AssetHandle{5, 6});
  EXPECT_EQ(out, (Bytes{0xAB, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 2, 0, 0, 0, 'o', 'k',
                        5, 0, 0, 0, 6, 0, 0, 0}));
}

TEST(AssetCodec, LoadRequestExactBytesAndRoundTrip) {
  Bytes out;
  encode_load_request(LoadRequest{AssetKind::Image, true, "sprites.png"}, out);
  EXPECT_EQ(out, cat({{0x00, 0x10, 0x00, 0x00, 0x01, 0x0B, 0, 0, 0}, text_bytes("sprites.png")}));
  BusEvent request = message(out);  // the decoded path views its payload
  auto back = decode_load_request(request);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, AssetKind::Image);
  EXPECT_TRUE(back->watch);
  EXPECT_EQ(back->path, "sprites.png");
  out.pop_back();  // one byte short of the path
  EXPECT_FALSE(decode_load_request(message(out)));
}

TEST(AssetCodec, AssetLoadedRoundTripEmptyFieldsAndFlags) {
  Bytes file = {1, 2, 3};
  Bytes out;
  encode_asset_loaded(AssetLoaded{true, {4, 9}, 2, AssetKind::Sound, "a.wav", file}, out);
  EXPECT_EQ(out.size(), 25u + 5 + 3);
  BusEvent loaded = message(out);  // the decoded path and bytes view its payload
  auto back = decode_asset_loaded(loaded);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->has_handle);
  EXPECT_EQ(back->handle, (AssetHandle{4, 9}));
  EXPECT_EQ(back->version, 2u);
  EXPECT_EQ(back->kind, AssetKind::Sound);
  EXPECT_EQ(back->path, "a.wav");
  EXPECT_EQ(Bytes(back->bytes.begin(), back->bytes.end()), file);

  Bytes empty;
  encode_asset_loaded(AssetLoaded{}, empty);
  ASSERT_EQ(empty.size(), 25u);
  empty[0] = 2;  // any non-zero byte is true
  BusEvent empty_message = message(empty);
  auto e = decode_asset_loaded(empty_message);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->has_handle);
  EXPECT_TRUE(e->path.empty());
  EXPECT_TRUE(e->bytes.empty());
}

TEST(AssetCodec, MalformedPayloadsDecodeToNoneAndExtraBytesAreIgnored) {
  Bytes loaded;
  encode_asset_loaded(AssetLoaded{true, {1, 1}, 1, AssetKind::Image, "ab", {}}, loaded);
  Bytes bad_path = loaded;
  bad_path[21] = 0xFF;  // first path byte
  EXPECT_FALSE(decode_asset_loaded(message(bad_path)));
  Bytes cut = loaded;
  cut.pop_back();
  EXPECT_FALSE(decode_asset_loaded(message(cut)));
  Bytes longer = loaded;
  longer.push_back(0xEE);
  EXPECT_TRUE(decode_asset_loaded(message(longer)));

  Bytes changed;
  encode_asset_changed(AssetChanged{{3, 1}, 4, AssetKind::Image, "p", Bytes{9}}, changed);
  EXPECT_EQ(changed.size(), 24u + 1 + 1);
  changed.push_back(0);
  BusEvent changed_message = message(changed);
  auto c = decode_asset_changed(changed_message);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->handle, (AssetHandle{3, 1}));
  EXPECT_EQ(c->version, 4u);
  EXPECT_EQ(c->bytes[0], 9);
  changed.resize(10);
  EXPECT_FALSE(decode_asset_changed(message(changed)));
}

}  // namespace
}  // namespace quarlo
