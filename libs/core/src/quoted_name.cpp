// quoted_name.cpp: one escaping rule for every quoted name in messages. Printing is decided by the
// Unicode category: controls, formats, separators other than the space, private use, surrogates and
// unassigned code points are escaped, and so is a combining mark at the start, where it has no base.
#include "quarlo/core/quoted_name.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>

namespace quarlo {

namespace {

bool shown_escaped(utf8proc_int32_t c, bool first) {
  if (!utf8proc_codepoint_valid(c)) return true;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    case UTF8PROC_CATEGORY_ZS: return c != ' ';
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME: return first;
    default: return false;
  }
}

// `quote` 0: no quote, and a backslash stands for itself.
void append_escaped(std::string& out, utf8proc_int32_t c, char quote, bool first) {
  if (quote != 0 && (c == quote || c == '\\')) {
    out += '\\';
    out += static_cast<char>(c);
    return;
  }
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  if (shown_escaped(c, first)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    return;
  }
  utf8proc_uint8_t buf[4];
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(utf8proc_encode_char(c, buf)));
}

void append_text(std::string& out, std::string_view text, char quote) {
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    if (n <= 0) {
      n = 1;
      c = 0xFFFD;
    }
    append_escaped(out, c, quote, at == 0);
    at += static_cast<size_t>(n);
  }
}

}  // namespace

std::string quoted_name(std::string_view text) {
  std::string out = "\"";
  append_text(out, text, '"');
  out += '"';
  return out;
}

std::string printable_text(std::string_view text) {
  bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size());
  append_text(out, text, 0);
  return out;
}

std::string quoted_char(char32_t c) {
  std::string out = "'";
  append_escaped(out, static_cast<utf8proc_int32_t>(c), '\'', true);
  out += '\'';
  return out;
}

}  // namespace quarlo
