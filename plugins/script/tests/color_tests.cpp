// quarlo.color through a Lua game: the table forms, packing, hex texts, mixing left unclamped, the
// named colours as fresh tables, and the argument errors.
#include <gtest/gtest.h>

#include "driven_game.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// Checks quarlo.color by running one-line Lua snippets in a driven game and comparing the text
// eval returns. A snippet that succeeds answers "ok:" followed by its returned values; one that
// raises answers "error:" with the place in main.tl and the message. The value test first defines
// the global show, because its snippets return whole colours as text through it. The other test
// builds its snippets from malformed hex texts and expects the text quoted back in the message.
const char* kColorGame = "quarlo = require('quarlo')\nreturn {}\n";
// A colour as text: r g b a with %.17g.
const char* kShow = "function show(c) return string.format('%.17g %.17g %.17g %.17g', c.r, c.g, c.b, c.a) end\n";

TEST(Color, Values) {
  DrivenGame g(kColorGame);
  ASSERT_EQ(g.eval(kShow), "ok:");
  // Packing puts red in the top byte and alpha in the lowest, so red is 0xff0000ff, or 4278190335.
  // It clamps and rounds the channels: 2 gives ff, -1 gives 00, 0.5 gives 80, and a missing a
  // counts as 1. In lerp the factor is clamped, so 2 acts as 1, but the channels are not: halfway
  // from -1 to 3 is 1, and an end of -3 stays -3.
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {
      {"return quarlo.color.pack(quarlo.color.red)", "ok: 4278190335"},
      {"return string.format('%08x', quarlo.color.pack(quarlo.color.gray))", "ok: 808080ff"},
      {"return string.format('%08x', quarlo.color.pack(quarlo.color.dim))", "ok: ffffff40"},
      {"return quarlo.color.pack(quarlo.color.transparent)", "ok: 0"},
      {"return string.format('%08x', quarlo.color.pack({r = 2, g = -1, b = 0.5}))", "ok: ff0080ff"},
      {"return show(quarlo.color.rgb(1.5, -2, 0.25))", "ok: 1 0 0.25 1"},
      {"return show(quarlo.color.rgba(0.5, 0.5, 0.5, 7))", "ok: 0.5 0.5 0.5 1"},
      {"return show(quarlo.color.hex('#FF8000')) == show(quarlo.color.hex('#ff8000'))", "ok: true"},
      {"return show(quarlo.color.hex('#ff8000'))", "ok: 1 0.50196078431372548 0 1"},
      {"return quarlo.color.hex('#ff800080').a == 128 / 255", "ok: true"},
      {"return show(quarlo.color.hex(123456))", "error: main.tl:1: quarlo.color.hex: argument 1 (s) expected \"#rrggbb\" or \"#rrggbbaa\", got \"123456\""},
      {"return show(quarlo.color.with_alpha({r = 2, g = 0, b = 0}, 5))", "ok: 2 0 0 1"},
      {"return show(quarlo.color.lerp(quarlo.color.black, quarlo.color.white, 2))", "ok: 1 1 1 1"},
      {"return show(quarlo.color.lerp({r = 0.1, g = 0, b = 0}, quarlo.color.white, 0))", "ok: 0.10000000149011612 0 0 1"},
      {"return show(quarlo.color.lerp({r = -1, g = 0, b = 0}, {r = 3, g = 0, b = 0}, 0.5))", "ok: 1 0 0 1"},
      {"return show(quarlo.color.lerp({r = -1, g = 0, b = 0}, {r = -3, g = 0, b = 0}, 1))", "ok: -3 0 0 1"},
      {"return quarlo.color.white ~= quarlo.color.white", "ok: true"},
      {"local w = quarlo.color.white w.r = 0 return quarlo.color.white.r", "ok: 1.0"},
      {"return quarlo.color.purple, quarlo.color[1]", "ok: nil, nil"},
      {"return quarlo.color.pack(0xff0000ff)",
       "error: main.tl:1: quarlo.color.pack: argument 1 (c) expected Color, got number"},
      {"return quarlo.color.rgb(1, 2)", "error: main.tl:1: quarlo.color.rgb: argument 3 (b) expected number, got nil"},
      {"return quarlo.color.with_alpha({r = 1, b = 1}, 1)",
       "error: main.tl:1: quarlo.color.with_alpha: argument 1 (c) field g expected number, got nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(g.eval(c.code), c.want);
  }
}

TEST(Color, RejectedHexTextsAreQuoted) {
  DrivenGame g(kColorGame);
  // The text is pasted between single quotes in the Lua source, so a text added here must hold no
  // quote or backslash.
  for (const char* text : {"ff8000", "#f80", "#ff8000 ", "##ff8000", "#gg8000", "nope"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(g.eval(std::string("return quarlo.color.hex('") + text + "')"),
              std::string("error: main.tl:1: quarlo.color.hex: argument 1 (s) expected \"#rrggbb\" or \"#rrggbbaa\", got \"") +
                  text + "\"");
  }
}

}  // namespace
}  // namespace quarlo::script
