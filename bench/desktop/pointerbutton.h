#pragma once
// The pointer's first button as an X server holds it, asked of the server itself, so that a
// press or release another client (xdotool) makes is placed on the steady clock: the first
// answer that shows the change came after the server made it, and the answer before came
// before. Kept apart from the rest of the benchmark, whose names Xlib's macros would meet.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class PointerButton {
 public:
  explicit PointerButton(const std::string& display);
  ~PointerButton();
  PointerButton(const PointerButton&) = delete;
  PointerButton& operator=(const PointerButton&) = delete;

  // Whether the server answered.
  bool Open() const { return display_ != nullptr; }
  // Asks until the first button is `down`, at most `bound`. Answers when (steady clock, in
  // microseconds) the first answer showing it came, and in `within_us` how long before that the
  // question before was asked: the change lies between. Nothing when it did not come.
  std::optional<int64_t> WaitFor(bool down, std::chrono::milliseconds bound, int64_t* within_us);

 private:
  void* display_ = nullptr;
};
