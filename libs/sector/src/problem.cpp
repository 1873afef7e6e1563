#include "quarlo/sector/problem.h"

#include <fmt/format.h>

#include "quarlo/core/number_text.h"

namespace quarlo::sector {

const char* severity_word(Severity severity) { return severity == Severity::Error ? "error" : "warning"; }

Problem Problem::error(std::optional<size_t> sector, std::optional<size_t> edge, PlanVec at, std::string message) {
  return Problem{sector, edge, std::move(message), at.x, at.y, Severity::Error};
}

Problem Problem::warning(std::optional<size_t> sector, PlanVec at, std::string message) {
  return Problem{sector, std::nullopt, std::move(message), at.x, at.y, Severity::Warning};
}

std::string Problem::text() const {
  return fmt::format("{} at ({}, {}): {}", severity_word(severity), number_text_nan(x), number_text_nan(y), message);
}

}  // namespace quarlo::sector
