// teal_check.cpp: the declarations tests' check of a main.tl.
#include "teal_check.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "teal.h"

namespace quarlo::script::testing {

std::vector<std::string> check_teal_main(const GameDir& dir, const std::string& source) {
  dir.write("main.tl", source);
  ScriptConfig config(dir.root());
  auto r = compile_source(config);
  std::vector<std::string> out;
  if (!r) {
    for (const LoadError& e : r.error()) out.push_back(to_string(e));
  }
  return out;
}

void expect_check_errors_at_their_line(std::span<const MisuseCase> cases) {
  GameDir dir;
  for (const MisuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> errors =
        check_teal_main(dir, fmt::format("local quarlo = require(\"quarlo\")\n{}\nreturn {{}}\n", c.line));
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.front().starts_with("main.tl:2:")) << errors.front();
  }
}

}  // namespace quarlo::script::testing
