// problem.h: one authoring problem the map check found: an error (the map cannot be built) or a
// warning, with its sector, edge and plan point.
#pragma once

#include <optional>
#include <string>

#include "quarlo/sector/geom.h"

namespace quarlo::sector {

enum class Severity : uint8_t { Error, Warning };

const char* severity_word(Severity severity);  // "error" or "warning"

struct Problem {
  std::optional<size_t> sector;  // 0-based; none when the problem has none
  std::optional<size_t> edge;    // 0-based, numbered across the rings; none when it has none
  std::string message;           // 1-based names and numbers
  double x = 0;
  double y = 0;
  Severity severity = Severity::Error;

  static Problem error(std::optional<size_t> sector, std::optional<size_t> edge, PlanVec at, std::string message);
  static Problem warning(std::optional<size_t> sector, PlanVec at, std::string message);  // never an edge
  bool is_error() const { return severity == Severity::Error; }
  // "{severity} at ({x}, {y}): {message}"
  std::string text() const;
};

}  // namespace quarlo::sector
