#pragma once
// The tests' meter of drawing work: it counts what the canvas reports through its work hook and
// stops a paint that does more than its budget by throwing from the drawing call, so a runaway
// loop fails at once in any build. Only for paints a test calls itself (PaintTo, a canvas),
// never for those the toolkit's paint events run.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "ui_canvas.h"

namespace vant {

// Raised by a paint that does more work than its PaintMeter allows.
class EPaintBudget : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Meters nest; the innermost counts.
class PaintMeter final : public PaintWorkHook {
 public:
  PaintMeter(int64_t max_pixels, int64_t max_spans)
      : outer_(SetPaintWorkHook(this)), max_pixels_(max_pixels), max_spans_(max_spans) {}
  ~PaintMeter() { SetPaintWorkHook(outer_); }
  PaintMeter(const PaintMeter&) = delete;
  PaintMeter& operator=(const PaintMeter&) = delete;
  int64_t Pixels() const { return pixels_; }
  int64_t Spans() const { return spans_; }

  void Charge(int64_t pixels, int64_t spans) override {
    pixels_ += pixels;
    spans_ += spans;
    if (pixels_ > max_pixels_ || spans_ > max_spans_)
      throw EPaintBudget("a paint touched " + std::to_string(pixels_) + " pixels in " +
                         std::to_string(spans_) + " spans, beyond its budget of " +
                         std::to_string(max_pixels_) + " and " + std::to_string(max_spans_));
  }

 private:
  PaintWorkHook* outer_;
  int64_t max_pixels_, max_spans_;
  int64_t pixels_ = 0, spans_ = 0;
};

}  // namespace vant
