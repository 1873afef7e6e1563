// The shared verdict folder (QUARLO_TEAL_CASES_DIR): programs with the verdict the compiler must give.
// accept/ programs check clean and their generated Lua loads; reject/ programs fail with the first
// diagnostics its README lists ("`s|t line:col message`"); more/ programs carry their verdict on the
// first line ("-- accept" or "-- reject: <first message>"). Modules resolve from the program's own
// folder (more/mods for more/). A case that is a known difference is listed below with its reason;
// one that matches while listed fails too, so the list stays true.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lua_harness.h"

namespace quarlo::teal::testing {
namespace {

namespace fs = std::filesystem;

struct KnownDifference {
  const char* file;    // relative to the verdict folder
  const char* reason;  // one line
};

const KnownDifference kKnownDifferences[] = {
    {"", ""},
};

// Checks one program the way the reference checker is run over these files; gives "accept",
// "accept\t<problem with the generated Lua>" or "reject\t<kind> <line>:<col> <message>" per error,
// one line each.
const char* kVerdict = R"(
  local saved = package.path
  package.path = MODDIR .. "/?.lua;" .. saved
  local env = tl.new_env({ defaults = { feat_lax = "off", gen_target = "5.4", gen_compat = "off" } })
  local ok, r = pcall(tl.check_string, SRC, env, NAME)
  package.path = saved
  if not ok then return "crash\t" .. tostring(r) end
  local lines = {}
  for _, e in ipairs(r.syntax_errors or {}) do lines[#lines + 1] = "s " .. e.y .. ":" .. e.x .. " " .. e.msg end
  for _, e in ipairs(r.type_errors or {}) do lines[#lines + 1] = "t " .. e.y .. ":" .. e.x .. " " .. e.msg end
  if #lines > 0 then return "reject\t" .. table.concat(lines, "\n") end
  if NAME:match("%.d%.tl$") then return "accept" end
  local code, err = tl.generate(r.ast, "5.4")
  if not code then return "accept\tdoes not generate: " .. err end
  local fn, lerr = load(code, "=gen")
  if not fn then return "accept\tgenerated Lua does not load: " .. lerr end
  return "accept")";

struct Case {
  std::string file;   // relative to the verdict folder
  std::string name;   // the file name the checker sees
  fs::path moddir;    // where its modules are found
  bool accept = false;
  std::vector<std::string> want;  // for rejects: "t 1:21 message", or only "message" for more/
};

std::string verdict(lua_State* lua, const std::string& src, const Case& c) {
  lua_pushlstring(lua, src.data(), src.size());
  lua_setglobal(lua, "SRC");
  lua_pushstring(lua, c.name.c_str());
  lua_setglobal(lua, "NAME");
  lua_pushstring(lua, c.moddir.string().c_str());
  lua_setglobal(lua, "MODDIR");
  return eval(lua, kVerdict);
}

// "- `reject/m02_x.tl`: `t 4:10 first`; `t 5:10 second`" -> file and the backquoted verdicts.
std::map<std::string, std::vector<std::string>> readme_rejects(const fs::path& readme) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(read_file(readme));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("- `reject/", 0) != 0) continue;
    std::vector<std::string> quoted;
    for (size_t at = line.find('`'); at != std::string::npos;) {
      size_t end = line.find('`', at + 1);
      if (end == std::string::npos) break;
      quoted.push_back(line.substr(at + 1, end - at - 1));
      at = line.find('`', end + 1);
    }
    if (quoted.size() >= 2) out[quoted[0]] = {quoted.begin() + 1, quoted.end()};
  }
  return out;
}

std::vector<Case> all_cases(const fs::path& root) {
  std::vector<Case> cases;
  for (const auto& e : fs::recursive_directory_iterator(root / "accept")) {
    if (!e.is_regular_file() || e.path().extension() != ".tl") continue;
    Case c;
    c.file = fs::relative(e.path(), root).string();
    c.name = c.file;
    c.moddir = e.path().parent_path();
    c.accept = true;
    cases.push_back(c);
  }
  for (auto& [file, want] : readme_rejects(root / "README.md")) {
    Case c;
    c.file = file;
    c.name = file;
    c.moddir = root / "reject";
    c.want = want;
    cases.push_back(c);
  }
  for (const auto& e : fs::directory_iterator(root / "more")) {
    if (!e.is_regular_file() || e.path().extension() != ".tl") continue;
    Case c;
    c.file = fs::relative(e.path(), root).string();
    c.name = c.file.size() > 5 && c.file.ends_with(".d.tl") ? "case.d.tl" : "case.tl";
    c.moddir = root / "more" / "mods";
    std::string first = read_file(e.path());
    first = first.substr(0, first.find('\n'));
    const std::string reject = "-- reject: ";
    if (first == "-- accept") {
      c.accept = true;
    } else if (first.rfind(reject, 0) == 0) {
      c.want = {first.substr(reject.size())};
    } else {
      ADD_FAILURE() << c.file << " has no verdict line";
      continue;
    }
    cases.push_back(c);
  }
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.file < b.file; });
  return cases;
}

// Empty when the verdict matches, else what differs.
std::string mismatch(const Case& c, const std::string& got) {
  if (c.accept) return got == "accept" ? "" : "want accept, got " + got;
  if (got.rfind("reject\t", 0) != 0) return "want reject, got " + got;
  std::vector<std::string> lines;
  std::istringstream in(got.substr(7));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (size_t i = 0; i < c.want.size(); ++i) {
    const std::string& w = c.want[i];
    std::string g = i < lines.size() ? lines[i] : "(nothing)";
    // more/ verdicts give only the message: compare it with what follows "<kind> <line>:<col> ".
    if (c.file.rfind("more/", 0) == 0) {
      size_t sp = g.find(' ', 2);
      g = sp == std::string::npos ? g : g.substr(sp + 1);
    }
    if (g != w) return "error " + std::to_string(i + 1) + ": want '" + w + "', got '" + g + "'";
  }
  return "";
}

TEST(TealVerdicts, SharedCasesGiveTheirVerdicts) {
  const fs::path root = QUARLO_TEAL_CASES_DIR;
  if (!fs::is_directory(root / "more")) {
    GTEST_SKIP() << "the verdict folder " << root << " is absent";
  }
  std::map<std::string, std::string> known;
  for (const KnownDifference& k : kKnownDifferences) {
    if (*k.file) known[k.file] = k.reason;
  }
  LuaPtr lua = tl_state();
  ASSERT_TRUE(lua);
  int matched = 0, total = 0;
  for (const Case& c : all_cases(root)) {
    ++total;
    std::string diff = mismatch(c, verdict(lua.get(), read_file(root / c.file), c));
    bool listed = known.count(c.file) > 0;
    if (diff.empty()) ++matched;
    if (!diff.empty() && !listed) ADD_FAILURE() << c.file << ": " << diff;
    if (diff.empty() && listed) ADD_FAILURE() << c.file << " matches now; take it off the known differences";
  }
  EXPECT_GE(total, 100);
  std::printf("verdicts matched: %d of %d\n", matched, total);
}

// What the README says beyond the verdicts: a program's generated Lua runs as written, and a file of
// many field-only records needs no Lua local per record.
TEST(TealVerdicts, AcceptedProgramsRun) {
  const fs::path root = QUARLO_TEAL_CASES_DIR;
  if (!fs::is_directory(root / "accept")) {
    GTEST_SKIP() << "the verdict folder " << root << " is absent";
  }
  LuaPtr lua = tl_state();
  ASSERT_TRUE(lua);
  lua_pushstring(lua.get(), read_file(root / "accept/r01b_not_is_miscompile.tl").c_str());
  lua_setglobal(lua.get(), "SRC");
  std::string code = eval(lua.get(), R"(
    local r = tl.check_string(SRC, tl.new_env(), "r01b.tl")
    assert(#r.syntax_errors + #r.type_errors == 0)
    return (assert(tl.generate(r.ast, "5.4"))))");
  EXPECT_EQ(run_program(code, "r01b.lua"), "text\tnumber\n");

  std::string many;
  for (int i = 1; i <= 210; ++i) many += "local record R" + std::to_string(i) + " v: integer end\n";
  many += "local r: R210 = { v = 1 }\nprint(r.v)\n";
  lua_pushstring(lua.get(), many.c_str());
  lua_setglobal(lua.get(), "SRC");
  code = eval(lua.get(), R"(
    local r = tl.check_string(SRC, tl.new_env(), "many.tl")
    if #r.syntax_errors + #r.type_errors > 0 then
      return "error: " .. (r.syntax_errors[1] or r.type_errors[1]).msg
    end
    return (assert(tl.generate(r.ast, "5.4"))))");
  EXPECT_EQ(run_program(code, "many.lua"), "1\n");
}

}  // namespace
}  // namespace quarlo::teal::testing
