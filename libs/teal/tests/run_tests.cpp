// Programs compiled through the driver run exactly like their hand-written Lua twins, and run-time
// errors in generated code name the Teal line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lua_harness.h"
#include "quarlo/teal/teal_compiler.h"

namespace quarlo::teal::testing {
namespace {

std::string compile_or_text(std::string_view source, std::string_view file) {
  auto code = with_teal_compile("data/run", source, file);
  if (!code) return "compile failed: " + to_string(code.error().front());
  return *code;
}

TEST(TealRun, ProgramsMatchTheirLuaTwins) {
  const char* programs[] = {"vector", "numbers", "unions", "generics", "flow", "nested", "corners", "macroexps"};
  for (const char* name : programs) {
    SCOPED_TRACE(name);
    std::string tl_file = std::string(name) + ".tl";
    std::string code = compile_or_text(read_file("data/run/" + tl_file), tl_file);
    std::string got = run_program(code, tl_file);
    std::string want = run_program(read_file(std::string("data/run/") + name + ".lua"), std::string(name) + ".lua");
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(want.find("error:"), std::string::npos) << want;
    EXPECT_EQ(got, want) << code;
  }
}

struct ErrorLineCase {
  const char* name;
  const char* source;
  const char* want;  // the run-time error message
};

TEST(TealRun, RuntimeErrorsNameTheTealLine) {
  const ErrorLineCase cases[] = {
      {"after_erased_record", "local record R\n   x: number\n   y: number\nend\nlocal r: R = nil\nprint(r.x)\n",
       "error: main.tl:6: attempt to index a nil value (local 'r')"},
      {"after_multiline_type", "local type F = function(\n   number,\n   string\n): boolean\n\nerror('boom')\n",
       "error: main.tl:6: boom"},
      {"inside_long_string_lines", "local s = [[\na\nb]]\nlocal n: integer = nil\nprint(n + #s)\n",
       "error: main.tl:5: attempt to perform arithmetic on a nil value (local 'n')"},
      {"operator_on_its_own_line", "local a: number = 1\nlocal b: number = nil\nlocal c = a\n   +\n   b\n",
       "error: main.tl:4: attempt to perform arithmetic on a nil value (local 'b')"},
  };
  for (const ErrorLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_program(compile_or_text(c.source, "main.tl"), "main.tl"), c.want);
  }
}

}  // namespace
}  // namespace quarlo::teal::testing
