// toml_depth.h: a scan of TOML text for how deep its keys and tables nest, run before any parse.
#pragma once

#include <cstddef>
#include <string_view>

namespace quarlo {

// Project files nest tables at most this deep; the parser and every conversion after it recurse per
// level, so deeper text is refused before it reaches them.
inline constexpr size_t kMaxTomlDepth = 64;

// False when the text's dotted keys, table headers, inline tables and arrays nest deeper than
// `limit` levels. A lexical scan in one pass (strings and comments skipped), no parse: text it
// passes may still be invalid TOML, which the parser then reports.
bool toml_nests_within(std::string_view text, size_t limit = kMaxTomlDepth);

}  // namespace quarlo
