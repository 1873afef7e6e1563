#include "quarlo/anim/uri_path.h"

#include <gtest/gtest.h>

namespace quarlo::anim {
namespace {

TEST(UriFilePath, EscapesBecomeTheirBytesAndSeparatorsOrZerosAreRefused) {
  const struct {
    const char* name;
    const char* uri;
    std::string want;  // the path, or the error text
    bool ok;
  } cases[] = {
      {"a space as exporters write it", "my%20mesh.bin", "my mesh.bin", true},
      {"nothing to decode", "parts/body.bin", "parts/body.bin", true},
      {"both cases of hex digits", "%c3%A9t%C3%a9.bin", "\xC3\xA9t\xC3\xA9.bin", true},
      {"dots stay a path to confine", "%2E%2E/secret.bin", "../secret.bin", true},
      {"a percent that starts no escape", "100%.bin", "100%.bin", true},
      {"an escape cut at the end", "a%2", "a%2", true},
      {"an escape that is not hex", "a%zz.bin", "a%zz.bin", true},
      {"an encoded separator", "..%2Fsecret.bin", "%2F decodes to '/', which a file name cannot hold", false},
      {"an encoded zero byte", "mesh.bin%00.png", "%00 decodes to a zero byte, which a file name cannot hold", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> r = uri_file_path(c.uri);
    ASSERT_EQ(r.ok(), c.ok) << (r ? *r : r.error());
    EXPECT_EQ(r ? *r : r.error(), c.want);
  }
}

}  // namespace
}  // namespace quarlo::anim
