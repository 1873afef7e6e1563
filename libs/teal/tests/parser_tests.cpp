// The parser and generator over the syntax corpus, tree shapes with positions, and syntax errors.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <string>

#include "lua_harness.h"

namespace quarlo::teal::testing {
namespace {

void set_global(lua_State* lua, const char* name, std::string_view value) {
  lua_pushlstring(lua, value.data(), value.size());
  lua_setglobal(lua, name);
}

// Every file of the corpus parses and passes the name check, and its generated Lua loads and keeps
// the line count, so each line of code stays on its source line.
TEST(TealParser, CorpusParsesChecksAndGeneratesLoadableLua) {
  LuaPtr lua = tl_state();
  ASSERT_TRUE(lua);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("data/syntax")) {
    std::string path = entry.path().string();
    SCOPED_TRACE(path);
    ++files;
    set_global(lua.get(), "SRC", read_file(path));
    set_global(lua.get(), "FILE", path);
    std::string got = eval(lua.get(), R"(
      local r = tl.check_string(SRC, tl.new_env(), FILE)
      local msgs = {}
      for _, e in ipairs(r.syntax_errors) do msgs[#msgs + 1] = e.y .. ":" .. e.x .. ": " .. e.msg end
      for _, e in ipairs(r.type_errors) do msgs[#msgs + 1] = e.y .. ":" .. e.x .. ": " .. e.msg end
      if #msgs > 0 then return table.concat(msgs, "; ") end
      local code = assert(tl.generate(r.ast, "5.4", { preserve_newlines = true, preserve_indent = true }))
      local fn, err = load(code, "=gen")
      if not fn then return "does not load: " .. err .. "\n" .. code end
      local _, src_lines = SRC:gsub("\n", "")
      local _, gen_lines = code:gsub("\n", "")
      if src_lines ~= gen_lines then return "lines " .. gen_lines .. " of " .. src_lines end
      return "ok")");
    EXPECT_EQ(got, "ok");
  }
  EXPECT_GE(files, 6);
}

struct TreeCase {
  const char* name;
  const char* source;
  const char* probe;  // a Lua expression over `ast` (tl.parse's tree)
  const char* want;
};

TEST(TealParser, TreeShapesAndPositions) {
  const TreeCase cases[] = {
      {"local_with_type", "local x: number = 1", "ast[1].kind .. ' ' .. ast[1].decltypes[1].typename", "local_declaration number"},
      {"positions_are_one_based", "local a = 1\n  b = a +\n 2",
       "ast[2].y .. ':' .. ast[2].x .. ' op ' .. ast[2].exps[1].op_y .. ':' .. ast[2].exps[1].op_x", "2:3 op 2:9"},
      {"or_binds_loosest", "x = a or b and c", "ast[1].exps[1].op .. ast[1].exps[1].e2.op", "orand"},
      {"unary_below_power", "x = -a ^ 2", "ast[1].exps[1].kind .. ' ' .. ast[1].exps[1].e1.op", "unop ^"},
      {"concat_right_assoc", "x = a .. b .. c", "ast[1].exps[1].e2.op", ".."},
      {"as_binds_tightest", "x = -a as integer", "ast[1].exps[1].e1.kind .. ' ' .. ast[1].exps[1].e1.casttype.typename", "cast integer"},
      {"is_between_and_and_compare", "x = y is string and z == 1",
       "ast[1].exps[1].op .. ' ' .. ast[1].exps[1].e1.kind .. ' ' .. ast[1].exps[1].e2.op", "and is =="},
      {"multi_cast", "local a, b = f() as (number, string)", "#ast[1].exps[1].casttype.types", "2"},
      {"bit_and_floor_division", "x = a // b | c & d ~ e << f >> g",
       "ast[1].exps[1].op .. ast[1].exps[1].e1.op .. ast[1].exps[1].e2.op", "|//~"},
      {"optional_and_vararg_args", "local f: function(a?: number, ? string, ...: boolean): (integer, string)",
       "tostring(ast[1].decltypes[1].args[1].opt) .. tostring(ast[1].decltypes[1].args[2].opt) .. "
       "tostring(ast[1].decltypes[1].is_va) .. #ast[1].decltypes[1].rets.types",
       "truetruetrue2"},
      {"nested_return_lists_in_args", "local f: function(function(? string): (number, number), number): boolean",
       "#ast[1].decltypes[1].args .. #ast[1].decltypes[1].args[1].type.rets.types", "22"},
      {"closing_angles_split", "local m: {string: Map<K, List<V>>} = {}",
       "ast[1].decltypes[1].values.typevals[2].typevals[1].names[1]", "V"},
      {"union_tuple_map_array", "local u: number | {string, integer} | {string: {boolean}}",
       "ast[1].decltypes[1].types[2].typename .. ' ' .. ast[1].decltypes[1].types[3].values.typename", "tuple array"},
      {"attributes", "local a <const>, b <close>, c <total> = 1, nil, {}",
       "ast[1].vars[1].attribute .. ast[1].vars[2].attribute .. ast[1].vars[3].attribute", "constclosetotal"},
      {"record_entries",
       "local record R is I<integer>, {R}\n userdata\n where self.k == 1\n k: integer\n record N end\n enum E 'a' end\n"
       " type T = {string}\n metamethod __add: function(R, R): R\n [\"end\"]: boolean\n type: string\nend",
       "local d = ast[1].value.def return d.typename .. ' ' .. tostring(d.is_userdata) .. ' ' .. d.where_exp.op .. ' ' .. "
       "table.concat(d.field_order, ',') .. ' ' .. d.meta_field_order[1] .. ' ' .. d.elements.elements.names[1] .. ' ' .. "
       "d.interface_list[1].names[1]",
       "record true == k,N,E,T,end,type __add R I"},
      {"interface_and_generic_record", "local interface Shape<T> is Base\n area: function(self): T\nend",
       "ast[1].value.def.typename .. ' ' .. ast[1].value.def.typeargs[1].typevar", "interface T"},
      {"constrained_typearg", "local function f<S is Shape>(xs: {S}): S end",
       "ast[1].typeargs[1].constraint.names[1] .. ' ' .. ast[1].rets.types[1].names[1]", "Shape S"},
      {"enum_values", "local enum Dir\n 'north'\n \"south\" [[east]]\nend", "table.concat(ast[1].value.def.values, ',')",
       "north,south,east"},
      {"type_alias_require", "local type R = require('ai.brain').Memory",
       "ast[1].value.def.typename .. ' ' .. ast[1].value.def.module .. ' ' .. ast[1].value.def.names[1]", "require ai.brain Memory"},
      {"global_forms", "global x: integer\nglobal y = 2\nglobal function f() end\nglobal type T\nglobal record G end",
       "ast[1].kind .. ' ' .. ast[2].kind .. ' ' .. ast[3].kind .. ' ' .. ast[4].kind .. ' ' .. ast[5].kind",
       "global_declaration global_declaration global_function global_type global_type"},
      {"record_functions", "function a.b.c:m() end\nfunction a.f() end",
       "ast[1].kind .. ' ' .. tostring(ast[1].is_method) .. ' ' .. ast[1].name .. ' ' .. ast[1].fn_owner.name .. ' ' .. ast[2].name",
       "record_function true m c f"},
      {"macroexp", "local macroexp add(a: number, b: number): number\n return a + b\nend",
       "ast[1].kind .. ' ' .. ast[1].macroexp.exp.op", "local_macroexp +"},
      {"goto_and_label", "goto done\n::done::", "ast[1].label .. ast[2].kind", "donelabel"},
      {"contextual_words_are_names", "local type = 1\nlocal record = type\nprint(record, global)",
       "ast[1].kind .. ' ' .. ast[2].exps[1].tk .. ' ' .. ast[3].e1.args[2].tk", "local_declaration type global"},
      {"table_fields_with_types", "local t = { a: number = 1, [2] = 'b', 'c'; }",
       "local tl = ast[1].exps[1] return tl[1].key_kind .. tl[1].decltype.typename .. tl[2].key_kind .. tl[3].key_kind .. tl[3].sep",
       "namenumberindeximplicit;"},
      {"method_call_in_table_literal", "local t = { s:upper(), n: integer = 1, s:rep \"x\" }",
       "local e = ast[1].exps[1] return e[1].value.kind .. ' ' .. e[2].key_kind .. ' ' .. e[3].value.kind", "method_call name method_call"},
      {"required_modules_listed", "local a = require('ai.brain')\nlocal b = require \"util\"\nlocal c = require(name)\nlocal ok, d = pcall(require, 'opt')",
       "local _, _, req = tl.parse(SRC) return table.concat(req, ',')", "ai.brain,util,opt"},
      {"hashbang_kept_aside", "#!/usr/bin/env x\nprint(1)", "ast.hashbang .. ' ' .. ast[1].y", "#!/usr/bin/env x 2"},
  };
  LuaPtr lua = tl_state();
  ASSERT_TRUE(lua);
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_global(lua.get(), "SRC", c.source);
    std::string probe = std::string("local ast, errs = tl.parse(SRC, 't.tl')\n"
                                    "if #errs > 0 then return 'syntax: ' .. errs[1].y .. ':' .. errs[1].x .. ' ' .. errs[1].msg end\n") +
                        (std::string(c.probe).find("return") == std::string::npos ? "return " : "") + c.probe;
    EXPECT_EQ(eval(lua.get(), probe), c.want);
  }
}

struct SyntaxErrorCase {
  const char* name;
  const char* source;
  const char* want;  // "line:column: message" of the first syntax error
};

TEST(TealParser, SyntaxErrorsCarryLineAndColumn) {
  const SyntaxErrorCase cases[] = {
      {"missing_expression", "local x = ", "1:11: syntax error, expected an expression"},
      {"unclosed_if", "if x then\n  print(1)\n", "3:1: syntax error, expected 'end' to close construct started at t.tl:1:1:"},
      {"unclosed_function", "local function f()\n  return 1\n", "3:1: syntax error, expected 'end' to close construct started at t.tl:1:16:"},
      {"unclosed_record", "local record R\n  x: number\n", "3:1: syntax error, expected 'end' to close construct started at t.tl:1:14:"},
      // the first `end` out of its opener's column points at the construct that lacks one; an
      // `end` on its opener's line is never out of place
      {"misaligned_end_is_hinted",
       "local function outer()\n  if c then g() end\n  if a then\n    if b then\n      f()\n    g()\n  end\nend\n",
       "4:5: syntax error hint: construct starting here is not aligned with its 'end' at t.tl:7:3:"},
      {"field_without_colon", "local record R\n  x number\nend", "2:5: syntax error: expected ':' for an attribute"},
      {"unfinished_string", "local s = 'abc\nprint(s)", "1:11: unfinished string"},
      {"unfinished_long_string", "local s = [==[abc\n]]", "1:11: unfinished long string"},
      {"unfinished_long_comment", "print(1) --[[ no end\n", "1:10: unfinished long comment"},
      {"invalid_character", "x = 1 @ 2", "1:7: invalid token '@'"},
      {"malformed_number", "x = 3..2", "1:5: malformed number"},
      {"hex_prefix_without_digits", "x = 0x", "1:5: invalid token '0x'"},
      {"hex_point_without_digits", "x = 0x.", "1:5: invalid token '0x.'"},
      {"typed_field_without_local", "local M = {}\nM.x: number = 1", "2:13: syntax error, cannot perform an assignment here (missing 'local' or 'global'?)"},
      {"parameters_without_separator", "local function f(a: number b) end", "1:28: syntax error, expected one of: ')', ','"},
      {"arguments_without_separator", "print(a b)", "1:9: syntax error, expected one of: ')', ','"},
      {"unclosed_arguments", "print(a", "1:8: syntax error, expected ')'"},
      {"assignment_in_arguments", "f(x = 2)", "1:5: syntax error, cannot perform an assignment here (did you mean '=='?)"},
      {"assignment_in_condition", "if x = 2 then end", "1:6: syntax error, cannot perform an assignment here (did you mean '=='?)"},
      {"forin_without_do", "for k in pairs(t)\n  f(k)\nend", "2:3: syntax error, expected one of: 'do', ','"},
      {"keyword_for_a_name", "local function do() end", "1:16: syntax error, expected identifier"},
      {"unknown_attribute", "local x <frozen> = 1", "1:16: unknown variable annotation: frozen"},
      {"empty_attribute", "local a <> = 1", "1:10: syntax error, expected identifier"},
      {"attribute_before_the_name", "local <const> y = 3", "1:7: expected a local variable definition"},
      {"vararg_outside_vararg_function", "local function f()\n  return ...\nend", "2:10: cannot use '...' outside a vararg function"},
      {"duplicate_enum_value", "local enum E\n 'a' 'a'\nend", "2:6: duplicate enum value 'a'"},
      {"expression_statement", "x.y z = 1", "1:5: syntax error"},
      {"comma_after_a_call", "print(1),\nprint(2)", "1:9: syntax error"},
      {"type_written_on_a_call", "foo: function(): integer = nil", "1:6: syntax error, cannot declare a type here (missing 'local' or 'global'?)"},
      {"record_without_scope", "record R\n  x: number\nend", "1:1: record needs to be declared with 'local record' or 'global record'"},
      {"enum_without_scope", "enum E\n  'a'\nend", "1:1: enum needs to be declared with 'local enum' or 'global enum'"},
      {"type_without_scope", "type F = function(integer): integer", "1:1: types need to be declared with 'local type' or 'global type'"},
      {"enum_values_with_commas", "local enum E\n  'a',\n  'b'\nend", "2:6: syntax error, expected string"},
      {"record_in_a_table", "local t = {\n  P = record\n    x: number\n  end\n}", "2:7: syntax error: this syntax is no longer valid; declare nested record inside a record"},
      {"interface_in_a_table", "local t = {\n  P = interface\n    x: number\n  end\n}", "2:7: syntax error: cannot declare interface inside a table; use a statement"},
      {"code_after_return", "return 1\nprint(2)", "2:1: syntax error, expected 'end' after 'return'"},
      {"missing_type", "local x: = 1", "1:10: syntax error, expected a type"},
      {"global_without_type_or_value", "global x", "1:9: syntax error, expected ':' or '='"},
      {"bad_type_arguments", "local m: Map<string, number = {}", "1:29: syntax error, expected '>'"},
      {"stray_end", "print(1)\nend", "2:1: syntax error, unexpected 'end'"},
      {"token_that_starts_no_expression", "local x = )", "1:11: syntax error"},
      {"table_items_without_separator", "local t = { 1 2 }", "1:15: syntax error, expected one of: '}', ','"},
      {"old_style_local_record", "local Q = record\n  x: number\nend", "1:11: syntax error: this syntax is no longer valid; use 'local record Q'"},
      {"old_style_generic_record", "local Q = record<T>\nend", "1:11: syntax error: this syntax is no longer valid; use 'local record Q'"},
      {"old_style_global_enum", "global E = enum\n  'a'\nend", "1:12: syntax error: this syntax is no longer valid; use 'global enum E'"},
      {"type_arguments_twice", "local type Q<T> = record<T>\nend", "1:12: cannot declare type arguments twice in type declaration"},
      {"untyped_vararg_in_function_type", "local f: function(number, ...): number", "1:27: cannot have untyped '...' when declaring the type of an argument"},
      {"userdata_twice_in_body", "local record U\n  userdata\n  userdata\nend", "3:3: duplicated 'userdata' declaration"},
      {"userdata_twice_in_is_list", "local record U is userdata, userdata\nend", "1:29: duplicated 'userdata' declaration"},
      {"userdata_in_is_list_and_body", "local record U is userdata\n  userdata\nend", "2:3: duplicated 'userdata' declaration"},
      {"array_part_before_and_in_is_list", "local record R {number}\n  is {string}\nend", "2:6: duplicated declaration of array element type"},
  };
  LuaPtr lua = tl_state();
  ASSERT_TRUE(lua);
  for (const SyntaxErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_global(lua.get(), "SRC", c.source);
    EXPECT_EQ(eval(lua.get(), "local _, errs = tl.parse(SRC, 't.tl')\n"
                              "if #errs == 0 then return 'no error' end\n"
                              "return errs[1].y .. ':' .. errs[1].x .. ': ' .. errs[1].msg"),
              c.want);
  }
}

// The generator's options: the hashbang only on request; without preserve_newlines one statement a line.
TEST(TealGenerator, OptionsShapeTheOutput) {
  LuaPtr lua = tl_state();
  ASSERT_TRUE(lua);
  set_global(lua.get(), "SRC", "#!/bin/q\nlocal x: integer =\n\n   1\nprint(x)\n");
  EXPECT_EQ(eval(lua.get(), "return tl.generate((tl.parse(SRC)), '5.4', { preserve_newlines = true, preserve_indent = true, preserve_hashbang = true })"),
            "#!/bin/q\nlocal x =\n\n   1\nprint(x)\n");
  EXPECT_EQ(eval(lua.get(), "return tl.generate((tl.parse(SRC)), '5.4', { preserve_newlines = true, preserve_indent = false })"),
            "\nlocal x =\n\n1\nprint(x)\n");
  EXPECT_EQ(eval(lua.get(), "return tl.generate((tl.parse(SRC)), '5.4', { preserve_newlines = false, preserve_indent = false })"),
            "local x = 1\nprint(x)\n");
  EXPECT_EQ(eval(lua.get(), "return select(2, tl.generate((tl.parse(SRC)), '5.1'))"),
            "unsupported gen_target: 5.1 (this compiler writes Lua 5.4)");
}

}  // namespace
}  // namespace quarlo::teal::testing
