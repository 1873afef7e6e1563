#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarlo/net/clock.h"
#include "quarlo/net/input.h"
#include "quarlo/net/ratelimit.h"
#include "quarlo/net/rng.h"
#include "quarlo/net/rng_vectors.h"

namespace quarlo::net {
namespace {

constexpr double kStep = 1.0 / 60;

TEST(ClockSync, FirstAndLaterSamples) {
  EXPECT_EQ(ClockSync(0).step, kStep);
  EXPECT_EQ(ClockSync(-1).step, kStep);
  EXPECT_EQ(ClockSync(std::nan("")).step, kStep);
  ClockSync c(kStep);
  EXPECT_FALSE(c.synced());
  EXPECT_DOUBLE_EQ(c.target_tick(2.0), 2.0 / kStep + 1);
  c.sample(120, 2.0, 0.5, 0.1);
  ASSERT_TRUE(c.synced());
  EXPECT_NEAR(*c.tick_offset, 93, 1e-9);
  EXPECT_NEAR(c.time_offset, 1.55, 1e-12);
  EXPECT_EQ(c.jitter, 0);
  EXPECT_EQ(c.lead_ticks(), 4);
  EXPECT_NEAR(c.server_time(1.0), 2.55, 1e-12);

  ClockSync same = c;
  same.sample(120, 2.0, 0.5, 0.1);
  EXPECT_NEAR(*same.tick_offset, 93, 1e-9);
  EXPECT_NEAR(same.jitter, 0, 1e-12);
  ClockSync ahead = c;
  ahead.sample(130, 2.0, 0.5, 0.1);  // d is 10 ticks higher
  EXPECT_NEAR(*ahead.tick_offset, 94, 1e-9);
  EXPECT_NEAR(ahead.jitter, 0.1 * 10 * kStep, 1e-12);
  ClockSync negative(kStep);
  negative.sample(1, 0, 0, -0.5);
  EXPECT_EQ(negative.rtt, 0);
  EXPECT_EQ(negative.lead_ticks(), 1);
}

TEST(ClockSync, RateTable) {
  ClockSync c(kStep);
  c.sample(100, 0, 0, 0);  // target_tick(0) = 100 + 1
  double target = c.target_tick(0);
  struct Case {
    double current;
    ClockRate want;
  } cases[] = {
      {target - 31, {ClockRate::Kind::Snap, 1, 101}},
      {target - 30, {ClockRate::Kind::Rate, 1.05, 0}},
      {target - 5, {ClockRate::Kind::Rate, 1.05, 0}},
      {target - 4, {ClockRate::Kind::Rate, 1.02, 0}},
      {target + 2, {ClockRate::Kind::Rate, 0.98, 0}},
      {target + 5, {ClockRate::Kind::Rate, 0.95, 0}},
      {target - 0.75, {ClockRate::Kind::Rate, 1, 0}},
      {target - 0.5, {ClockRate::Kind::Rate, 1, 0}},
  };
  for (const Case& c2 : cases) EXPECT_EQ(c.rate(c2.current, 0), c2.want) << target - c2.current;
  ClockSync low(kStep);
  low.sample(0, 0, 0, 0);
  low.tick_offset = -41;  // target -40
  EXPECT_EQ(low.rate(0, 0), (ClockRate{ClockRate::Kind::Snap, 1, 0}));
  ClockSync high(kStep);
  high.tick_offset = 1e30;
  EXPECT_EQ(high.rate(0, 0).tick, UINT64_MAX);
  high.tick_offset = std::nan("");
  EXPECT_EQ(high.rate(0, 0).kind, ClockRate::Kind::Rate);  // NaN gap fails every comparison
}

TEST(Inputs, Validation) {
  double nan = std::nan("");
  struct Case {
    NetValue value;
    std::string want;  // "" passes
  } cases[] = {
      {NetMap{{"jump", true}, {"x", -1}, {"y", 0.5}}, ""},
      {NetList{}, ""},
      {NetMap{{"x", 1.5}}, "input field \"x\" must be a boolean or a number in [-1, 1] (give the input a schema for more)"},
      {NetMap{{"a", true}, {"x", nan}}, "input field \"x\" must be a boolean or a number in [-1, 1] (give the input a schema for more)"},
      {NetMap{{"s", "left"}}, "input field \"s\" must be a boolean or a number in [-1, 1] (give the input a schema for more)"},
      {NetMap{{"i", 2}}, "input field \"i\" must be a boolean or a number in [-1, 1] (give the input a schema for more)"},
      {NetValue(7), "an input is a record, got integer"},
      {NetList{1}, "an input is a record, got list"},
  };
  for (const Case& c : cases) {
    auto r = validate_input(c.value);
    EXPECT_EQ(r ? std::string() : r.error(), c.want);
  }
  // 07 and the count, then per field 05, the name's length, the name and 02: nine one-letter fields
  // take 38 bytes, and a last field of n letters n + 3 more.
  auto sized = [](size_t total) {
    NetMap m;
    for (int i = 0; i < 9; ++i) m.set(std::string(1, char('a' + i)), true);
    m.set(std::string(total - 41, 'z'), true);
    return NetValue(m);
  };
  EXPECT_EQ(encode_value_bytes(sized(64)).size(), 64u);
  EXPECT_TRUE(validate_input(sized(64)));
  EXPECT_EQ(validate_input(sized(65)).error(), "an input without a schema is at most 64 bytes, this one 65");
}

TEST(Inputs, BufferInsertion) {
  std::vector<NetValue> three{NetValue(1), NetValue(2), NetValue(3)};
  struct Case {
    uint64_t current, tick;
    std::vector<uint64_t> stored;
  } cases[] = {
      {100, 105, {103, 104, 105}},
      {100, 101, {101}},
      {100, 200, {}},
      {100, 160, {158, 159, 160}},
      {100, 161, {159, 160}},
      {0, 1, {1}},
  };
  for (const Case& c : cases) {
    InputBuffer b;
    b.insert(c.tick, three, c.current);
    std::vector<uint64_t> got;
    for (const auto& [t, v] : b.pending) got.push_back(t);
    EXPECT_EQ(got, c.stored) << c.tick;
    if (!got.empty()) {
      EXPECT_EQ(b.newest, got.back());
      EXPECT_EQ(b.pending.at(got.back()), NetValue(1 + int(c.tick - got.back())));
    }
  }
  InputBuffer twice;
  twice.insert(104, {NetValue("first")}, 100);
  twice.insert(104, {NetValue("second")}, 100);
  EXPECT_EQ(twice.pending.at(104), NetValue("first"));
}

TEST(Inputs, TakingRepeatsThenZeroes) {
  InputBuffer fresh;
  EXPECT_EQ(fresh.input_for_tick(5), std::nullopt);
  EXPECT_EQ(fresh.misses, 0u);

  InputBuffer b;
  NetValue held(NetMap{{"x", 0.7}, {"fire", true}, {"name", "bob"}, {"n", 1}, {"l", NetList{1}}, {"z", NetValue()}});
  b.insert(102, {held}, 100);
  EXPECT_EQ(b.input_for_tick(102), held);
  b.insert(105, {NetValue("later")}, 102);
  b.insert(103, {NetValue("early")}, 102);
  EXPECT_EQ(b.input_for_tick(104), held);  // 103 discarded, 104 missing
  EXPECT_EQ(b.misses, 1u);
  EXPECT_FALSE(b.pending.contains(103));
  EXPECT_EQ(b.input_for_tick(105), NetValue("later"));
  EXPECT_EQ(b.repeats, 0u);

  InputBuffer z;
  z.insert(1, {held}, 0);
  ASSERT_TRUE(z.input_for_tick(1));
  for (uint64_t t = 2; t < 10; ++t) EXPECT_EQ(z.input_for_tick(t), held) << t;
  NetValue zero(NetMap{{"x", 0.0}, {"fire", false}, {"name", ""}, {"n", 0}, {"l", NetList{}}, {"z", NetValue()}});
  EXPECT_EQ(z.input_for_tick(10), zero);
  EXPECT_EQ(*z.last, held);
  EXPECT_EQ(z.misses, 9u);
}

TEST(NetRng, ReferenceVectors) {
  for (const RngVector& v : kRngVectors) {
    uint64_t s = NetRng::seed(v.seed);
    EXPECT_EQ(s, v.state) << v.seed;
    for (int i = 0; i < v.draws; ++i) {
      auto d = NetRng::next(s);
      if (v.states[i] != 0) {
        EXPECT_EQ(d.state, v.states[i]) << v.seed;
      }
      EXPECT_EQ(d.value, v.values[i]) << v.seed;
      s = d.state;
    }
  }
  EXPECT_EQ(static_cast<int64_t>(NetRng::seed(0)), -2152535657050944081);
  uint64_t a = NetRng::seed(9), b = a;
  for (int i = 0; i < 1000; ++i) {
    auto da = NetRng::next(a), db = NetRng::next(b);
    ASSERT_EQ(da.value, db.value);
    ASSERT_GE(da.value, 0.0);
    ASSERT_LT(da.value, 1.0);
    ASSERT_NE(da.state, 0u);
    a = da.state, b = db.state;
  }
}

TEST(RateLimits, TokenBucket) {
  double inf = std::numeric_limits<double>::infinity();
  for (double rate : {0.0, -5.0, std::nan(""), inf}) {
    TokenBucket b(rate, 0);
    EXPECT_EQ(b.rate, 10);
    EXPECT_EQ(b.capacity, 20);
  }
  EXPECT_EQ(TokenBucket(0.25, 0).capacity, 1);
  TokenBucket b(10, 0);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(b.take(1, 0));
  EXPECT_FALSE(b.take(1, 0));
  EXPECT_EQ(b.tokens, 0);
  EXPECT_FALSE(b.take(2, 0.1));  // one token arrived; the failed take keeps it and moves last
  EXPECT_NEAR(b.tokens, 1, 1e-12);
  EXPECT_EQ(b.last, 0.1);
  EXPECT_TRUE(b.take(1, 0.1));
  EXPECT_FALSE(b.take(1, 0.05));  // the clock went back: nothing added, last follows it
  EXPECT_EQ(b.last, 0.05);
}

TEST(RateLimits, PeerLimiterRuns) {
  PeerLimiter p(0);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(p.check(1, 0), LimitVerdict::Ok);
  EXPECT_EQ(p.check(1, 0), LimitVerdict::Drop);
  PeerLimiter big(0);
  EXPECT_EQ(big.check(131073, 0), LimitVerdict::Drop);
  EXPECT_NEAR(big.messages.tokens, 399, 1e-9);

  // A flood: every message over the byte budget; violations every half second.
  PeerLimiter f(0);
  std::vector<std::pair<double, LimitVerdict>> timeline{
      {0, LimitVerdict::Drop}, {0.5, LimitVerdict::Drop}, {1, LimitVerdict::Drop}, {1.5, LimitVerdict::Drop},
      {2, LimitVerdict::Drop}, {2.5, LimitVerdict::Drop}, {3, LimitVerdict::Kick}};
  for (auto [t, want] : timeline) EXPECT_EQ(f.check(1 << 20, t), want) << t;
  EXPECT_EQ(f.violations, 7u);

  // A gap above one second starts a new run.
  PeerLimiter g(0);
  EXPECT_EQ(g.check(1 << 20, 0), LimitVerdict::Drop);
  EXPECT_EQ(g.check(1 << 20, 1.5), LimitVerdict::Drop);
  EXPECT_EQ(*g.run_start, 1.5);
  EXPECT_EQ(g.check(1 << 20, 2.5), LimitVerdict::Drop);
  EXPECT_EQ(g.check(1 << 20, 3.5), LimitVerdict::Drop);
  EXPECT_EQ(g.check(1 << 20, 4.5), LimitVerdict::Kick);

  // An accepted message within a second keeps the run; after a quiet second it clears it.
  PeerLimiter h(0);
  EXPECT_EQ(h.check(1 << 20, 0), LimitVerdict::Drop);
  EXPECT_EQ(h.check(1, 0.5), LimitVerdict::Ok);
  EXPECT_TRUE(h.run_start);
  EXPECT_EQ(h.check(1, 1.5), LimitVerdict::Ok);
  EXPECT_FALSE(h.run_start);
}

TEST(RateLimits, InterestFilterHysteresis) {
  Table t;
  t.items[ItemKey::of(1)] = {{"x", 11}, {"y", 0}};
  t.items[ItemKey::of(2)] = {{"x", 10.0}, {"y", 0}};
  t.items[ItemKey::of(3)] = {{"x", 12.5}, {"y", 0}};
  t.items[ItemKey::of(4)] = {{"x", "far"}, {"y", 999}};
  t.items[ItemKey::of(5)] = {{"x", 999}};
  Circle c{0, 0, 10};
  auto keys = [&](const std::set<ItemKey>& visible) {
    std::vector<ItemKey> out;
    for (auto [k, f] : filter_by_interest(t, "x", "y", c, visible)) out.push_back(*k);
    return out;
  };
  EXPECT_EQ(keys({ItemKey::of(1), ItemKey::of(3)}), (std::vector<ItemKey>{ItemKey::of(3)}));
  EXPECT_EQ(keys({}), (std::vector<ItemKey>{ItemKey::of(1), ItemKey::of(3)}));
}

}  // namespace
}  // namespace quarlo::net
