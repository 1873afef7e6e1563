// alphabetic.cpp: the Alphabetic property as sorted, disjoint code point ranges, generated at build
// time from the Unicode data's DerivedCoreProperties.txt (the character library has no such property:
// its categories miss the vowel signs and other marks that the property counts as part of a word).
#include "alphabetic.h"

#include <algorithm>
#include <iterator>

namespace quarlo::player {
namespace {

struct CodeRange {
  char32_t first, last;  // inclusive
};

constexpr CodeRange alphabetic_ranges[] = {
#include "alphabetic_ranges.inc"
};

}  // namespace

bool is_alphabetic(char32_t c) {
  // The first range that ends at or after c holds it when it also starts at or before it.
  const CodeRange* end = std::end(alphabetic_ranges);
  const CodeRange* r = std::lower_bound(std::begin(alphabetic_ranges), end, c,
                                        [](const CodeRange& range, char32_t x) { return range.last < x; });
  return r != end && r->first <= c;
}

}  // namespace quarlo::player
