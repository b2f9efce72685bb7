#include "platform/console.h"

#include <csignal>

namespace orvane {
namespace {

volatile std::sig_atomic_t interrupt_flag = 0;
struct sigaction previous_action {};

extern "C" void on_interrupt(int) { interrupt_flag = 1; }

}  // namespace

InterruptScope::InterruptScope() {
  interrupt_flag = 0;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR at once
  sigaction(SIGINT, &action, &previous_action);
}

InterruptScope::~InterruptScope() { sigaction(SIGINT, &previous_action, nullptr); }

bool interrupt_requested() { return interrupt_flag != 0; }

void clear_interrupt_request() { interrupt_flag = 0; }

void request_interrupt() { interrupt_flag = 1; }

}  // namespace orvane
