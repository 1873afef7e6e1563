// cut_level.h: how far the longest of several lengths are cut so that together they give up a length.
#pragma once

#include <algorithm>

namespace quarlo::ui {

// The level that lengths, each with a least it keeps, are cut down to so that they give up `deficit`:
// each keeps min(length, max(level, least)), so the longest give up first and one shorter than the
// level gives up nothing. Where all of them at their leasts still give up too little, the level is 0.
// `for_each(f)` calls f(length, least) for every length, in any order, least <= length. Between two
// neighbouring lengths or leasts the amount given up falls linearly with the level, so the level is
// exact; the items are walked once per item, so this suits the few items of one row.
template <class ForEach>
float cut_level(const ForEach& for_each, float deficit) {
  auto given_up = [&](float level) {
    float sum = 0;
    for_each([&](float length, float least) { sum += length - std::max(least, std::min(length, level)); });
    return sum;
  };
  if (!(given_up(0) > deficit)) return 0;
  float lo = 0, hi = 0;  // neighbouring breakpoints: at lo enough is given up, at hi too little
  for_each([&](float length, float) { hi = std::max(hi, length); });
  for_each([&](float length, float least) {
    for (const float v : {length, least}) {
      if (given_up(v) >= deficit) {
        lo = std::max(lo, v);
      } else {
        hi = std::min(hi, v);
      }
    }
  });
  float cut = 0;  // lengths cut between lo and hi: each gives up one unit more for every unit the level falls
  for_each([&](float length, float least) { cut += least <= lo && length >= hi ? 1.0f : 0.0f; });
  return cut > 0 ? lo + (given_up(lo) - deficit) / cut : lo;
}

}  // namespace quarlo::ui
