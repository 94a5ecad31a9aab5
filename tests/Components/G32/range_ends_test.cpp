// Values at the far ends of their types: a stipple counter that is no number, gauge steps and
// drags next to INT_MIN and INT_MAX, and a lightening by any int. Each must land where a nearby
// value would, never wrap.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "g32.h"
#include "g32_blend.h"
#include "g32_rangebars.h"

namespace {

using namespace g32;

constexpr TColor32 kFirst = 0xFF102030, kSecond = 0xFFE0D0C0;

TColor32 StippleAfter(float counter) {
  TBitmap32 b;
  const TColor32 pattern[] = {kFirst, kSecond};
  b.SetStipple(pattern);
  b.StippleCounter = counter;
  return b.GetStippleColor();
}

// A 100 x 16 gauge (buttons 16 long) over [Min, Max] at Position, pressed at X and, when Drag is
// set, moved by Drag pixels before the release; the position it ends at.
int64_t GaugeAfter(int Min, int Max, int Position, int Change, int X, int Drag = INT_MIN) {
  TCustomGaugeBar bar;
  bar.SetMin(Min);
  bar.SetMax(Max);
  bar.SetSmallChange(Change);
  bar.SetLargeChange(Change);
  bar.SetPosition(Position);
  if (X < 0) X = (bar.GetHandleRect().Left + bar.GetHandleRect().Right) / 2;
  bar.MouseDown(mbLeft, 0, X, 8);
  if (Drag != INT_MIN) bar.MouseMove(0, X + Drag, 8);
  bar.MouseUp(mbLeft, 0, X + (Drag == INT_MIN ? 0 : Drag), 8);
  return bar.GetPosition();
}

TEST(RangeEnds, LandNextToTheEndNotAcrossIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::function<int64_t()> actual;
    int64_t expected;
  } cases[] = {
      // A counter that is no number starts the pattern again.
      {"stipple NaN", [&] { return StippleAfter(nan); }, kFirst},
      {"stipple +inf", [&] { return StippleAfter(inf); }, kFirst},
      {"stipple -inf", [&] { return StippleAfter(-inf); }, kFirst},
      {"stipple 3.0 (in range after wrapping)", [&] { return StippleAfter(3.0f); }, kSecond},
      // One click of the right button from INT_MAX - 5, small change 10.
      {"right button at INT_MAX", [] { return GaugeAfter(0, INT_MAX, INT_MAX - 5, 10, 95); },
       INT_MAX},
      {"left button at INT_MIN", [] { return GaugeAfter(INT_MIN, 0, INT_MIN + 5, 10, 3); },
       INT_MIN},
      // Paging right of a handle in the middle of the whole int range by INT_MAX.
      {"page right by INT_MAX", [] { return GaugeAfter(INT_MIN, INT_MAX, 1, INT_MAX, 80); },
       INT_MAX},
      {"page left by INT_MAX", [] { return GaugeAfter(INT_MIN, INT_MAX, -1, INT_MAX, 20); },
       INT_MIN},
      // A press on the handle without a move leaves the position where it was.
      {"drag by 0 at INT_MAX - 5", [] { return GaugeAfter(0, INT_MAX, INT_MAX - 5, 1, -1, 0); },
       INT_MAX - 5},
      {"drag by 0 at INT_MIN + 5", [] { return GaugeAfter(INT_MIN, 0, INT_MIN + 5, 1, -1, 0); },
       INT_MIN + 5},
      {"drag far right", [] { return GaugeAfter(INT_MIN, INT_MAX, 0, 1, -1, 1000); }, INT_MAX},
      // Any amount past a channel's range saturates; alpha is kept.
      {"Lighten INT_MAX", [] { return Lighten(0x80102030, INT_MAX); }, 0x80FFFFFF},
      {"Lighten INT_MIN", [] { return Lighten(0x80102030, INT_MIN); }, 0x80000000},
      {"Lighten 256", [] { return Lighten(0x80102030, 256); }, 0x80FFFFFF},
      {"Lighten -16", [] { return Lighten(0x80102030, -16); }, 0x80001020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual(), c.expected);
  }
}

}  // namespace
