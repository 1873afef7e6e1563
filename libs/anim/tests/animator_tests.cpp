#include "quarlo/anim/animator.h"

#include <gtest/gtest.h>

namespace quarlo::anim {
namespace {

using Events = std::vector<std::string>;

// One joint; clip i moves it along x from 0 to `length` over `length` seconds (length 0: no keys moved).
AnimModel model_of(std::vector<std::pair<std::string, float>> clips) {
  AnimModel m;
  m.skeleton.joints.push_back({std::nullopt, "root", Transform{{}, {0, 0, 9}, {1, 1, 1}}, {}});
  for (auto& [name, length] : clips) {
    AnimClip c{name, length, {}};
    if (length > 0)
      c.channels.push_back({{0, length}, {{0, 0, 0, 0}, {length, 0, 0, 0}}, 0, ChannelPath::Translation, Interpolation::Linear});
    m.clips.push_back(std::move(c));
  }
  return m;
}

AnimatorState state(std::string name, std::size_t clip, bool loop = true, std::vector<AnimatorEvent> events = {},
                    std::optional<std::size_t> next = std::nullopt) {
  AnimatorState s = AnimatorState::make(std::move(name), clip);
  s.loop = loop;
  s.events = std::move(events);
  s.next = next;
  return s;
}

TEST(Animator, FreshAndPlay) {
  const AnimModel m = model_of({{"idle", 1}, {"walk", 1}});
  CharacterAnimator a = CharacterAnimator::with_clips(m);
  ASSERT_EQ(a.states.size(), 2u);
  EXPECT_FLOAT_EQ(a.fade, 0.15f);
  EXPECT_EQ(a.state_name(), std::nullopt);
  EXPECT_EQ(a.time(), 0);
  EXPECT_TRUE(a.update(m, 0.5f).empty());
  Pose p;
  a.sample_pose(m, p);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].translation, (Vec3{0, 0, 9}));

  ASSERT_TRUE(a.play("walk").ok());
  (void)a.update(m, 0.4f);
  ASSERT_TRUE(a.play("walk").ok());  // playing it again changes nothing
  EXPECT_FLOAT_EQ(a.time(), 0.4f);
  EXPECT_EQ(a.state_name(), "walk");

  auto r = a.play("run");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no state \"run\"");
  EXPECT_EQ(a.play("a\"b\n").error(), "no state \"a\\\"b\\n\"");
  EXPECT_EQ(a.state_name(), "walk");
  EXPECT_FLOAT_EQ(a.time(), 0.4f);
}

TEST(Animator, EventWindows) {
  const AnimModel m = model_of({{"walk", 1}});
  CharacterAnimator a = CharacterAnimator::make({state("walk", 0, true, {{"step", 0.5f}, {"land", 0}})}, 0);
  ASSERT_TRUE(a.play("walk").ok());
  struct Step {
    float dt;
    Events want;
    float time;
  } steps[] = {
      {0.6f, {"step"}, 0.6f},
      {0.6f, {"land"}, 0.2f},            // wrapped past the end
      {2.5f, {"step", "land"}, 0.7f},    // a whole lap: each event once
      {0, {}, 0.7f},
      {0.3f, {"land"}, 0.0f},            // 0.7 + 0.3 wraps to 0: an event at 0 is crossed
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.dt);
    EXPECT_EQ(a.update(m, s.dt), s.want);
    EXPECT_NEAR(a.time(), s.time, 1e-5);
  }
}

TEST(Animator, OneShotsEndOnce) {
  const AnimModel m = model_of({{"idle", 1}, {"attack", 0.8f}, {"blink", 0}});
  CharacterAnimator a = CharacterAnimator::make(
      {state("idle", 0), state("attack", 1, false, {{"hit", 0.8f}}, 0), state("die", 1, false), state("blink", 2, false)},
      0.2f);
  ASSERT_TRUE(a.play("attack").ok());
  EXPECT_EQ(a.update(m, 0.5f), Events{});
  EXPECT_EQ(a.update(m, 0.5f), (Events{"hit", "end"}));  // an event at the very end, then the end
  EXPECT_EQ(a.state_name(), "idle");
  ASSERT_TRUE(a.fading.has_value());  // crossfading from the finished one-shot
  EXPECT_FLOAT_EQ(a.fading->playing.time, 0.8f);

  ASSERT_TRUE(a.play("die").ok());
  EXPECT_EQ(a.update(m, 1.0f), Events{"end"});
  EXPECT_EQ(a.update(m, 1.0f), Events{});
  EXPECT_FLOAT_EQ(a.time(), 0.8f);
  Pose p;
  a.sample_pose(m, p);
  EXPECT_NEAR(p[0].translation.x, 0.8f, 1e-5);  // the last pose holds

  // a one-shot of no length ends once per play, not on every update
  ASSERT_TRUE(a.play("blink").ok());
  EXPECT_EQ(a.update(m, 0.1f), Events{"end"});
  EXPECT_EQ(a.update(m, 0.1f), Events{});
  ASSERT_TRUE(a.play("idle").ok());
  ASSERT_TRUE(a.play("blink").ok());
  EXPECT_EQ(a.update(m, 0.1f), Events{"end"});
}

TEST(Animator, CrossfadesBlendTwoStatesAtMost) {
  const AnimModel m = model_of({{"a", 10}, {"b", 10}, {"c", 10}});
  CharacterAnimator an = CharacterAnimator::make({state("a", 0), state("b", 1), state("c", 2)}, 1.0f);
  ASSERT_TRUE(an.play("a").ok());
  EXPECT_FALSE(an.fading.has_value());  // nothing was playing: no fade
  (void)an.update(m, 4);
  ASSERT_TRUE(an.play("b").ok());
  (void)an.update(m, 0.25f);  // a at 4.25, b at 0.25, a quarter of the fade
  Pose p;
  an.sample_pose(m, p);
  EXPECT_NEAR(p[0].translation.x, 4.25f * 0.75f + 0.25f * 0.25f, 1e-4);

  ASSERT_TRUE(an.play("c").ok());  // the new fade starts from b; a is dropped
  ASSERT_TRUE(an.fading.has_value());
  EXPECT_EQ(an.fading->playing.clip, 1u);
  EXPECT_FLOAT_EQ(an.fading->elapsed, 0);
  an.sample_pose(m, p);
  EXPECT_NEAR(p[0].translation.x, 0.25f, 1e-5);  // w = 0: b's pose
  (void)an.update(m, 1.0f);
  EXPECT_FALSE(an.fading.has_value());

  CharacterAnimator cut = CharacterAnimator::make({state("a", 0), state("b", 1)}, 0);
  ASSERT_TRUE(cut.play("a").ok());
  ASSERT_TRUE(cut.play("b").ok());
  EXPECT_FALSE(cut.fading.has_value());
}

TEST(Animator, LevelOfDetail) {
  struct Case {
    float distance;
    std::optional<float> since;
    bool want;
  } cases[] = {
      {20, std::nullopt, true}, {20, 0.05f, false}, {20, 0.0667f, true}, {15, 0.001f, true}, {15.01f, 0.06f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    EXPECT_EQ(anim_lod_step(anim_lod, c.distance, c.since), c.want);
  }
  EXPECT_TRUE(anim_lod_step(AnimLod{15, 0}, 100, 0.0f));
  const AnimModel m = model_of({{"a", 2}});
  EXPECT_FLOAT_EQ(clip_length(m, 0), 2);
  EXPECT_FLOAT_EQ(clip_length(m, 1), 0);
}

}  // namespace
}  // namespace quarlo::anim
