// The conformance corpus (data/check): for every feature of the language a program that must check
// clean (<feature>_ok.tl, more as <feature>_ok2.tl, ...) and one that must fail (<feature>_fail.tl)
// with the diagnostics listed at its end, one "--! " line each, in the driver's display form. Clean
// programs are also compiled, and run when they need no module; modules live in data/check/modules.
// The corpus folder's path reads "<corpus>" in the expected texts. The programs see the whole
// standard library (io, os, ...), as plain Teal programs do; what a game may not reach is the
// driver tests' business.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game_dir.h"
#include "lua_harness.h"
#include "quarlo/teal/teal_compiler.h"

namespace quarlo::teal {
namespace {

namespace fs = std::filesystem;

const char* kDecl = "local record quarlo\n   log: function(string)\nend\nreturn quarlo\n";

// A compiler whose driver keeps every standard global.
TealCell& whole_library_cell() {
  static thread_local TealCell cell = [] {
    TealCell c;
    static const std::string driver = [] {
      std::string text(driver_source());
      const std::string from = "local hidden = {";
      size_t at = text.find(from);
      size_t end = at == std::string::npos ? at : text.find('}', at);
      if (end != std::string::npos) text.replace(at, end - at + 1, "local hidden = {}");
      return text;
    }();
    c.driver_text = driver;
    return c;
  }();
  return cell;
}

// "name_ok.tl", "name_ok2.tl": the feature ("name") and whether the program must check clean.
struct CorpusName {
  std::string feature;
  bool clean = false;
};

CorpusName corpus_name(const std::string& file) {
  std::string stem = file.substr(0, file.size() - 3);
  while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back()))) stem.pop_back();
  size_t cut = stem.rfind('_');
  return {stem.substr(0, cut), stem.substr(cut + 1) == "ok"};
}

std::vector<std::string> expected_diagnostics(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("--! ", 0) == 0) out.push_back(line.substr(4));
  }
  return out;
}

TEST(TealConformance, CorpusProgramsCheckAsExpected) {
  testing::GameDir resolver_only;  // its resolver, pointed at the corpus folder below
  const fs::path dir = fs::absolute("data/check");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".tl") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::set<std::string> ok_features, fail_features;
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::string text = testing::read_file(path);
    const std::vector<std::string> want = expected_diagnostics(text);
    std::vector<std::string> got;
    if (auto r = teal_check(whole_library_cell(), dir, text, name, kDecl); !r) {
      for (const TealDiagnostic& d : r.error()) {
        std::string t = to_string(d);
        for (size_t at; (at = t.find(dir.string())) != std::string::npos;) t.replace(at, dir.string().size(), "<corpus>");
        got.push_back(t);
      }
    }
    if (got != want) {
      std::string block;
      for (const std::string& g : got) block += "--! " + g + "\n";
      ADD_FAILURE() << "diagnostics differ; got:\n" << block;
    }
    const auto [feature, clean] = corpus_name(name);
    (clean ? ok_features : fail_features).insert(feature);
    if (!clean) {
      EXPECT_FALSE(want.empty()) << "a failing program lists its diagnostics";
      continue;
    }
    auto code = teal_compile(whole_library_cell(), dir, text, name);
    ASSERT_TRUE(code) << to_string(code.error().at(0));
    if (text.find("require(") == std::string::npos) {
      std::string out = testing::run_program(*code, "@" + name);
      EXPECT_EQ(out.find("error: "), std::string::npos) << out;
    }
  }
  for (const std::string& f : ok_features) {
    if (f != "require") {
      EXPECT_TRUE(fail_features.count(f)) << f << " has no failing program";
    }
  }
  EXPECT_GE(ok_features.size(), 20u);
}

}  // namespace
}  // namespace quarlo::teal
