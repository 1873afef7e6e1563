// project_docs_tests.cpp: the docs' tables of quarlo.toml keys held to the reader: the same keys in each
// table both ways, and every default the docs give is the value the reader takes when the key is absent.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "quarlo/game/project.h"
#include "quarlo/testing/doc_tables.h"
#include "quarlo/testing/files.h"

namespace quarlo {
namespace {

struct DocTable {
  const char* heading;  // the docs' heading line
  std::string header;   // the TOML table header the keys go under
  std::string prefix;   // the key path's prefix in messages
  bool (*same_defaults)(const Project&, const Project&);
};

const DocTable kTables[] = {
    {"### The top level", "", "", [](const Project& a, const Project& b) { return a.entry == b.entry; }},
    {"### `[window]`", "[window]\n", "window.", [](const Project& a, const Project& b) { return a.window == b.window; }},
    {"### `[net]`", "[net]\n", "net.",
     [](const Project& a, const Project& b) {  // the values only: a key the file gives is given, default or not
       NetSettings values = a.net;
       values.bind_given = b.net.bind_given;
       return values == b.net;
     }},
    {"### `[export]`", "[export]\n", "export.", [](const Project&, const Project&) { return true; }},
};

// The keys the reader allows in a table, from the list its message for an unknown key gives.
std::set<std::string> reader_keys(const DocTable& t) {
  auto p = parse_project("/g", "name = \"x\"\n" + t.header + "not_a_key = 1\n");
  if (p) return {};
  std::string list = p.error();
  size_t from = list.find("(expected one of: ");
  if (from == std::string::npos) return {};
  list = list.substr(from + 18, list.size() - from - 19);
  std::set<std::string> keys;
  for (size_t at = 0; at <= list.size();) {
    size_t comma = list.find(", ", at);
    if (comma == std::string::npos) comma = list.size();
    keys.insert(list.substr(at + t.prefix.size(), comma - at - t.prefix.size()));
    at = comma + 2;
  }
  return keys;
}

TEST(ProjectDocs, EveryTableListsTheReadersKeysAndDefaults) {
  std::string doc = testing::read_file(testing::docs_dir() + "/project-file-and-input-names.md");
  auto bare = parse_project("/g", "name = \"x\"\n");
  ASSERT_TRUE(bare) << bare.error();
  for (const DocTable& t : kTables) {
    SCOPED_TRACE(t.heading);
    std::set<std::string> documented, known = reader_keys(t);
    ASSERT_FALSE(known.empty());
    for (const auto& row : testing::doc_table_rows(doc, t.heading)) {
      ASSERT_EQ(row.size(), 4u) << row.front();
      std::vector<std::string> key = testing::backticked(row[0]);
      ASSERT_EQ(key.size(), 1u) << row[0];
      documented.insert(key[0]);
      EXPECT_TRUE(known.contains(key[0])) << "documented, not read: " << key[0];
      std::vector<std::string> given = testing::backticked(row[2]);
      if (given.size() != 1 || row[2] != "`" + given[0] + "`") continue;  // no default, or not a TOML value
      auto p = parse_project("/g", "name = \"x\"\n" + t.header + key[0] + " = " + given[0] + "\n");
      ASSERT_TRUE(p) << p.error();
      EXPECT_TRUE(t.same_defaults(*p, *bare)) << key[0] << " = " << given[0] << " is not the default";
    }
    for (const std::string& key : known) EXPECT_TRUE(documented.contains(key)) << "read, not documented: " << key;
  }
}

}  // namespace
}  // namespace quarlo
