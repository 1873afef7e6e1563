// The stop flag: raising, due times, armed deadlines, disarming by cause, and the loop poll. Times are
// either now or an hour away, so no case depends on how fast the machine is.
#include <gtest/gtest.h>

#include <csignal>

#include "quarlo/core/stop_flag.h"
#include "quarlo/core/stop_signals.h"

namespace quarlo {
namespace {

constexpr double kHour = 3600;

struct CleanFlag {
  CleanFlag() { reset(); }
  ~CleanFlag() { reset(); }
  static void reset() {
    for (StopCause c : {StopCause::RunTimeLimit, StopCause::TestTimeLimit}) disarm_stop_deadline(c);
    clear_stop();
  }
};

TEST(StopFlag, ARaisedStopIsDueOnceItsGraceHasPassedAndTheFirstCauseStays) {
  CleanFlag clean;
  EXPECT_EQ(stop_raised(), StopCause::None);
  EXPECT_EQ(stop_due(), StopCause::None);

  raise_stop(StopCause::Terminate, kHour);
  EXPECT_EQ(stop_raised(), StopCause::Terminate);  // the host sees it at once
  EXPECT_EQ(stop_due(), StopCause::None);          // running code gets its grace
  raise_stop(StopCause::Interrupt);                // a later cause does not replace the first
  EXPECT_EQ(stop_raised(), StopCause::Terminate);
  EXPECT_EQ(stop_due(), StopCause::None);

  clear_stop();
  raise_stop(StopCause::Interrupt);
  EXPECT_EQ(stop_due(), StopCause::Interrupt);
  clear_stop();
  EXPECT_EQ(stop_due(), StopCause::None);
}

TEST(StopFlag, AnArmedDeadlineRaisesItselfOnceItHasPassed) {
  CleanFlag clean;
  arm_stop_deadline(StopCause::TestTimeLimit, kHour);
  EXPECT_EQ(stop_due(), StopCause::None);
  EXPECT_EQ(stop_raised(), StopCause::None);

  arm_stop_deadline(StopCause::TestTimeLimit, 0);  // arming again replaces the deadline
  EXPECT_EQ(stop_due(), StopCause::TestTimeLimit);
  EXPECT_EQ(stop_raised(), StopCause::TestTimeLimit);  // raised now, for the readers that only look
  EXPECT_EQ(stop_due(), StopCause::TestTimeLimit);
}

TEST(StopFlag, DisarmingTouchesOnlyItsOwnCause) {
  CleanFlag clean;
  struct Case {
    const char* name;
    StopCause armed, raised, disarmed;
    StopCause due_after;
  } cases[] = {
      {"its passed deadline is gone", StopCause::TestTimeLimit, StopCause::None, StopCause::TestTimeLimit, StopCause::None},
      {"another cause's deadline stays", StopCause::RunTimeLimit, StopCause::None, StopCause::TestTimeLimit,
       StopCause::RunTimeLimit},
      {"a signal's stop stays", StopCause::TestTimeLimit, StopCause::Terminate, StopCause::TestTimeLimit,
       StopCause::Terminate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CleanFlag::reset();
    arm_stop_deadline(c.armed, 0);
    raise_stop(c.raised);
    (void)stop_due();  // lets a passed deadline raise itself where nothing was raised
    disarm_stop_deadline(c.disarmed);
    EXPECT_EQ(stop_due(), c.due_after);
  }
}

TEST(StopFlag, APollThrowsTheDueStopOnItsIntervalWithTheCausesText) {
  CleanFlag clean;
  StopPoll poll(4);
  for (int i = 0; i < 8; ++i) EXPECT_NO_THROW(poll());
  raise_stop(StopCause::RunTimeLimit);
  EXPECT_NO_THROW(poll());
  EXPECT_NO_THROW(poll());
  EXPECT_NO_THROW(poll());
  try {
    poll();
    ADD_FAILURE() << "the fourth call reads the flag";
  } catch (const StopRequested& e) {
    EXPECT_EQ(e.cause(), StopCause::RunTimeLimit);
    EXPECT_STREQ(e.what(), "stopped: the run's time limit");
  }
  clear_stop();
  raise_stop(StopCause::Terminate);
  try {
    throw_if_stopped();
    ADD_FAILURE() << "a due stop throws";
  } catch (const StopRequested& e) {
    EXPECT_STREQ(e.what(), "stopped: SIGTERM asked the run to end");
  }
}

// The handler in this process: the signal raises the flag with the grace, is remembered after the flag
// is cleared, and leaves both signals at their default action for the next one.
TEST(StopSignals, TheFirstSignalRaisesTheFlagAndRestoresTheDefaultActions) {
  CleanFlag clean;
  install_stop_signals();
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_EQ(stop_raised(), StopCause::Terminate);
  clear_stop();
  EXPECT_EQ(stop_signal_received(), StopCause::Terminate);
  for (int sig : {SIGTERM, SIGINT}) {
    struct sigaction now {};
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
  }
}

}  // namespace
}  // namespace quarlo
