// teal_check.cpp: the declarations tests' check of a main.tl.
#include "teal_check.h"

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

}  // namespace quarlo::script::testing
