/*
 * Tests the gauge and range bars: arrow-button sizing, clamping of position and limits, the events
 * a change fires, handle placement and hit zones, press-and-hold repeats, dragging and painting.
 * Each test builds a fresh bar, which the comments give as 100 x 16 and horizontal by default. It
 * drives the bar through setters and mouse calls, then reads back geometry, positions or canvas
 * pixels. Tests that repeat on a timer first install a ClockScope, so that PollTimer sees only the
 * time the test advances. The last test checks that an access object writes to its master bar and,
 * once one is set, to its slave too.
 */
#include "g32_rangebars.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "clock.h"

namespace {

using namespace g32;

// Installs the manual clock as the global clock for its lifetime and clears it again on
// destruction. Each test declares it before the bar, so the bar is destroyed while the clock is
// still installed.
struct ClockScope {
  vant::ManualClock clock;
  ClockScope() { vant::SetClock(&clock); }
  ~ClockScope() { vant::SetClock(nullptr); }
};

// With the default 100 x 16 bar, each button is as long as the bar is thick (16), and the boundary
// is the rest: 100 - 2 * 16 = 68.
TEST(ArrowBar, ButtonGeometry) {
  TCustomGaugeBar bar;
  EXPECT_EQ(bar.EffectiveButtonSize(), 16);  // 100 x 16 horizontal
  EXPECT_EQ(bar.BoundaryLength(), 68);
  // At 20 wide, two 16-pixel buttons do not fit, so each gets half the length, 10.
  bar.SetSize(20, 16);
  EXPECT_EQ(bar.EffectiveButtonSize(), 10);
  bar.SetSize(100, 40);
  EXPECT_EQ(bar.EffectiveButtonSize(), 32);
  bar.SetShowArrows(false);
  EXPECT_EQ(bar.EffectiveButtonSize(), 0);
  bar.SetShowArrows(true);
  // The single border takes a pixel off each side, leaving 14 of the 16 pixels across, and the
  // buttons shrink with it.
  bar.SetBorderStyle(bsSingle);
  bar.SetSize(100, 16);
  EXPECT_EQ(bar.Thickness(), 14);
  EXPECT_EQ(bar.EffectiveButtonSize(), 14);
  EXPECT_EQ(bar.GetMouseInfo(0, 5), miNone);  // the border is outside the client
  EXPECT_EQ(bar.GetMouseInfo(1, 5), miBtnLeft);
  EXPECT_EQ(bar.GetMouseInfo(98, 5), miBtnRight);
}

// Any button size: the buttons share the length between them at most, a negative size shows none,
// and the bar still paints with its handle inside.
TEST(ArrowBar, ButtonSizesAtTheEndsOfInt) {
  // The requested size, the effective button size expected and the boundary left. For example, 49
  // gives 100 - 2 * 49 = 2, any size from 50 up is capped at 50 with nothing left, and any
  // negative size gives no buttons and the full 100.
  struct Case {
    int size, button, boundary;
  } cases[] = {{10, 10, 80},     {49, 49, 2},          {50, 50, 0},  {51, 50, 0},
               {INT_MAX, 50, 0}, {INT_MAX - 1, 50, 0}, {-1, 0, 100}, {INT_MIN, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TCustomGaugeBar bar;  // 100 x 16, horizontal
    bar.SetButtonSize(c.size);
    // The stored size is returned as given; only the effective size is capped.
    EXPECT_EQ(bar.GetButtonSize(), c.size);
    EXPECT_EQ(bar.EffectiveButtonSize(), c.button);
    EXPECT_EQ(bar.BoundaryLength(), c.boundary);
    // The edge pixels hit a button only when the effective size is positive.
    EXPECT_EQ(bar.GetMouseInfo(0, 5) == miBtnLeft, c.button > 0);
    EXPECT_EQ(bar.GetMouseInfo(99, 5) == miBtnRight, c.button > 0);
    TBitmap32 canvas;
    bar.Paint(canvas);
    EXPECT_EQ(canvas.Width(), 100);
    const TRect h = bar.GetHandleRect();
    EXPECT_GE(h.Left, 0);
    EXPECT_LE(h.Right, 100);
  }
}

TEST(GaugeBar, PositionAndLimits) {
  TCustomGaugeBar bar;
  std::vector<std::string> events;
  bar.OnChange = [&](TObject*) { events.push_back("change"); };
  bar.OnUserChange = [&](TObject*) { events.push_back("user"); };
  // Setting the same position twice fires OnChange only once, and a programmatic change never
  // fires OnUserChange.
  bar.SetPosition(50);
  bar.SetPosition(50);  // unchanged: nothing
  EXPECT_EQ(events, (std::vector<std::string>{"change"}));
  // A position past Max (default 100) is clamped to Max.
  bar.SetPosition(500);
  EXPECT_EQ(bar.GetPosition(), 100);
  bar.SetPosition(50);
  bar.SetMin(10);
  events.clear();
  bar.SetMax(5);  // not above Min: Min + 1, and the position follows
  EXPECT_EQ(bar.GetMax(), 11);
  EXPECT_EQ(bar.GetPosition(), 11);
  EXPECT_EQ(events, (std::vector<std::string>{"change"}));
  // Non-positive small and large changes are raised to 1.
  bar.SetSmallChange(0);
  bar.SetLargeChange(-3);
  EXPECT_EQ(bar.GetSmallChange(), 1);
  EXPECT_EQ(bar.GetLargeChange(), 1);

  // While loading, Min and Max are stored as given; the handle then sits at the start.
  TCustomGaugeBar loading;
  // While Loading, the Max-above-Min correction is skipped, so an inverted range is kept and the
  // handle falls back to the boundary start.
  loading.Loading = true;
  loading.SetMin(30);
  loading.SetMax(20);
  EXPECT_EQ(loading.GetMax(), 20);
  EXPECT_EQ(loading.HandleStart(), loading.BoundaryStart());
}

// At 116 wide the boundary is 116 - 32 = 84 and the handle takes 16, leaving 68 pixels of travel.
// Position 20 (Max) sits at 68 and position 1 (Min) at 0.
TEST(GaugeBar, HandlePlacementAndZones) {
  TCustomGaugeBar bar;
  bar.SetSize(116, 16);  // boundary 84, handle 16
  bar.SetMin(1);
  bar.SetMax(20);
  ASSERT_EQ(bar.BoundaryLength(), 84);
  ASSERT_EQ(bar.EffectiveHandleSize(), 16);
  bar.SetPosition(20);
  EXPECT_EQ(bar.HandleStart() - bar.BoundaryStart(), 68);
  bar.SetPosition(1);
  EXPECT_EQ(bar.HandleStart() - bar.BoundaryStart(), 0);
  EXPECT_EQ(bar.GetMouseInfo(20, 8), miHandle);
  // With the handle at the start, x = 40 lies right of it. Once position 20 moves the handle to 16
  // + 68 = 84, the same x lies left of it.
  EXPECT_EQ(bar.GetMouseInfo(40, 8), miRightSp);
  bar.SetPosition(20);
  EXPECT_EQ(bar.GetMouseInfo(40, 8), miLeftSp);
  EXPECT_EQ(bar.GetMouseInfo(5, 8), miBtnLeft);
  EXPECT_EQ(bar.GetMouseInfo(115, 8), miBtnRight);
  // y = 20 is below the 16-pixel-high bar.
  EXPECT_EQ(bar.GetMouseInfo(50, 20), miNone);
}

TEST(GaugeBar, PressAndHoldRepeats) {
  ClockScope time;
  TCustomGaugeBar bar;
  int changes = 0, users = 0;
  bar.OnChange = [&](TObject*) { ++changes; };
  bar.OnUserChange = [&](TObject*) { ++users; };
  // Pressing the right button steps at once. The first repeat comes 600 ms later, and each later
  // repeat every 100 ms.
  bar.MouseDown(mbLeft, 0, 95, 8);  // right button: one step at once
  EXPECT_EQ(bar.GetPosition(), 1);
  bar.PollTimer();
  time.clock.AdvanceMillis(599);
  bar.PollTimer();
  EXPECT_EQ(bar.GetPosition(), 1);
  time.clock.AdvanceMillis(1);
  bar.PollTimer();
  EXPECT_EQ(bar.GetPosition(), 2);
  EXPECT_EQ(bar.TimerInterval(), 100);
  // Each pass checks the 100 ms interval from both sides: at 99 ms nothing changes, and at 100 ms
  // there is one step. The three passes take the position from 2 to 5.
  for (int i = 0; i < 3; ++i) {
    time.clock.AdvanceMillis(99);
    bar.PollTimer();
    EXPECT_EQ(bar.GetPosition(), 2 + i);
    time.clock.AdvanceMillis(1);
    bar.PollTimer();
    EXPECT_EQ(bar.GetPosition(), 3 + i);
  }
  bar.MouseUp(mbLeft, 0, 95, 8);
  EXPECT_FALSE(bar.TimerEnabled());
  time.clock.AdvanceMillis(1000);
  bar.PollTimer();
  EXPECT_EQ(bar.GetPosition(), 5);
  // Five steps (1 to 5) each fired both OnChange and OnUserChange.
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(users, 5);
}

TEST(GaugeBar, PagingStopsAtThePressPoint) {
  ClockScope time;
  TCustomGaugeBar bar;
  bar.SetLargeChange(10);
  // A press right of the handle pages by the large change (10) at once.
  bar.MouseDown(mbLeft, 0, 60, 8);  // right of the handle
  EXPECT_EQ(bar.GetPosition(), 10);
  // Twenty 600 ms polls are more than enough for the repeats to bring the handle under the press
  // point, where the timer stops itself.
  for (int i = 0; i < 20; ++i) {
    time.clock.AdvanceMillis(600);
    bar.PollTimer();
  }
  EXPECT_FALSE(bar.TimerEnabled());
  EXPECT_EQ(bar.GetMouseInfo(60, 8), miHandle);  // the handle reached the press point
  int pos = bar.GetPosition();
  EXPECT_GT(pos, 10);
  EXPECT_LT(pos, 100);
}

TEST(GaugeBar, DraggingTheHandle) {
  TCustomGaugeBar bar;
  bar.SetSize(116, 16);
  bar.SetMin(1);
  bar.SetMax(20);
  std::vector<std::string> events;
  bar.OnChange = [&](TObject*) { events.push_back("change"); };
  bar.OnUserChange = [&](TObject*) { events.push_back("user"); };
  // Pressing on the handle starts a drag and not the repeat timer.
  bar.MouseDown(mbLeft, 0, 20, 8);
  EXPECT_EQ(bar.MouseZone(), miHandle);
  EXPECT_FALSE(bar.TimerEnabled());
  bar.MouseMove(0, 20 + 34, 8);      // half the travel
  EXPECT_EQ(bar.GetPosition(), 10);  // Round(1 + 34 * 19 / 68) = Round(10.5), half to even
  // A move far beyond the track clamps the position at Max (20).
  bar.MouseMove(0, 200, 8);
  EXPECT_EQ(bar.GetPosition(), 20);
  bar.MouseUp(mbLeft, 0, 200, 8);
  // Each drag step fires OnChange then OnUserChange.
  EXPECT_EQ(events, (std::vector<std::string>{"change", "user", "change", "user"}));
  events.clear();
  bar.SetPosition(3);
  EXPECT_EQ(events, (std::vector<std::string>{"change"}));

  // The handle stays shorter than the track, so a drag always has travel to map.
  TCustomGaugeBar full;
  full.SetSize(48, 16);
  full.SetHandleSize(100);
  EXPECT_EQ(full.EffectiveHandleSize(), full.BoundaryLength() - 1);
}

TEST(RangeBar, HandleAndLimits) {
  TCustomRangeBar bar;
  // 200 - 2 * 16 gives a 168-pixel boundary. The handle is the window's share of it: a window of
  // 500 over a range of 1000 gives 84.
  bar.SetSize(200, 16);  // boundary 168
  bar.SetRange(1000);
  bar.SetWindow(100);
  EXPECT_TRUE(bar.GetEnabled());
  int start, size;
  bar.GetHandle(start, size);
  EXPECT_EQ(size, 17);  // Round(100 * 168 / 1000) = 17
  bar.SetWindow(500);
  bar.GetHandle(start, size);
  EXPECT_EQ(size, 84);
  // The position is clamped to range - window = 500. The handle then starts 500 / 1000 * 168 = 84
  // pixels in.
  bar.SetPosition(2000);
  EXPECT_FLOAT_EQ(bar.GetPosition(), 500);
  bar.GetHandle(start, size);
  EXPECT_EQ(start - bar.BoundaryStart(), 84);
  // A window covering the whole range disables the bar.
  bar.SetWindow(2000);
  EXPECT_FALSE(bar.GetEnabled());
  // A zero increment is raised to 0.001.
  bar.SetIncrement(0);
  EXPECT_FLOAT_EQ(bar.GetIncrement(), 0.001f);
  bar.SetSize(40, 16);  // boundary 8: no handle
  bar.GetHandle(start, size);
  EXPECT_EQ(size, 0);
}

TEST(Bars, PaintDrawsTheHandle) {
  TCustomGaugeBar bar;
  // 0x0000FF as a TColor reads as red, so the TColor32 pixel checked below is 0xFFFF0000.
  bar.SetHandleColor(TColor(0x0000FF));  // red
  bar.SetPosition(50);
  TBitmap32 canvas;
  bar.Paint(canvas);
  ASSERT_EQ(canvas.Width(), 100);
  TRect h = bar.GetHandleRect();
  EXPECT_EQ(canvas.GetPixel((h.Left + h.Right) / 2, 3), 0xFFFF0000u);
  EXPECT_EQ(canvas.GetPixel(h.Left, 8), Color32(clWindowFrame));
  // A disabled bar fills its handle with the button-face colour and not the handle colour.
  bar.SetEnabled(false);
  bar.Paint(canvas);
  EXPECT_EQ(canvas.GetPixel((h.Left + h.Right) / 2, 3), Color32(clBtnFace));
  TCustomRangeBar range;
  range.SetKind(sbVertical);
  range.SetSize(16, 100);
  range.SetRange(300);
  range.SetWindow(50);
  // Paint sizes the canvas to the bar, so a vertical 16 x 100 bar gives a canvas 100 high.
  range.Paint(canvas);
  EXPECT_EQ(canvas.Height(), 100);
}

}  // namespace

namespace {

// Before SetSlave, a setter reaches only the master; afterwards it reaches both bars, and the
// getter reads from them.
TEST(ArrowBarAccess, SetsMasterAndSlave) {
  g32::TCustomRangeBar horz, vert;
  g32::TArrowBarAccess access(&horz);
  access.SetButtonSize(9);
  EXPECT_EQ(horz.GetButtonSize(), 9);
  EXPECT_EQ(vert.GetButtonSize(), 0);
  access.SetSlave(&vert);
  access.SetFramed(false);
  EXPECT_FALSE(horz.GetFramed());
  EXPECT_FALSE(vert.GetFramed());
  EXPECT_FALSE(access.GetFramed());
}

}  // namespace
