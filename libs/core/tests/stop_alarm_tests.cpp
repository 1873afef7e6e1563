// The stop alarm: it rings on the thread that set it once a stop falls due, a raised stop after its
// grace and an armed deadline alike, at once for a stop already due, once for each stop, and on the
// thread that took it over last, also on a thread that had its signal blocked. The stops fall due within milliseconds; the waits are bounded only
// against a hang.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "quarlo/core/stop_alarm.h"
#include "quarlo/core/stop_flag.h"

namespace quarlo {
namespace {

std::atomic<int> rings{0};
std::atomic<pid_t> rang_on{0};

void count_ring() noexcept {
  rings.fetch_add(1);
  rang_on.store(gettid());
}

struct CleanAlarm {
  CleanAlarm() { reset(); }
  ~CleanAlarm() { reset(); }
  static void reset() {
    for (StopCause c : {StopCause::TestTimeLimit, StopCause::Terminate}) disarm_stop_deadline(c);
    clear_stop();
    rings.store(0);
    rang_on.store(0);
  }
};

bool wait_for_rings(int n) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rings.load() < n) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(StopAlarm, RingsOnItsThreadOnceForEachStopThatFallsDue) {
  CleanAlarm clean;
  ASSERT_TRUE(set_stop_alarm(&count_ring));
  arm_stop_deadline(StopCause::TestTimeLimit, 0.02);
  ASSERT_TRUE(wait_for_rings(1));
  EXPECT_EQ(rang_on.load(), gettid());
  EXPECT_EQ(stop_due(), StopCause::TestTimeLimit);

  disarm_stop_deadline(StopCause::TestTimeLimit);
  raise_stop(StopCause::Terminate, 0.02);  // a signal's stop, after its grace
  ASSERT_TRUE(wait_for_rings(2));
  EXPECT_EQ(stop_due(), StopCause::Terminate);

  clear_stop();
  raise_stop(StopCause::TestTimeLimit);  // due at once
  ASSERT_TRUE(wait_for_rings(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rings.load(), 3);  // a due stop rings once
}

TEST(StopAlarm, AStopAlreadyDueRingsAsTheAlarmIsSetAndAnotherThreadTakesItOver) {
  CleanAlarm clean;
  ASSERT_TRUE(set_stop_alarm(&count_ring));
  raise_stop(StopCause::TestTimeLimit);
  ASSERT_TRUE(wait_for_rings(1));  // here, where the alarm was
  pid_t other = 0;
  std::thread([&] {
    other = gettid();
    ASSERT_TRUE(set_stop_alarm(&count_ring));
    ASSERT_TRUE(wait_for_rings(2));
    EXPECT_EQ(rang_on.load(), gettid());
  }).join();
  EXPECT_NE(other, gettid());
  clear_stop();
  ASSERT_TRUE(set_stop_alarm(&count_ring));  // back to this thread
  arm_stop_deadline(StopCause::TestTimeLimit, 0.02);
  ASSERT_TRUE(wait_for_rings(3));
  EXPECT_EQ(rang_on.load(), gettid());
}

// A thread that inherited a mask blocking the alarm's signal (a parent's, across exec) still hears it.
TEST(StopAlarm, RingsOnAThreadThatHadItsSignalBlocked) {
  CleanAlarm clean;
  std::thread([] {
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, stop_alarm_signal());
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr), 0);
    ASSERT_TRUE(set_stop_alarm(&count_ring));
    arm_stop_deadline(StopCause::TestTimeLimit, 0.02);
    ASSERT_TRUE(wait_for_rings(1));
    EXPECT_EQ(rang_on.load(), gettid());
  }).join();
  ASSERT_TRUE(set_stop_alarm(&count_ring));  // the alarm back on this thread, not on the ended one
}

}  // namespace
}  // namespace quarlo
