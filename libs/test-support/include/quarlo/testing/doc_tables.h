// doc_tables.h: the tables of a Markdown document, read so that tests can hold the docs to the code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarlo::testing {

// The body rows of the first table under the heading line `heading` (the whole line, "### `[window]`"),
// each row's cells trimmed; empty when the heading or its table is missing. A table ends at the first
// line that does not start with '|'; the header row and the rule under it are left out.
std::vector<std::vector<std::string>> doc_table_rows(std::string_view document, std::string_view heading);

// The texts between backticks in a cell, in order ("`a` or `b`" gives a, b).
std::vector<std::string> backticked(std::string_view cell);

// The project root's docs folder, where the tests find the documents.
std::string docs_dir();

}  // namespace quarlo::testing
