/*
 * Draws and drives scroll-bar-like controls painted onto a TBitmap32. TArrowBar splits the client
 * rect into two arrow buttons and a track, and runs the press-and-repeat timer through its host.
 * TCustomGaugeBar adds an integer Position between Min and Max with a fixed-size handle.
 * TCustomRangeBar adds a float Position over Range, with a handle sized by the visible window. A
 * press picks a zone through GetMouseInfo and runs Step once, then repeats it on the timer (600 ms
 * first, 100 ms after) until MouseUp. Every change goes through SetPosition, Invalidate and
 * DoChange, and RunUserAction marks which changes came from the user.
 */
#include "g32_rangebars.h"

#include <algorithm>
#include <cmath>

#include "clock.h"
#include "geom.h"

namespace g32 {
namespace {

int RoundInt(double v) { return SaturatedRound(v); }

// MixColors(a, b, w): per channel (w * a + (255 - w) * b) div 255, w held to 0..255.
TColor32 MixColors(TColor32 a, TColor32 b, int w) {
  w = Clamp(w);
  // The result is always opaque; the alpha bytes of a and b are ignored.
  TColor32 r = 0xFF000000u;
  for (int s = 0; s < 24; s += 8) {
    uint32_t ca = (a >> s) & 255, cb = (b >> s) & 255;
    // Example with w = 127: a channel of 255 and b channel of 0 gives 127 * 255 / 255 = 127.
    r |= ((uint32_t(w) * ca + uint32_t(255 - w) * cb) / 255) << s;
  }
  return r;
}

// Draws a one-pixel outline inside r, since Right and Bottom are exclusive. The bottom-right edges
// are drawn last, so the bottom-left and top-right corners take bottomRight.
void Frame(TBitmap32& c, const TRect& r, TColor32 topLeft, TColor32 bottomRight) {
  if (IsRectEmpty(r)) return;
  c.HorzLineS(r.Left, r.Top, r.Right - 1, topLeft);
  c.VertLineS(r.Left, r.Top, r.Bottom - 1, topLeft);
  c.HorzLineS(r.Left, r.Bottom - 1, r.Right - 1, bottomRight);
  c.VertLineS(r.Right - 1, r.Top, r.Bottom - 1, bottomRight);
}

// A negative InflateRect moves every side inward by 'by'. With by = 0 it returns r unchanged.
TRect Shrunk(TRect r, int by = 1) {
  InflateRect(r, -by, -by);
  return r;
}

}  // namespace

// ---- TArrowBar -----------------------------------------------------------------------------
TArrowBar::TArrowBar(TArrowBarHost* Host) : host_(Host ? Host : &no_host_) {
  // The 8 x 8 tile must exist before the first Paint, which reads it with x & 7 and y & 7.
  pattern_.SetSize(8, 8);
  DoRebuildPattern();
}

TArrowBar::~TArrowBar() = default;

void TArrowBar::SetSize(int W, int H) {
  if (W == width_ && H == height_) return;
  const int oldLength = Horizontal() ? width_ : height_;
  // Negative sizes are held at 0. Resized receives the old length along the bar's axis; the range
  // bar uses it to keep its centre.
  width_ = std::max(W, 0), height_ = std::max(H, 0);
  Resized(oldLength);
  Invalidate();
}

// Each generated setter returns early on an equal value, so nothing is redrawn. Backgnd and Color
// also rebuild the tile, since the tile depends on both.
#define G32_BAR_SETTER(Name, field, extra)           \
  void TArrowBar::Set##Name(decltype(field) Value) { \
    if (Value == field) return;                      \
    field = Value;                                   \
    extra;                                           \
    Invalidate();                                    \
  }
G32_BAR_SETTER(Backgnd, backgnd_, DoRebuildPattern())
G32_BAR_SETTER(BorderStyle, border_style_, )
G32_BAR_SETTER(ButtonSize, button_size_, )
G32_BAR_SETTER(Framed, framed_, )
G32_BAR_SETTER(HandleColor, handle_color_, )
G32_BAR_SETTER(ShowArrows, show_arrows_, )
G32_BAR_SETTER(ShowHandleGrip, show_handle_grip_, )
G32_BAR_SETTER(Color, color_, DoRebuildPattern())
G32_BAR_SETTER(Enabled, enabled_, )
#undef G32_BAR_SETTER

void TArrowBar::SetKind(TScrollBarKind Value) {
  if (Value == kind_) return;
  kind_ = Value;
  // Outside loading at design time, changing the kind swaps width and height, so the bar turns
  // instead of squashing.
  if (Designing && !Loading) std::swap(width_, height_);
  Invalidate();
}

void TArrowBar::SetGlyphMin(const TBitmap32* Value) {
  // The glyph bitmap is created on first use and owned by the bar; Value is assigned into it.
  if (!glyph_min_) glyph_min_ = std::make_unique<TBitmap32>();
  glyph_min_->Assign(Value);
  Invalidate();
}

void TArrowBar::SetGlyphMax(const TBitmap32* Value) {
  if (!glyph_max_) glyph_max_ = std::make_unique<TBitmap32>();
  glyph_max_->Assign(Value);
  Invalidate();
}

TRect TArrowBar::GetClientRect() const {
  TRect r{0, 0, width_, height_};
  // A single border takes one pixel from each side, and everything else is laid out inside it.
  if (border_style_ == bsSingle) InflateRect(r, -1, -1);
  return r;
}

int TArrowBar::Thickness() const {
  TRect r = GetClientRect();
  return std::max(Horizontal() ? r.Height() : r.Width(), 0);
}

int TArrowBar::Length() const {
  TRect r = GetClientRect();
  return std::max(Horizontal() ? r.Width() : r.Height(), 0);
}

int TArrowBar::EffectiveButtonSize() const {
  if (!show_arrows_) return 0;
  // The property takes any int; what shows is held to a size a control can have (none when
  // negative), and the two buttons share the length at most.
  int bs = button_size_ ? vant::HoldSize(button_size_) : std::min(Thickness(), 32);
  // Example: with Length 50 and a default size of 32, 2 * 32 exceeds 50, so each button gets 25.
  if (Length() < vant::MulSat(2, bs)) bs = Length() / 2;
  return bs;
}

int TArrowBar::BoundaryStart() const {
  TRect r = GetClientRect();
  return (Horizontal() ? r.Left : r.Top) + EffectiveButtonSize();
}

// Example: a length of 100 with 16-pixel buttons leaves 68 for the handle's boundary.
int TArrowBar::BoundaryLength() const { return std::max(Length() - 2 * EffectiveButtonSize(), 0); }

// The base class reports only the two buttons; the derived bars add the handle and paging zones.
// Along gives the coordinate along the bar's axis.
TRBMouseInfo TArrowBar::GetMouseInfo(int X, int Y) const {
  TRect r = GetClientRect();
  if (!PtInRect(r, {X, Y})) return miNone;
  const int bs = EffectiveButtonSize();
  const int a = Along(X, Y);
  const int start = Horizontal() ? r.Left : r.Top, end = Horizontal() ? r.Right : r.Bottom;
  if (a < start + bs) return miBtnLeft;
  if (a >= end - bs) return miBtnRight;
  return miNone;
}

TRect TArrowBar::HandleTrackRect(int Start, int Size) const {
  TRect c = GetClientRect();
  return Horizontal() ? TRect{Start, c.Top, Start + Size, c.Bottom}
                      : TRect{c.Left, Start, c.Right, Start + Size};
}

void TArrowBar::StartTimer(int IntervalMs) {
  timer_interval_ = IntervalMs;
  timer_enabled_ = true;
  // timer_due_ is an absolute clock time, which PollTimer compares against.
  timer_due_ = vant::GetClock().NowMillis() + IntervalMs;
  host_->HostScheduleTimer(IntervalMs);
}

void TArrowBar::StopTimer() {
  if (!timer_enabled_) return;
  timer_enabled_ = false;
  // Passes -1 to the host when stopping.
  host_->HostScheduleTimer(-1);
}

void TArrowBar::PollTimer() {
  if (!timer_enabled_) return;
  int64_t now = vant::GetClock().NowMillis();
  // An early poll only re-schedules for the time remaining.
  if (now < timer_due_) {
    host_->HostScheduleTimer(int(timer_due_ - now));
    return;
  }
  TimerHandler();
}

// After the 600 ms first delay, repeats come every 100 ms. The timer is re-armed before ZoneAction
// because ZoneAction may stop it; re-arming afterwards would restart a stopped timer.
void TArrowBar::TimerHandler() {
  if (first_repeat_) {
    first_repeat_ = false;
    StartTimer(100);
  } else if (timer_enabled_) {
    StartTimer(timer_interval_);
  }
  ZoneAction(zone_);
}

void TArrowBar::ZoneAction(TRBMouseInfo Zone) {
  RunUserAction([&] {
    // The zone under the press point is asked again, because the moving handle changes what lies
    // under it.
    if ((Zone == miLeftSp || Zone == miRightSp) &&
        GetMouseInfo(press_point_.X, press_point_.Y) != Zone) {
      // Paging stops once the handle has reached the press point.
      StopTimer();
      zone_ = miNone;
      Invalidate();
      return;
    }
    Step(Zone);
  });
}

// The flag is reset on both paths and the exception is rethrown. Later programmatic changes then
// never fire OnUserChange.
void TArrowBar::RunUserAction(const std::function<void()>& action) {
  user_change_ = true;
  try {
    action();
  } catch (...) {
    user_change_ = false;
    throw;
  }
  user_change_ = false;
}

void TArrowBar::MouseDown(TMouseButton Button, TShiftState, int X, int Y) {
  if (Button != mbLeft) return;
  // zone_ is set before Invalidate so the pushed look is painted.
  zone_ = GetMouseInfo(X, Y);
  Invalidate();
  press_point_ = {X, Y};
  if (zone_ == miHandle) {
    StopTimer();
    DragStart();
    return;
  }
  if (zone_ == miNone) return;
  // The first step happens at once. The timer starts only if that step did not already end the
  // paging and clear zone_.
  first_repeat_ = true;
  timer_interval_ = 600;
  ZoneAction(zone_);
  if (zone_ != miNone) StartTimer(600);
}

// The base bar has no dragging; the derived bars handle the handle zone.
void TArrowBar::MouseMove(TShiftState, int, int) {}

void TArrowBar::MouseUp(TMouseButton, TShiftState, int, int) {
  zone_ = miNone;
  Invalidate();
  StopTimer();
}

void TArrowBar::DoChange() {
  // OnChange fires for every change, and OnUserChange only inside RunUserAction.
  if (OnChange) OnChange(this);
  if (user_change_ && OnUserChange) OnUserChange(this);
}

TColor32 TArrowBar::TrackColor() const {
  TColor32 c = Color32(color_);
  // Anything but a solid background shows a half-way blend of button face and colour.
  return backgnd_ == bgSolid ? c : MixColors(Color32(clBtnFace), c, 127);
}

void TArrowBar::DoRebuildPattern() {
  const TColor32 face = Color32(clBtnFace), c = Color32(color_);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // bgSolid gives a uniform tile and bgMix a blended one. Any other background alternates face
      // and colour in a checkerboard chosen by (x ^ y) & 1.
      TColor32 v = backgnd_ == bgSolid ? c
                   : backgnd_ == bgMix ? MixColors(face, c, 127)
                                       : (((x ^ y) & 1) ? face : c);
      pattern_.SetPixel(x, y, v);
    }
}

void TArrowBar::DoDrawButton(TBitmap32& c, TRect R, bool Pushed, bool Enabled,
                             TRBDirection Direction) {
  const TColor32 face = Color32(clBtnFace), shadow = Color32(clBtnShadow),
                 light = Color32(clBtnHighlight);
  if (framed_) {
    Frame(c, R, Enabled ? Color32(clWindowFrame) : shadow,
          Enabled ? Color32(clWindowFrame) : shadow);
    R = Shrunk(R);
  }
  if (IsRectEmpty(R)) return;
  c.FillRectS(R, face);
  const TBitmap32* glyph =
      (Direction == drLeft || Direction == drDown) ? glyph_min_.get() : glyph_max_.get();
  if (Pushed)
    Frame(c, R, shadow, shadow);
  else
    Frame(c, R, light, shadow);
  const int shift = Pushed ? 1 : 0;
  if (glyph && !glyph->Empty()) {
    // A disabled button with a glyph shows only its face and bevel.
    if (!Enabled) return;
    int gx = R.Left + (R.Width() - glyph->Width()) / 2 + shift;
    int gy = R.Top + (R.Height() - glyph->Height()) / 2 + shift;
    for (int y = 0; y < glyph->Height(); ++y)
      for (int x = 0; x < glyph->Width(); ++x)
        if (glyph->GetPixel(x, y) >> 24)
          c.SetPixelS(gx + x, gy + y, glyph->GetPixel(x, y) | 0xFF000000u);
    return;
  }
  // The scroll arrow: a filled triangle pointing the button's way.
  const TColor32 ink = Enabled ? clBlack32 : shadow;
  // Example: a 16 x 16 button gives size 4. For drLeft there are four columns starting at cx - 2,
  // whose half-heights grow 0 to 3, so the tip points left.
  const int size = std::max(std::min(R.Width(), R.Height()) / 4, 1);
  const int cx = R.Left + R.Width() / 2 + shift, cy = R.Top + R.Height() / 2 + shift;
  for (int i = 0; i < size; ++i) {
    switch (Direction) {
      case drLeft:
        c.VertLineS(cx - size / 2 + i, cy - i, cy + i, ink);
        break;
      case drRight:
        c.VertLineS(cx + size / 2 - i, cy - i, cy + i, ink);
        break;
      case drUp:
        c.HorzLineS(cx - i, cy - size / 2 + i, cx + i, ink);
        break;
      case drDown:
        c.HorzLineS(cx - i, cy + size / 2 - i, cx + i, ink);
        break;
    }
  }
}

void TArrowBar::Paint(TBitmap32& c) {
  // The canvas is resized to the bar's own size on every paint.
  c.SetSize(width_, height_);
  if (c.Empty()) return;
  const bool enabled = GetEnabled();
  const TColor32 face = Color32(clBtnFace);
  TRect r{0, 0, width_, height_};
  if (border_style_ == bsSingle) {
    // Shadow on the top-left and highlight on the bottom-right draw a sunken border.
    Frame(c, r, Color32(clBtnShadow), Color32(clBtnHighlight));
    r = Shrunk(r);
  }
  const int bs = EffectiveButtonSize();
  TRect track = r;
  if (bs > 0) {
    TRect b1 = r, b2 = r;
    if (Horizontal()) {
      b1.Right = r.Left + bs, b2.Left = r.Right - bs, track.Left = b1.Right, track.Right = b2.Left;
    } else {
      b1.Bottom = r.Top + bs, b2.Top = r.Bottom - bs, track.Top = b1.Bottom, track.Bottom = b2.Top;
    }
    DoDrawButton(c, b1, zone_ == miBtnLeft, enabled, Horizontal() ? drLeft : drUp);
    DoDrawButton(c, b2, zone_ == miBtnRight, enabled, Horizontal() ? drRight : drDown);
  }
  if (framed_) {
    // The track frame is widened onto the buttons so adjacent frames share a line.
    TRect f = track;
    if (bs > 0) {
      // Overlaps the button frames by one pixel.
      if (Horizontal())
        f.Left -= 1, f.Right += 1;
      else
        f.Top -= 1, f.Bottom += 1;
    }
    TColor32 fc = enabled ? Color32(clWindowFrame) : Color32(clBtnShadow);
    Frame(c, f, fc, fc);
    track = Shrunk(track);
    if (bs > 0) {
      if (Horizontal())
        track.Left -= 1, track.Right += 1;
      else
        track.Top -= 1, track.Bottom += 1;
      // The widened track is held inside the frame's interior so the pattern does not cover the
      // frame.
      track = IntersectRect(track, Shrunk(f));
    }
  }
  if (IsRectEmpty(track)) return;
  if (enabled) {
    TColor32 t = TrackColor();
    // Darker top-left and lighter bottom-right edges make the track look sunken. The tile is
    // aligned to canvas coordinates, not to the track.
    Frame(c, track, Lighten(t, -32), Lighten(t, 32));
    TRect inner = Shrunk(track);
    for (int y = inner.Top; y < inner.Bottom; ++y)
      for (int x = inner.Left; x < inner.Right; ++x)
        c.SetPixelS(x, y, pattern_.GetPixel(x & 7, y & 7));
  } else {
    c.FillRectS(track, face);
  }
}

void TArrowBar::DrawHandle(TBitmap32& c, TRect R, bool Pushed) {
  if (IsRectEmpty(R)) return;
  const TColor32 hc = Color32(handle_color_);
  Frame(c, R, Color32(clWindowFrame), Color32(clWindowFrame));
  R = Shrunk(R);
  if (IsRectEmpty(R)) return;
  c.FillRectS(R, hc);
  int shift = 0;
  if (Pushed) {
    // A pushed handle gets a flat dark outline and shifts its grip one pixel, like a pushed
    // button.
    Frame(c, R, Lighten(Lighten(hc, -32), -30), Lighten(Lighten(hc, -32), -30));
    shift = 1;
  } else {
    Frame(c, R, Lighten(hc, 48), Lighten(Lighten(hc, -32), -32));
  }
  if (!show_handle_grip_) return;
  const int length = Horizontal() ? R.Width() : R.Height();
  const int marks = length > 10 ? 4 : 2;
  const int across = Horizontal() ? R.Height() : R.Width();
  const int span = (marks - 1) * 3;
  // Grip marks are 3 pixels apart and centred. Example: length 20 gives 4 marks spanning 9, so the
  // first starts 5 pixels in.
  const int first = (Horizontal() ? R.Left : R.Top) + (length - span) / 2 + shift;
  for (int i = 0; i < marks; ++i) {
    int p = first + 3 * i;
    TRect m = Horizontal()
                  ? TRect{p - 1, R.Top + across / 4 + shift, p + 1, R.Bottom - across / 4 + shift}
                  : TRect{R.Left + across / 4 + shift, p - 1, R.Right - across / 4 + shift, p + 1};
    Frame(c, m, Lighten(hc, 48), Lighten(hc, -32));
  }
}

// ---- TCustomGaugeBar -----------------------------------------------------------------------
void TCustomGaugeBar::SetPosition(int Value) {
  // The value is clamped to Min..Max, and an unchanged value sends no change event.
  Value = std::max(min_, std::min(Value, max_));
  if (Value == position_) return;
  position_ = Value;
  Invalidate();
  DoChange();
}

void TCustomGaugeBar::SetMax(int Value) {
  // A Min left at INT_MAX by loading has no value above it: Max then equals it.
  if (!Loading && Value <= min_) Value = min_ == INT32_MAX ? min_ : min_ + 1;
  if (Value == max_) return;
  max_ = Value;
  // While loading, Position is not clamped again, so Min, Max and Position can load in any order.
  if (!Loading) SetPosition(position_);
  Invalidate();
}

void TCustomGaugeBar::SetMin(int Value) {
  // Example: with Max 10, SetMin(15) becomes 9.
  if (!Loading && Value >= max_) Value = max_ == INT32_MIN ? max_ : max_ - 1;
  if (Value == min_) return;
  min_ = Value;
  if (!Loading) SetPosition(position_);
  Invalidate();
}

void TCustomGaugeBar::SetHandleSize(int Value) {
  Value = std::max(Value, 0);
  if (Value == handle_size_) return;
  handle_size_ = Value;
  Invalidate();
}

int TCustomGaugeBar::EffectiveHandleSize() const {
  int size = handle_size_ ? handle_size_ : Thickness();
  const int length = BoundaryLength();
  // The handle stays at least one pixel shorter than its boundary. Example: thickness 16 and
  // boundary 10 give a handle of 9.
  if (size >= length) size = length - 1;
  return std::max(size, 0);
}

int TCustomGaugeBar::HandleStart() const {
  // Max not above Min (possible while loading) puts the handle at the start.
  if (max_ <= min_) return BoundaryStart();
  const int travel = BoundaryLength() - EffectiveHandleSize();
  return BoundaryStart() +
         RoundInt(double(travel) * (int64_t(position_) - min_) / (int64_t(max_) - min_));
}

TRect TCustomGaugeBar::GetHandleRect() const {
  return HandleTrackRect(HandleStart(), EffectiveHandleSize());
}

TRBMouseInfo TCustomGaugeBar::GetMouseInfo(int X, int Y) const {
  TRBMouseInfo base = TArrowBar::GetMouseInfo(X, Y);
  if (base != miNone || !PtInRect(GetClientRect(), {X, Y})) return base;
  TRect h = GetHandleRect();
  if (PtInRect(h, {X, Y})) return miHandle;
  const int a = Along(X, Y);
  const int hs = Horizontal() ? h.Left : h.Top, he = Horizontal() ? h.Right : h.Bottom;
  // Paging zones run from 1 up to two pixels before the bar's far edge.
  const int far = (Horizontal() ? Width() : Height()) - 2;
  if (a > 0 && a < hs) return miLeftSp;
  if (a >= he && a <= far) return miRightSp;
  return miNone;
}

void TCustomGaugeBar::Step(TRBMouseInfo Zone) {
  // A step past either end of the int range stops at that end, as one past Min or Max does.
  auto moved = [&](int64_t by) {
    return int(std::clamp<int64_t>(int64_t(position_) + by, INT32_MIN, INT32_MAX));
  };
  switch (Zone) {
    case miBtnLeft:
      SetPosition(moved(-int64_t(small_change_)));
      break;
    case miBtnRight:
      SetPosition(moved(small_change_));
      break;
    case miLeftSp:
      SetPosition(moved(-int64_t(large_change_)));
      break;
    case miRightSp:
      SetPosition(moved(large_change_));
      break;
    default:
      break;
  }
}

void TCustomGaugeBar::DragStart() { drag_start_position_ = position_; }

void TCustomGaugeBar::MouseMove(TShiftState Shift, int X, int Y) {
  TArrowBar::MouseMove(Shift, X, Y);
  if (zone_ != miHandle) return;
  const int denominator = BoundaryLength() - EffectiveHandleSize();
  if (denominator == 0) return;
  const int d = Along(X, Y) - Along(press_point_.X, press_point_.Y);
  // Each pixel dragged is worth (Max - Min) / travel units. Example: 100 pixels of travel over
  // 0..50, dragging 10 pixels from 20, gives 25.
  const int target =
      RoundInt(double(drag_start_position_) + double(d) * (int64_t(max_) - min_) / denominator);
  RunUserAction([&] { SetPosition(target); });
}

void TCustomGaugeBar::Paint(TBitmap32& c) {
  TArrowBar::Paint(c);
  if (GetEnabled() && !c.Empty()) DrawHandle(c, GetHandleRect(), zone_ == miHandle);
}

// ---- TCustomRangeBar -----------------------------------------------------------------------
float TCustomRangeBar::DoGetWindowSize() const {
  // A window of zero or less means the window equals the bar's pixel length.
  return window_ > 0 ? window_ : float(Horizontal() ? Width() : Height());
}

bool TCustomRangeBar::GetEnabled() const {
  // The bar shows as disabled whenever the window covers the whole range.
  return TArrowBar::GetEnabled() && DoGetWindowSize() < range_;
}

void TCustomRangeBar::SetPosition(float Value) {
  // The position runs from 0 to Range - window, and collapses to 0 when the window is wider than
  // the range.
  Value = std::clamp(Value, 0.0f, std::max(range_ - DoGetWindowSize(), 0.0f));
  if (Value == position_) return;
  position_ = Value;
  Invalidate();
  DoChange();
}

void TCustomRangeBar::KeepCentre(float OldRange, float OldWindow) {
  if (!Centered) return;
  // Keeps the window's centre at the same fraction of the range. Example: old range 100, window 20
  // and position 40 put the centre at 0.5. A new range of 200 then gives 100 - 10 = 90.
  float fraction = OldRange > OldWindow ? (position_ + OldWindow / 2) / OldRange : 0.5f;
  SetPosition(fraction * range_ - DoGetWindowSize() / 2);
}

void TCustomRangeBar::SetRange(float Value) {
  Value = std::max(Value, 0.0f);
  if (Value == range_) return;
  float oldRange = range_, oldWindow = DoGetWindowSize();
  range_ = Value;
  KeepCentre(oldRange, oldWindow);
  // Clamps again on its own, since KeepCentre does nothing unless Centered is set.
  SetPosition(position_);
  Invalidate();
}

void TCustomRangeBar::SetWindow(float Value) {
  Value = std::max(Value, 0.0f);
  if (Value == window_) return;
  float oldWindow = DoGetWindowSize();
  window_ = Value;
  KeepCentre(range_, oldWindow);
  SetPosition(position_);
  Invalidate();
}

void TCustomRangeBar::Resized(int OldLength) {
  // Only a window that follows the pixel length changes when the bar is resized.
  if (window_ <= 0) KeepCentre(range_, float(OldLength));
  SetPosition(position_);
  Invalidate();
}

void TCustomRangeBar::GetHandle(int& Start, int& Size) const {
  const int length = BoundaryLength();
  Start = BoundaryStart();
  Size = 0;
  // A boundary of 17 pixels or less shows no handle at all.
  if (length <= 17) return;
  const float window = DoGetWindowSize();
  if (range_ <= window) {
    Size = length;
    return;
  }
  Size = RoundInt(double(window) * length / range_);
  if (Size <= 16) {
    Size = 17;
    // Example: length 200, range 1000 and window 50 give 10 pixels, raised to 17. The start then
    // maps the position over the 183 remaining pixels and range - window = 950.
    Start += RoundInt(double(length - 17) * position_ / (range_ - window));
  } else {
    // Example: a window of 100 gives a 20-pixel handle that starts at 200 * position / 1000.
    Start += RoundInt(double(length) * position_ / range_);
  }
}

TRBMouseInfo TCustomRangeBar::GetMouseInfo(int X, int Y) const {
  TRBMouseInfo base = TArrowBar::GetMouseInfo(X, Y);
  if (base != miNone || !PtInRect(GetClientRect(), {X, Y})) return base;
  int start, size;
  GetHandle(start, size);
  if (size == 0) return miNone;
  const int a = Along(X, Y);
  if (a >= start && a < start + size) return miHandle;
  const int far = (Horizontal() ? Width() : Height()) - 2;
  if (a > 0 && a < start) return miLeftSp;
  if (a >= start + size && a <= far) return miRightSp;
  return miNone;
}

void TCustomRangeBar::Step(TRBMouseInfo Zone) {
  switch (Zone) {
    case miBtnLeft:
      SetPosition(position_ - increment_);
      break;
    case miBtnRight:
      SetPosition(position_ + increment_);
      break;
    case miLeftSp:
      // Paging moves by one whole window.
      SetPosition(position_ - DoGetWindowSize());
      break;
    case miRightSp:
      SetPosition(position_ + DoGetWindowSize());
      break;
    default:
      break;
  }
}

void TCustomRangeBar::DragStart() { drag_start_position_ = position_; }

void TCustomRangeBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // A disabled range bar ignores presses entirely.
  if (GetEnabled()) TArrowBar::MouseDown(Button, Shift, X, Y);
}

void TCustomRangeBar::MouseMove(TShiftState Shift, int X, int Y) {
  TArrowBar::MouseMove(Shift, X, Y);
  if (zone_ != miHandle) return;
  int start, size;
  GetHandle(start, size);
  const int length = BoundaryLength();
  const float window = DoGetWindowSize();
  // Units per pixel follow the same two mappings as GetHandle: range / length for a proportional
  // handle, or (range - window) / (length - 17) for the minimum one.
  const double per = size > 16 ? (length > 0 ? double(range_) / length : 0)
                               : (length > 17 ? double(range_ - window) / (length - 17) : 0);
  if (per == 0) return;
  const int d = Along(X, Y) - Along(press_point_.X, press_point_.Y);
  RunUserAction([&] { SetPosition(float(drag_start_position_ + d * per)); });
}

void TCustomRangeBar::Paint(TBitmap32& c) {
  TArrowBar::Paint(c);
  if (!GetEnabled() || c.Empty()) return;
  int start, size;
  GetHandle(start, size);
  if (size == 0) return;
  TRect h = HandleTrackRect(start, size);
  if (zone_ == miLeftSp || zone_ == miRightSp) {
    // The track on the paging side shows the highlight while paging.
    TRect side =
        zone_ == miLeftSp
            ? HandleTrackRect(BoundaryStart(), start - BoundaryStart())
            : HandleTrackRect(start + size, BoundaryStart() + BoundaryLength() - start - size);
    c.FillRectS(Shrunk(side, 0), Color32(clHighlight));
  }
  DrawHandle(c, h, zone_ == miHandle);
}

}  // namespace g32
