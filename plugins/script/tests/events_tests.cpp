// quarlo.events through a Lua game: what a publish puts on the bus and when, who receives it and in
// what form, engine and foreign payloads, handler errors, and the argument errors.
#include <gtest/gtest.h>

#include "driven_game.h"
#include "input_messages.h"
#include "plugin_state.h"

namespace quarlo::script {
namespace {

using testing::bytes_of;
using testing::DrivenGame;

// Handlers log what they receive and the phase of the game they receive it in.
const char* kEventsGame =
    "quarlo = require('quarlo')\n"
    "got = {}\n"
    "phase = 'load'\n"
    "function note(tag) return function(p) got[#got + 1] = tag .. '@' .. phase .. ':' .. (p.n or '-') end end\n"
    "return {update = function() phase = 'update' .. quarlo.time.frame() end}\n";

std::string got(DrivenGame& g) { return g.take("got", " "); }

TEST(Events, PublishedAfterTheFrameDeliveredAtTheNextDispatch) {
  DrivenGame g(kEventsGame);
  g.watch("script.score");
  g.watch("7");
  g.watch("app.quit");
  ASSERT_EQ(g.eval("quarlo.events.subscribe('script.score', note('a'))"
                   " quarlo.events.publish('script.score', {n = 1})"
                   " quarlo.events.subscribe('script.score', note('b'))"
                   " quarlo.events.publish('script.score', {n = 2})"
                   " quarlo.events.publish('script.score')"
                   " quarlo.events.publish(7) quarlo.app.quit()"),
            "ok:");
  g.frame();
  EXPECT_EQ(got(g), "");  // never inside the frame that published
  g.frame();              // delivered at the dispatch that opens the next frame, before its update
  EXPECT_EQ(got(g), "a@update1:1 b@update1:1 a@update1:2 b@update1:2 a@update1:- b@update1:-");
  std::vector<std::string> kinds;
  for (const BusEvent& e : g.seen) kinds.push_back(std::string(e.name()) + " " + std::string(e.payload().begin(), e.payload().end()));
  // The frame's engine messages reach the bus before its script events; events keep publish order.
  EXPECT_EQ(kinds, (std::vector<std::string>{"app.quit ", "script.score {\"n\":1}", "script.score {\"n\":2}",
                                             "script.score {}", "7 {}"}));
}

TEST(Events, EachHandlerGetsItsOwnTableAndErrorsDoNotStopTheOthers) {
  DrivenGame g(kEventsGame);
  ASSERT_EQ(g.eval("quarlo.events.subscribe('script.x', function(p) p.n = 'changed' error('handler failed') end)"
                   " quarlo.events.subscribe('script.x', note('second'))"
                   " quarlo.events.subscribe('script.x', function(p) quarlo.events.subscribe('script.x', note('late')) end)"),
            "ok:");
  g.frame();
  for (int i = 0; i < 3; ++i) g.publish("script.x", bytes_of("{\"n\":5}"));
  g.frame();
  // A subscription made inside a handler applies to the events after that one.
  EXPECT_EQ(got(g), "second@update1:5 second@update1:5 late@update1:5 second@update1:5 late@update1:5 late@update1:5");
  std::vector<std::string> lines = g.log.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "main.tl:1: handler failed"), 1);
  EXPECT_EQ(g.plugin().error_count, 3u);
}

TEST(Events, EngineForeignAndDeepPayloads) {
  DrivenGame g(kEventsGame);
  ASSERT_EQ(g.eval("quarlo.events.subscribe('platform.key', note('key'))"
                   " quarlo.events.subscribe('script.raw', note('raw'))"
                   " quarlo.events.subscribe('ui.thing', note('ui'))"),
            "ok:");
  g.frame();
  g.publish("platform.key", testing::key_bytes(0x2C, true));
  g.publish("script.raw", bytes_of("not json"));
  g.publish("script.raw", bytes_of("[1, 2]"));
  g.publish("script.raw", bytes_of("{\"n\": 3}"));
  g.publish("ui.thing", bytes_of("{\"n\": 3}"));  // an engine family: its payload is binary, never parsed
  g.publish("script.raw", bytes_of(std::string(300, '[') + std::string(300, ']')));
  g.frame();
  EXPECT_EQ(got(g), "key@update1:- raw@update1:- raw@update1:- raw@update1:3 ui@update1:-");
  EXPECT_TRUE(g.log.contains("[main.lua] quarlo.events: \"script.raw\" payload nests deeper than 200 levels; not delivered"));
  EXPECT_EQ(g.plugin().error_count, 0u);
}

TEST(Events, ArgumentErrors) {
  DrivenGame g(kEventsGame);
  g.watch("ui.hud");
  const struct {
    const char* code;
    const char* error;
  } cases[] = {
      {"quarlo.events.publish('platform.key')",
       "quarlo.events.publish: argument 1 (name) \"platform.key\" uses the reserved engine prefix \"platform.\"; publish script "
       "events under \"script.\""},
      {"quarlo.events.publish('app.quit')",
       "quarlo.events.publish: argument 1 (name) \"app.quit\" uses the reserved engine prefix \"app.\"; publish script events "
       "under \"script.\""},
      {"quarlo.events.publish('ui.hud', {})",
       "quarlo.events.publish: argument 1 (name) \"ui.hud\" uses the reserved engine prefix \"ui.\"; publish script events "
       "under \"script.\""},
      {"quarlo.events.publish('net.out')",
       "quarlo.events.publish: argument 1 (name) \"net.out\" uses the reserved engine prefix \"net.\"; publish script events "
       "under \"script.\""},
      {"quarlo.events.publish('')", "quarlo.events.publish: argument 1 (name) must not be empty"},
      {"quarlo.events.publish(true)", "quarlo.events.publish: argument 1 (name) expected string, got boolean"},
      {"quarlo.events.publish('script.a', 5)", "quarlo.events.publish: argument 2 (payload) expected table, got number"},
      {"quarlo.events.publish('script.a', {f = print})",
       "quarlo.events.publish: argument 2 (payload) field \"f\" is a function, not serializable"},
      {"local t = {} t.t = t quarlo.events.publish('script.a', t)",
       "quarlo.events.publish: argument 2 (payload) field \"t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t."
       "t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t.t\" nests deeper than 64 tables (a cycle?), not serializable"},
      {"quarlo.events.subscribe('script.a')", "quarlo.events.subscribe: argument 2 (fn) expected function, got nil"},
      {"quarlo.events.subscribe('script.a', {})", "quarlo.events.subscribe: argument 2 (fn) expected function, got table"},
      {"quarlo.events.subscribe(nil, 5)", "quarlo.events.subscribe: argument 1 (name) expected string, got nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(g.eval(c.code), std::string("error: main.tl:1: ") + c.error) << c.code;
  g.frame();
  g.dispatch();
  EXPECT_TRUE(g.state().events.queued.empty());
  EXPECT_TRUE(g.state().events.subscriptions.empty());
  EXPECT_TRUE(g.seen.empty());
}

}  // namespace
}  // namespace quarlo::script
