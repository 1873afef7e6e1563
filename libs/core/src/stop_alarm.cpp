// stop_alarm.cpp: one POSIX timer on CLOCK_MONOTONIC, aimed at one thread (SIGEV_THREAD_ID) and set to
// the moment the stop flag falls due next. Whoever changes the flag's words sets it again, a signal
// handler included (timer_settime may be called there), and checks the words afterwards: two threads
// setting it at once leave the later words' time behind. The handler rings only for a stop that is due;
// a timer that went off early (its deadline moved) is set again. A due stop rings once: the timer is
// one-shot and stays unset until the flag changes. The signal is unblocked on the thread the timer aims
// at: a parent that blocks real-time signals leaves them blocked across exec, and a blocked alarm would
// stay pending for ever.
#include "quarlo/core/stop_alarm.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "stop_alarm_timer.h"

namespace quarlo {
namespace {

std::atomic<StopAlarm> alarm_ring{nullptr};  // what the handler runs
std::atomic<timer_t> alarm_timer{};          // valid while alarm_ready
std::atomic<bool> alarm_ready{false};        // the timer exists
std::atomic<uint64_t> alarm_owner{0};        // takings-over so far; the last one owns the timer
thread_local uint64_t owned_alarm = 0;       // this thread's taking-over, 0: none (an id may come back)
std::once_flag alarm_handler_installed;
static_assert(std::atomic<timer_t>::is_always_lock_free && std::atomic<StopAlarm>::is_always_lock_free);

extern "C" void on_stop_alarm(int) {
  int saved = errno;
  if (stop_due_time_passed()) {
    if (StopAlarm f = alarm_ring.load()) f();
  } else {
    reset_stop_alarm();
  }
  errno = saved;
}

void set_alarm_timer(timer_t t, uint64_t at_us) noexcept {
  itimerspec spec{};  // all zero: unset
  spec.it_value.tv_sec = static_cast<time_t>(at_us / 1000000u);
  spec.it_value.tv_nsec = static_cast<long>(at_us % 1000000u) * 1000;
  (void)timer_settime(t, TIMER_ABSTIME, &spec, nullptr);  // a time already past goes off at once
}

}  // namespace

int stop_alarm_signal() { return SIGRTMIN + 1; }

void reset_stop_alarm() noexcept {
  if (!alarm_ready.load()) return;
  timer_t t = alarm_timer.load();
  for (int tries = 0; tries < 4; ++tries) {  // another thread changed the words meanwhile: set again
    uint64_t at = next_stop_due_us();
    set_alarm_timer(t, at);
    if (next_stop_due_us() == at) return;
  }
}

bool set_stop_alarm(StopAlarm on_due) {
  alarm_ring.store(on_due);
  std::call_once(alarm_handler_installed, [] {
    struct sigaction action {};
    action.sa_handler = on_stop_alarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // calls under way go on where the system lets them
    sigaction(stop_alarm_signal(), &action, nullptr);
  });
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, stop_alarm_signal());
  if (pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr) != 0) return false;
  if (!alarm_ready.load() || owned_alarm == 0 || alarm_owner.load() != owned_alarm) {
    if (alarm_ready.exchange(false)) timer_delete(alarm_timer.load());
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = stop_alarm_signal();
    event._sigev_un._tid = gettid();
    timer_t made{};
    if (timer_create(CLOCK_MONOTONIC, &event, &made) != 0) return false;
    alarm_timer.store(made);
    owned_alarm = alarm_owner.fetch_add(1) + 1;
    alarm_ready.store(true);
  }
  reset_stop_alarm();
  return true;
}

}  // namespace quarlo
