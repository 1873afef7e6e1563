#include "quarlo/anim/data_uri.h"

#include <gtest/gtest.h>

namespace quarlo::anim {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(DataUri, Decodes) {
  struct Case {
    const char* name;
    std::string uri;
    Bytes want;
  } cases[] = {
      {"bare_base64_header", ";base64,YWJj", {0x61, 0x62, 0x63}},
      {"media_type", "application/octet-stream;base64,YWJj", {0x61, 0x62, 0x63}},
      {"trailing_padding", ";base64,YWJj=", {0x61, 0x62, 0x63}},
      {"line_breaks_and_spaces", ";base64,Y W\r\nJ\tj\f", {0x61, 0x62, 0x63}},
      {"url_safe", ";base64,-_-_", {0xFB, 0xFF, 0xBF}},
      {"standard", ";base64,+/+/", {0xFB, 0xFF, 0xBF}},
      {"mixed_alphabets", ";base64,-/+_", {0xFB, 0xFF, 0xBF}},
      {"five_characters", ";base64,YWJjZ", {0x61, 0x62, 0x63}},
      {"one_character", ";base64,Y", {}},
      {"padding_inside_continues", ";base64,YW=Jj", {0x61, 0x62, 0x63}},
      {"no_percent_decoding_of_header", "a%20b;base64,YQ", {0x61}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_data_uri(c.uri);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.want);
  }
}

TEST(DataUri, Refuses) {
  struct Case {
    const char* name;
    std::string uri;
    std::string want;
  } cases[] = {
      {"no_comma", "application/octet-stream;base64", "a data URI without a comma"},
      {"not_base64", "application/octet-stream,YWJj", "a data URI that is not base64 (application/octet-stream)"},
      {"empty_header", ",YWJj", "a data URI that is not base64 ()"},
      {"case_matters", "text/plain;BASE64,YWJj", "a data URI that is not base64 (text/plain;BASE64)"},
      {"percent_sign", ";base64,YW%4A", "a base64 data URI with '%'"},
      {"latin1_byte", ";base64,YW\xc3", "a base64 data URI with '\xc3\x83'"},
      {"vertical_tab", ";base64,YW\x0bJj", "a base64 data URI with '\\u{b}'"},
      {"zero_byte", std::string(";base64,Y\0", 10), "a base64 data URI with '\\0'"},
      {"quote", ";base64,'", "a base64 data URI with '\\''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_data_uri(c.uri);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.want);
  }
}

}  // namespace
}  // namespace quarlo::anim
