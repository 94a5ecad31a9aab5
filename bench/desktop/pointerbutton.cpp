/*
 * Holds one Xlib connection for the object's life and polls the server's pointer state until the
 * first button reaches the asked state or the bound runs out, stamping each answer on the steady
 * clock.
 */
#include "pointerbutton.h"

#include <X11/Xlib.h>

#include <thread>

namespace {
int64_t Micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

PointerButton::PointerButton(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
}

PointerButton::~PointerButton() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<int64_t> PointerButton::WaitFor(bool down, std::chrono::milliseconds bound,
                                              int64_t* within_us) {
  if (!display_) return std::nullopt;
  auto* display = static_cast<Display*>(display_);
  const Window root = DefaultRootWindow(display);
  // The deadline in microseconds: a 50 ms bound ends 50,000 µs from now.
  const int64_t end = Micros() + bound.count() * 1000;
  int64_t asked_before = Micros();
  for (;;) {
    const int64_t asked = Micros();
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, root, &root_return, &child, &rx, &ry, &wx, &wy, &mask);
    const int64_t answered = Micros();
    if (((mask & Button1Mask) != 0) == down) {
      *within_us = answered - asked_before;
      return answered;
    }
    // Checked only after the state test, so a matching answer that arrives past the deadline still
    // counts.
    if (answered > end) return std::nullopt;
    asked_before = asked;
    // A round trip apart is close enough; the server is not kept busy answering.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}
