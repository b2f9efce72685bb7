/*
 * Turns a pending interrupt request into an exception at the caller's checkpoint.
 */
#include "platform/console.h"

namespace orvane {

void throw_if_interrupted() {
  if (interrupt_requested()) throw InterruptRequested{};
}

}  // namespace orvane
