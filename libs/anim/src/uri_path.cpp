// uri_path.cpp: percent-decoding of relative URIs, byte by byte (RFC 3986 section 2.1).
#include "quarlo/anim/uri_path.h"

#include <optional>

#include <fmt/format.h>

namespace quarlo::anim {
namespace {

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

Result<std::string> uri_file_path(std::string_view uri) {
  std::string out;
  out.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); ++i) {
    std::optional<int> hi, lo;
    if (uri[i] == '%' && i + 2 < uri.size() && (hi = hex_value(uri[i + 1])) && (lo = hex_value(uri[i + 2]))) {
      const char byte = static_cast<char>(*hi * 16 + *lo);
      if (byte == '/' || byte == '\0')
        return err(fmt::format("{} decodes to {}, which a file name cannot hold", uri.substr(i, 3),
                               byte == '/' ? "'/'" : "a zero byte"));
      out.push_back(byte);
      i += 2;
    } else {
      out.push_back(uri[i]);
    }
  }
  return out;
}

}  // namespace quarlo::anim
