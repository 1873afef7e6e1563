// name_hints.cpp: edit distances and the hint built from them. Distances are computed only once a
// name was not found, so the lists they scan may be long.
#include "name_hints.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "quarlo/core/utf8.h"

namespace quarlo::script {
namespace {

// The characters of a text as byte slices; an ill-formed byte is a character of its own.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < text.size();) {
    auto rest = std::span(reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at);
    size_t n = std::max<size_t>(1, utf8::sequence_length(rest));
    out.push_back(text.substr(at, n));
    at += n;
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::string_view> x = characters(a), y = characters(b);
  std::vector<size_t> row(y.size() + 1), next(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t substitute = row[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, substitute});
    }
    std::swap(row, next);
  }
  return row[y.size()];
}

size_t hint_reach(std::string_view known) { return std::max<size_t>(2, known.size() / 3); }

std::vector<std::string_view> nearest_names(std::string_view name, std::span<const std::string_view> known,
                                            size_t limit) {
  std::vector<std::string_view> best;
  if (name.empty()) return best;  // every short name would be as near as any other
  std::optional<size_t> best_distance;
  std::string folded = ascii_lower(name);  // "Enter" is one slip from "enter", not from "inter"
  for (std::string_view k : known) {
    size_t d = edit_distance(folded, ascii_lower(k));
    if (d > hint_reach(k) || (best_distance && d > *best_distance)) continue;
    if (!best_distance || d < *best_distance) best.clear(), best_distance = d;
    if (best.size() < limit && std::find(best.begin(), best.end(), k) == best.end()) best.push_back(k);
  }
  return best;
}

std::string did_you_mean(std::span<const std::string_view> names) {
  if (names.empty()) return "";
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += fmt::format("\"{}\"", names[i]);
  }
  return fmt::format(" (did you mean {}?)", list);
}

}  // namespace quarlo::script
