// The binding pattern end to end: every argument reader's accepted values and error texts as a game
// sees them, error text forms, Lua error parsing, and error objects surviving pcall.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <fmt/format.h>

#include <new>
#include <stdexcept>

#include "binding.h"
#include "lua_eval.h"
#include "quarlo/core/stop_flag.h"
#include "runtime.h"

namespace quarlo::script {
namespace {

using testing::eval;

// Each probe reads argument 1 with one reader and returns what it gave as text.
template <class T>
int push_text(lua_State* L, const T& v) {
  // The text goes to Lua with its length, so a value holding a zero byte arrives whole. The
  // returned 1 is the number of Lua results, which lets a probe return this call directly.
  std::string s = fmt::format("{}", v);
  lua_pushlstring(L, s.data(), s.size());
  return 1;
}

// The pattern the reader probes follow: CallArgs carries the name that error texts show, the
// reader gives a value or an error, and the error is passed on with err instead of being raised
// here. lua_entry then makes it a Lua error.
ArgResult<int> probe_number(lua_State* L) {
  CallArgs args(L, "quarlo.probe.number");
  auto v = arg_number(args, 1, "x");
  if (!v) return err(v.error());
  return push_text(L, float_text(*v));
}
// The default 2.5 stands in for a missing argument and for an explicit nil. A value of another
// type is still an error, so probe.opt_number({}) does not fall back to it.
ArgResult<int> probe_opt_number(lua_State* L) {
  CallArgs args(L, "quarlo.probe.opt_number");
  auto v = arg_opt_number(args, 1, "x", 2.5);
  if (!v) return err(v.error());
  return push_text(L, float_text(*v));
}
ArgResult<int> probe_integer(lua_State* L) {
  CallArgs args(L, "quarlo.probe.integer");
  auto v = arg_integer(args, 1, "n");
  if (!v) return err(v.error());
  return push_text(L, *v);
}
ArgResult<int> probe_string(lua_State* L) {
  CallArgs args(L, "quarlo.probe.string");
  auto v = arg_string(args, 1, "s");
  if (!v) return err(v.error());
  return push_text(L, *v);
}
// Returns the size instead of the bytes, since the reader keeps them as they are: 'a\0\255' gives
// 3, with neither the zero byte nor the invalid UTF-8 altered.
ArgResult<int> probe_lua_string(lua_State* L) {
  CallArgs args(L, "quarlo.probe.lua_string");
  auto v = arg_lua_string(args, 1, "s");
  if (!v) return err(v.error());
  return push_text(L, v->size());
}
ArgResult<int> probe_tables(lua_State* L) {  // argument 1 a table, 2 an optional table, 3 an optional function
  CallArgs args(L, "quarlo.probe.tables");
  auto t = arg_table(args, 1, "t");
  if (!t) return err(t.error());
  auto o = arg_opt_table(args, 2, "opts");
  if (!o) return err(o.error());
  auto f = arg_opt_function(args, 3, "fn");
  if (!f) return err(f.error());
  // The required table prints as the value arg_table gave, which is 1 for a table in argument 1.
  // The optional ones print only whether they were given, so ({}, nil, nil) yields "1 false
  // false".
  return push_text(L, fmt::format("{} {} {}", *t, o->has_value(), f->has_value()));
}
ArgResult<int> probe_color(lua_State* L) {
  CallArgs args(L, "quarlo.probe.color");
  auto c = arg_color(args, 1, "c");
  if (!c) return err(c.error());
  return push_text(L, fmt::format("{} {} {} {}", (*c)[0], (*c)[1], (*c)[2], (*c)[3]));
}
ArgResult<int> probe_field(lua_State* L) {  // opts.speed, default 4
  CallArgs args(L, "quarlo.probe.field");
  auto t = arg_table(args, 1, "opts");
  if (!t) return err(t.error());
  // The table must be read first, because its result is what the field reader looks in. Argument
  // number and name are passed again so that a bad field is reported as "argument 1 (opts) field
  // speed".
  auto v = field_opt_number(args, 1, "opts", *t, "speed", 4);
  if (!v) return err(v.error());
  return push_text(L, float_text(*v));
}
ArgResult<int> probe_mesh(lua_State* L) {
  CallArgs args(L, "quarlo.probe.mesh");
  auto v = arg_userdata(args, 1, "mesh", kMeshType);
  if (!v) return err(v.error());
  return push_text(L, "a mesh");
}
// Gives scripts a userdata of a type other than kMeshType, for probe_mesh to refuse. Nothing is
// built in the 8 bytes; the metatable alone marks the type. lua_setmetatable pops that table,
// leaving the userdata on top as the one result.
ArgResult<int> make_map(lua_State* L) {
  lua_newuserdatauv(L, 8, 0);
  userdata_metatable(L, kMapType);
  lua_setmetatable(L, -2);
  return 1;
}
ArgResult<int> probe_present(lua_State* L) {
  CallArgs args(L, "quarlo.probe.present");
  // Presence and count differ on nil: for (nil, 2) argument 1 is reported absent, yet the count is
  // 2.
  return push_text(L, fmt::format("{} {} {}", arg_present(args, 1), arg_present(args, 2), args.count()));
}
ArgResult<int> probe_method(lua_State* L) {  // obj:method(x): argument 1 is the one after the object
  // In o:method(9) Lua passes o first and 9 second. CallArgs::method shifts the numbering, so
  // reading argument 1 gives 9 and an error text also says argument 1.
  CallArgs args = CallArgs::method(L, "quarlo.Probe:method");
  auto v = arg_number(args, 1, "x");
  if (!v) return err(v.error());
  return push_text(L, float_text(*v));
}
// Fails without reading an argument: call_error puts the function's name before the message, with
// no "argument N" part.
ArgResult<int> probe_call_error(lua_State* L) {
  CallArgs args(L, "quarlo.probe.fail");
  return err(call_error(args, "called outside Game.ui"));
}

// Bodies that throw, as a failed allocation or a library would, halfway through their work.
ArgResult<int> probe_bad_alloc(lua_State* L) {
  // The exception has to end inside lua_entry and come out as a Lua error. Since it leaves by C++
  // unwinding, locals such as held are destroyed before Lua takes over.
  CallArgs args(L, "quarlo.probe.alloc");
  std::string held(64, 'x');  // destroyed on the way out
  throw std::bad_alloc();
}
ArgResult<int> probe_throws(lua_State* L) {
  CallArgs args(L, "quarlo.probe.throws");
  throw std::runtime_error("codec gave up");
}
ArgResult<int> probe_stops(lua_State* L) {
  CallArgs args(L, "quarlo.probe.stops");
  throw StopRequested(StopCause::RunTimeLimit);  // as a long loop does once the run's time limit is due
}

// Keys are the field names scripts use, as in probe.number. They are separate from the names given
// to CallArgs, which appear in error texts. lua_entry takes the body as a template argument, so
// each entry is a plain function with no captured state.
constexpr ApiFunction kProbes[] = {
    {"alloc", lua_entry<probe_bad_alloc>}, {"throws", lua_entry<probe_throws>},
    {"stops", lua_entry<probe_stops>},
    {"number", lua_entry<probe_number>},   {"opt_number", lua_entry<probe_opt_number>},
    {"integer", lua_entry<probe_integer>}, {"string", lua_entry<probe_string>},
    {"lua_string", lua_entry<probe_lua_string>}, {"tables", lua_entry<probe_tables>},
    {"color", lua_entry<probe_color>},     {"field", lua_entry<probe_field>},
    {"mesh", lua_entry<probe_mesh>},       {"map", lua_entry<make_map>},
    {"present", lua_entry<probe_present>}, {"method", lua_entry<probe_method>},
    {"fail", lua_entry<probe_call_error>},
};

// Gives each test a new runtime with the probes in a global table named probe. The chunk name
// main.tl is the one that the expected error positions begin with.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rt = new_script_runtime("main.tl", new_script_state("main.tl"));
    ASSERT_TRUE(rt) << to_string(rt.error());
    // The runtime must be kept in the fixture, because L is only borrowed from it and is used
    // throughout the test body.
    runtime_ = std::move(*rt);
    L = runtime_->lua();
    // The probes are installed into a temporary table, then its probe field is made a global.
    // lua_setglobal pops the field and lua_pop the temporary table, so the test starts with the
    // stack as it was before.
    lua_newtable(L);
    install_namespace(L, -1, "probe", kProbes);
    lua_getfield(L, -1, "probe");
    lua_setglobal(L, "probe");
    lua_pop(L, 1);
  }
  std::unique_ptr<ScriptRuntime> runtime_;
  lua_State* L = nullptr;
};

// A chunk and the whole text eval gives for it: "ok: " and the results, joined by ", " when there
// are several, or "error: " and the message with its position.
struct Case {
  const char* code;
  const char* want;
};

// Runs the chunks in order in one state, so a global set by one would be seen by the next. A
// mismatch doesn't stop the loop, and the trace shows which chunk it came from.
void run_cases(lua_State* L, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(eval(L, c.code), c.want);
  }
}

// Numeric strings are refused, unlike in Lua's own number conversion. The integer reader takes
// floats without a fraction: 3.0 gives 3 and 3.5 fails. Finite values out of range are clamped, so
// 1e300 gives 9223372036854775807, while infinity and NaN are errors.
TEST_F(Binding, NumberReaders) {
  run_cases(L, {
      {"return probe.number(5)", "ok: 5"},
      {"return probe.number(2.25)", "ok: 2.25"},
      {"return probe.number('5')", "error: main.tl:1: quarlo.probe.number: argument 1 (x) expected number, got string"},
      {"return probe.number()", "error: main.tl:1: quarlo.probe.number: argument 1 (x) expected number, got nil"},
      {"return probe.opt_number()", "ok: 2.5"},
      {"return probe.opt_number(nil)", "ok: 2.5"},
      {"return probe.opt_number(1)", "ok: 1"},
      {"return probe.opt_number({})", "error: main.tl:1: quarlo.probe.opt_number: argument 1 (x) expected number, got table"},
      {"return probe.integer(3)", "ok: 3"},
      {"return probe.integer(3.0)", "ok: 3"},
      {"return probe.integer(-7.0)", "ok: -7"},
      {"return probe.integer(3.5)", "error: main.tl:1: quarlo.probe.integer: argument 1 (n) expected integer, got number"},
      {"return probe.integer(1e300)", "ok: 9223372036854775807"},
      {"return probe.integer(-1e300)", "ok: -9223372036854775808"},
      {"return probe.integer(math.huge)", "error: main.tl:1: quarlo.probe.integer: argument 1 (n) expected integer, got number"},
      {"return probe.integer(0/0)", "error: main.tl:1: quarlo.probe.integer: argument 1 (n) expected integer, got number"},
      {"return probe.integer('3')", "error: main.tl:1: quarlo.probe.integer: argument 1 (n) expected integer, got string"},
  });
}

// probe.string turns numbers into text, with 3.0 becoming "3", and replaces the invalid byte 255
// with the three bytes of U+FFFD. The expected literal is split before "b" because b is a hex
// digit and would otherwise be taken into the \xBD escape. probe.lua_string converts nothing, so
// the number 5 is an error.
TEST_F(Binding, StringReaders) {
  run_cases(L, {
      {"return probe.string('hi')", "ok: hi"},
      {"return probe.string(3.0)", "ok: 3"},
      {"return probe.string(-0.0)", "ok: -0"},
      {"return probe.string(7)", "ok: 7"},
      {"return probe.string(-12)", "ok: -12"},
      {"return probe.string(0.1)", "ok: 0.1"},
      {"return probe.string(1e20)", "ok: 100000000000000000000"},
      {"return probe.string(0/0)", "ok: NaN"},
      {"return probe.string(-math.huge)", "ok: -inf"},
      {"return probe.string('a\\255b')", "ok: a\xEF\xBF\xBD" "b"},
      {"return probe.string(true)", "error: main.tl:1: quarlo.probe.string: argument 1 (s) expected string, got boolean"},
      {"return probe.lua_string('a\\0\\255')", "ok: 3"},
      {"return probe.lua_string(5)", "error: main.tl:1: quarlo.probe.lua_string: argument 1 (s) expected string, got number"},
  });
}

TEST_F(Binding, TableFunctionAndPresenceReaders) {
  run_cases(L, {
      {"return probe.tables({}, nil, nil)", "ok: 1 false false"},
      {"return probe.tables({}, {}, print)", "ok: 1 true true"},
      {"return probe.tables(1)", "error: main.tl:1: quarlo.probe.tables: argument 1 (t) expected table, got number"},
      {"return probe.tables({}, 'x')", "error: main.tl:1: quarlo.probe.tables: argument 2 (opts) expected table, got string"},
      {"return probe.tables({}, nil, {})", "error: main.tl:1: quarlo.probe.tables: argument 3 (fn) expected function, got table"},
      {"return probe.present(1)", "ok: true false 1"},
      {"return probe.present(nil, 2)", "ok: false true 2"},
      {"return probe.present()", "ok: false false 0"},
      {"local o = {method = probe.method}; return o:method(9)", "ok: 9"},
      {"local o = {method = probe.method}; return o:method()",
       "error: main.tl:1: quarlo.Probe:method: argument 1 (x) expected number, got nil"},
      {"return probe.fail()", "error: main.tl:1: quarlo.probe.fail: called outside Game.ui"},
  });
}

// Components are not clamped, and a missing alpha becomes 1. With both r and a wrong the error
// names a, which fixes the order of the checks. The last case has an __index that raises, yet
// yields the default 4: fields are read without calling metamethods.
TEST_F(Binding, ColorAndFieldReaders) {
  run_cases(L, {
      {"return probe.color({r = 1, g = 0.5, b = 0})", "ok: 1 0.5 0 1"},
      {"return probe.color({r = 2, g = -1, b = 0, a = 0.25})", "ok: 2 -1 0 0.25"},
      {"return probe.color({r = 1, g = 1})",
       "error: main.tl:1: quarlo.probe.color: argument 1 (c) field b expected number, got nil"},
      {"return probe.color({r = 'x', g = 1, b = 1, a = 'y'})",
       "error: main.tl:1: quarlo.probe.color: argument 1 (c) field a expected number, got string"},
      {"return probe.color(0xff00ffff)", "error: main.tl:1: quarlo.probe.color: argument 1 (c) expected Color, got number"},
      {"return probe.field({speed = 'fast'})",
       "error: main.tl:1: quarlo.probe.field: argument 1 (opts) field speed expected number, got string"},
      {"return probe.field({})", "ok: 4"},
      {"return probe.field({speed = 9})", "ok: 9"},
      {"return probe.field(setmetatable({}, {__index = function() error('no') end}))", "ok: 4"},
  });
}

// Userdata of another type is reported just as "userdata", without its own type name. The io case
// expects "got nil" because that global doesn't exist in this runtime.
TEST_F(Binding, UserdataReadersNameOtherTypesUserdata) {
  run_cases(L, {
      {"return probe.mesh(probe.map())", "error: main.tl:1: quarlo.probe.mesh: argument 1 (mesh) expected Mesh, got userdata"},
      {"return probe.mesh(io)", "error: main.tl:1: quarlo.probe.mesh: argument 1 (mesh) expected Mesh, got nil"},
      {"return type(probe.map())", "ok: userdata"},
  });
}

TEST_F(Binding, ErrorObjectKeepsItsRecordThroughPcallAndReraise) {
  std::string code =
      "local ok, e = pcall(function()\n"
      "  return probe.number('x')\n"
      "end)\n"
      "assert(not ok and type(e) == 'userdata')\n"
      "local ok2, e2 = pcall(error, e)\n"
      "assert(e2 == e)\n"
      "error(e)\n";
  EXPECT_EQ(eval(L, code), "error: main.tl:2: quarlo.probe.number: argument 1 (x) expected number, got string");
  // Here pcall calls the probe directly, with no line of script in between, so the text has no
  // "main.tl:1: " in front.
  EXPECT_EQ(eval(L, "local ok, e = pcall(probe.fail); return tostring(e)"), "ok: quarlo.probe.fail: called outside Game.ui");
  // Turned into a string and raised again, the text is parsed back into its parts.
  EXPECT_EQ(eval(L, "local ok, e = pcall(function() probe.fail() end)\nerror(tostring(e), 0)"),
            "error: main.tl:1: quarlo.probe.fail: called outside Game.ui");
  // Called from C++ to get at the error object itself: lua_type_name calls it "error", whereas
  // Lua's type() says "userdata". The pop removes the object that lua_pcall left on the stack.
  lua_pushcfunction(L, lua_entry<probe_call_error>);
  ASSERT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
  EXPECT_EQ(lua_type_name(L, -1), "error");
  lua_pop(L, 1);
}

// A failed allocation arrives as an error object, not as a plain string, and other exceptions get
// the prefix "internal error: ". These texts leave out the function's name. The last case calls
// another probe after a caught failure, to show that the state still works.
TEST_F(Binding, ExceptionsFromApiBodiesBecomeLuaErrors) {
  run_cases(L, {
                   {"local ok, e = pcall(probe.alloc) return ok, type(e), tostring(e)",
                    "ok: false, userdata, not enough memory"},
                   {"local ok, e = pcall(probe.throws) return ok, tostring(e)", "ok: false, internal error: codec gave up"},
                   {"probe.alloc()", "error: main.tl:1: not enough memory"},
                   {"probe.stops()", "error: main.tl:1: stopped: the run's time limit"},
                   {"local ok = pcall(probe.alloc) return probe.number(2)", "ok: 2"},  // the state is still sound
               });
}

TEST(ScriptErrorText, FormsByFieldsPresent) {
  const struct {
    ScriptError e;
    const char* want;
  } cases[] = {
      {{"main.tl", 12, "quarlo.draw.rect", "argument 1 (x) expected number, got nil"},
       "main.tl:12: quarlo.draw.rect: argument 1 (x) expected number, got nil"},
      {{"main.tl", 0, "quarlo.save.write", "disk full"}, "main.tl: quarlo.save.write: disk full"},
      {{"main.tl", 0, "", "boom"}, "main.tl: boom"},
      {{"", 7, "", "boom"}, "boom"},
      {{"", 0, "require", "cycle"}, "require: cycle"},
      {{"", 0, "", "just this"}, "just this"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(to_string(c.e), c.want);
  }
  // A LoadError holds either a Teal diagnostic or a ScriptError, and both print in the same file
  // and line form.
  EXPECT_EQ(to_string(LoadError(teal::TealDiagnostic{"main.tl", "bad", 4, 0})), "main.tl:4: bad");
  EXPECT_EQ(to_string(LoadError(ScriptError{"main.tl", 3, "", "x"})), "main.tl:3: x");
}

TEST(ParseLuaError, SplitsPositionAndCutsTraceback) {
  const struct {
    const char* text;
    ScriptError want;
  } cases[] = {
      {"main.tl:7: boom\nstack traceback:\n\t[C]: in ?", {"main.tl", 7, "", "boom"}},
      {"ai/brain.tl:+3: oops  \n", {"ai/brain.tl", 3, "", "oops"}},
      {"main.tl:7: a: b: c", {"main.tl", 7, "", "a: b: c"}},
      {"[string \"x\"]:1: bad", {"", 0, "", "[string \"x\"]:1: bad"}},
      {"my file.tl:7: bad", {"", 0, "", "my file.tl:7: bad"}},
      {"main.tl:seven: bad", {"", 0, "", "main.tl:seven: bad"}},
      {"main.tl:99999999999: bad", {"", 0, "", "main.tl:99999999999: bad"}},
      {":7: bad", {"", 0, "", ":7: bad"}},
      {"no position here", {"", 0, "", "no position here"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_lua_error_message(c.text), c.want);
  }
}

}  // namespace
}  // namespace quarlo::script
