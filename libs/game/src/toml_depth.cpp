// toml_depth.cpp: the nesting scan.
//
// The scan keeps one number, the depth of the place it is at: a table header sets the base for the
// key-value lines below it; each part of a dotted key adds one; an inline table or an array opens one
// more, and its closing bracket goes back to the depth it was opened at. Inside an inline table a
// comma starts the next key at the table's depth; inside an array it starts the next value.
#include "quarlo/game/toml_depth.h"

#include <vector>

namespace quarlo {
namespace {

// The index just past the string that starts at `i` (a basic or literal string, single or
// multi-line); the end of the text when it is not closed.
size_t skip_string(std::string_view text, size_t i) {
  const char quote = text[i];
  const bool basic = quote == '"';
  const std::string_view triple = basic ? std::string_view("\"\"\"") : std::string_view("'''");
  if (text.substr(i, 3) == triple) {
    for (i += 3; i < text.size(); ++i) {
      if (basic && text[i] == '\\') ++i;
      else if (text.substr(i, 3) == triple) return i + 3;
    }
    return text.size();
  }
  for (++i; i < text.size() && text[i] != '\n'; ++i) {
    if (basic && text[i] == '\\') ++i;
    else if (text[i] == quote) return i + 1;
  }
  return i;
}

size_t skip_comment(std::string_view text, size_t i) {
  size_t end = text.find('\n', i);
  return end == std::string_view::npos ? text.size() : end;
}

struct Open {
  char bracket;  // '{' or '['
  size_t depth;  // the depth inside it
};

}  // namespace

bool toml_nests_within(std::string_view text, size_t limit) {
  size_t header = 0;       // depth of the last table header
  size_t depth = 0;        // depth of the current key or value
  bool in_key = false;     // reading a key (before its '=')
  bool line_start = true;  // at the start of a statement of the top level
  std::vector<Open> open;  // inline tables and arrays of the current value
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      if (line_start) {
        line_start = false;
        in_key = true;
        depth = header + 1;
        if (depth > limit) return false;
      }
      i = skip_string(text, i);
      continue;
    }
    if (c == '#') {
      i = skip_comment(text, i);
      continue;
    }
    if (line_start) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      line_start = false;
      if (c == '[') {  // a table header: [a.b] or [[a.b]]
        header = 1;
        for (++i; i < text.size() && text[i] != ']' && text[i] != '\n';) {
          if (text[i] == '"' || text[i] == '\'') {
            i = skip_string(text, i);
            continue;
          }
          if (text[i] == '.' && ++header > limit) return false;
          ++i;
        }
        if (header > limit) return false;
        continue;
      }
      in_key = true;
      depth = header + 1;
      if (depth > limit) return false;
    }
    ++i;
    if (in_key) {
      if (c == '.' && ++depth > limit) return false;
      if (c == '=') in_key = false;
      if (c == '\n' && open.empty()) line_start = true;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        open.push_back(Open{c, depth + 1});
        if (depth + 1 > limit) return false;
        depth += 1;
        in_key = c == '{';
        break;
      case '}':
      case ']':
        if (!open.empty()) open.pop_back();
        depth = open.empty() ? header : open.back().depth;
        break;
      case ',':
        if (!open.empty()) {
          depth = open.back().depth;
          in_key = open.back().bracket == '{';
        }
        break;
      case '\n':
        if (open.empty()) line_start = true;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace quarlo
