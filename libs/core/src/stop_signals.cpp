// stop_signals.cpp: the handler does only what a signal handler may: restores the default actions,
// stores the cause and raises the flag, keeping errno as it found it.
#include "quarlo/core/stop_signals.h"

#include <cerrno>
#include <csignal>

#include <atomic>

namespace quarlo {
namespace {

std::atomic<uint8_t> first_signal{0};  // a StopCause; written once by the handler

extern "C" void on_stop_signal(int sig) {
  int saved = errno;
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  StopCause cause = sig == SIGINT ? StopCause::Interrupt : StopCause::Terminate;
  uint8_t none = 0;
  first_signal.compare_exchange_strong(none, static_cast<uint8_t>(cause));
  raise_stop(cause, kSignalStopGrace);
  errno = saved;
}

}  // namespace

void install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  action.sa_flags = SA_RESTART;  // reads, writes and waits under way go on; the loop notices the flag
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

StopCause stop_signal_received() noexcept { return static_cast<StopCause>(first_signal.load()); }

}  // namespace quarlo
