// doc_tables.cpp: a line scanner for Markdown tables; cells split on '|', no escapes (the docs keep
// '|' out of their cells).
#include "quarlo/testing/doc_tables.h"

namespace quarlo::testing {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> cells_of(std::string_view line) {
  std::vector<std::string> cells;
  line = trimmed(line);
  if (line.starts_with('|')) line.remove_prefix(1);
  if (line.ends_with('|')) line.remove_suffix(1);
  for (size_t at = 0; at <= line.size();) {
    size_t bar = line.find('|', at);
    if (bar == std::string_view::npos) bar = line.size();
    cells.emplace_back(trimmed(line.substr(at, bar - at)));
    at = bar + 1;
  }
  return cells;
}

}  // namespace

std::vector<std::vector<std::string>> doc_table_rows(std::string_view document, std::string_view heading) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < document.size();) {
    size_t end = document.find('\n', at);
    if (end == std::string_view::npos) end = document.size();
    lines.push_back(trimmed(document.substr(at, end - at)));
    at = end + 1;
  }
  size_t i = 0;
  while (i < lines.size() && lines[i] != heading) ++i;
  while (i < lines.size() && !lines[i].starts_with('|')) {
    if (++i < lines.size() && lines[i].starts_with('#')) return {};  // the next section came first
  }
  std::vector<std::vector<std::string>> rows;
  for (i += 2; i < lines.size() && lines[i].starts_with('|'); ++i) rows.push_back(cells_of(lines[i]));
  return rows;
}

std::vector<std::string> backticked(std::string_view cell) {
  std::vector<std::string> out;
  for (size_t open = cell.find('`'); open != std::string_view::npos; open = cell.find('`', open)) {
    size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    out.emplace_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return out;
}

std::string docs_dir() { return QUARLO_DOCS_DIR; }

}  // namespace quarlo::testing
