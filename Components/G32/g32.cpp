/*
 * Implements the 32-bit bitmap and its helpers: colour and HSL conversion, 16.16 fixed-point and
 * rectangle rounding, the gamma table that weights antialiased pixels, change and lock counting,
 * sizing, pixels, lines, rectangles, the stipple pen, Roll, transfers to other bitmaps, the raw
 * "Data" format and picture loading. Most drawing calls come in pairs: an unchecked form that
 * writes wherever it is told, and an S form that clips or tests first and then calls it. Changes
 * are reported through Changed, which stays silent while BeginUpdate is open; TChangedOnExit sends
 * one as its scope ends. GAMMA_TABLE, the system colour resolver and the lock-counter mutex are
 * shared by every bitmap.
 */
#include "g32.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

#include "g32_drawingex.h"
#include "g32_picture.h"
#include "g32_transforms.h"

static_assert(std::endian::native == std::endian::little,
              "pixels and \"Data\" are stored little-endian, as held in memory");

namespace g32 {

// Puts the offending index into the message of the EListError it throws.
void ListIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// ---- Colours -------------------------------------------------------------------------------
namespace {

// The classic desktop scheme, used until the UI layer installs its own table.
uint32_t DefaultSystemColor(int index) {
  static const uint32_t kTable[] = {0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF,
                                    0x000000, 0x000000, 0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4,
                                    0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4, 0x808080, 0x808080,
                                    0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
                                    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0};
  // Any index outside the table resolves to 0.
  if (index >= 0 && index < int(std::size(kTable))) return kTable[index];
  return 0;
}
// The resolver is swapped and read atomically, so a concurrent ColorToRGB calls either the old
// function or the new one.
std::atomic<TSystemColorResolver> g_system_colors{DefaultSystemColor};

}  // namespace

// A null resolver puts the default table back.
void SetSystemColorResolver(TSystemColorResolver resolver) {
  g_system_colors = resolver ? resolver : DefaultSystemColor;
}

// A negative TColor names a system colour: its low byte is the index passed to the resolver. Any
// other value keeps its low 24 bits, so the top byte is dropped. Both results are masked to 24
// bits.
uint32_t ColorToRGB(TColor color) {
  if (color < 0) return g_system_colors.load()(color & 0xFF) & 0xFFFFFF;
  return uint32_t(color) & 0xFFFFFF;
}

TColor32 Color32(TColor WinColor) { return ColorSwap(ColorToRGB(WinColor)); }

TArrayOfColor32 ArrayOfColor32(std::span<const TColor32> Colors) {
  return TArrayOfColor32(Colors.begin(), Colors.end());
}

namespace {
inline int RoundInt(double v) { return SaturatedRound(v); }
}  // namespace

// With zero saturation every channel is L * 255, rounded and clamped; L = 0.2 gives 51 in each
// channel.
TColor32 HSLtoRGB(float H, float S, float L) {
  if (S == 0) {
    int g = RoundInt(L * 255);
    return Color32(uint8_t(Clamp(g)), uint8_t(Clamp(g)), uint8_t(Clamp(g)), 255);
  }
  // m2 and m1 are the upper and lower channel levels. For H = 0, S = 1 and L = 0.5, m2 = 1 and m1
  // = 0; the three channel calls, in argument order, then yield 255, 0 and 0.
  float m2 = L <= 0.5f ? L * (1 + S) : L + S - L * S;
  float m1 = 2 * L - m2;
  auto channel = [&](float h) {
    // Wraps the hue into 0..1, so H - 1/3 = -1/3 becomes 2/3. The four branches then give a rising
    // ramp, a plateau at m2, a falling ramp, and m1.
    h = h - std::floor(h);
    float v;
    if (6 * h < 1)
      v = m1 + (m2 - m1) * h * 6;
    else if (2 * h < 1)
      v = m2;
    else if (3 * h < 2)
      v = m1 + (m2 - m1) * (2.0f / 3 - h) * 6;
    else
      v = m1;
    return uint8_t(Clamp(RoundInt(v * 255)));
  };
  return Color32(channel(H + 1.0f / 3), channel(H), channel(H - 1.0f / 3), 255);
}

// Maps each channel to 0..1; L is the midpoint of the largest and smallest channel. Pure red gives
// L = 0.5, S = 1 and H = 0. Pure blue takes the last branch, 4 + 0, so H = 4 / 6, about 0.667.
void RGBtoHSL(TColor32 RGB, float& H, float& S, float& L) {
  float r = RedComponent(RGB) / 255.0f, g = GreenComponent(RGB) / 255.0f,
        b = BlueComponent(RGB) / 255.0f;
  float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  L = (mx + mn) / 2;
  if (mx == mn) {
    H = 0;
    S = 0;
    return;
  }
  float d = mx - mn;
  S = L < 0.5f ? d / (mx + mn) : d / (2 - mx - mn);
  if (r == mx)
    H = (g - b) / d;
  else if (g == mx)
    H = 2 + (b - r) / d;
  else
    H = 4 + (r - g) / d;
  H /= 6;
  // The red branch can yield a negative sixth, for example when b > g; adding 1 keeps H within
  // 0..1.
  if (H < 0) H += 1;
}

// ---- Fixed point and geometry ---------------------------------------------------------------
TFixed Fixed(float S) { return TFixed(SaturatedRound(double(S) * 65536.0)); }

TPoint Point(const TFloatPoint& P) { return {RoundInt(P.X), RoundInt(P.Y)}; }

// rrClosest rounds each side. rrOutside floors Left and Top and ceils Right and Bottom, so the
// result covers R. rrInside does the reverse; when that inverts a side, the side collapses to zero
// width. For example, Left 1.2 and Right 1.8 give ceil 2 and floor 1, and Right is then raised to
// 2.
TRect MakeRect(const TFloatRect& R, TRectRounding Rounding) {
  TRect r;
  switch (Rounding) {
    case rrClosest:
      r = {RoundInt(R.Left), RoundInt(R.Top), RoundInt(R.Right), RoundInt(R.Bottom)};
      break;
    case rrOutside:
      r = {SaturatedInt(std::floor(R.Left)), SaturatedInt(std::floor(R.Top)),
           SaturatedInt(std::ceil(R.Right)), SaturatedInt(std::ceil(R.Bottom))};
      break;
    case rrInside:
      r = {SaturatedInt(std::ceil(R.Left)), SaturatedInt(std::ceil(R.Top)),
           SaturatedInt(std::floor(R.Right)), SaturatedInt(std::floor(R.Bottom))};
      if (r.Right < r.Left) r.Right = r.Left;
      if (r.Bottom < r.Top) r.Bottom = r.Top;
      break;
  }
  return r;
}

// Applies the same three roundings to 16.16 sides through FixedRound, FixedFloor and FixedCeil.
TRect MakeRect(const TFixedRect& R, TRectRounding Rounding) {
  TRect r;
  switch (Rounding) {
    case rrClosest:
      r = {FixedRound(R.Left), FixedRound(R.Top), FixedRound(R.Right), FixedRound(R.Bottom)};
      break;
    case rrOutside:
      r = {FixedFloor(R.Left), FixedFloor(R.Top), FixedCeil(R.Right), FixedCeil(R.Bottom)};
      break;
    case rrInside:
      r = {FixedCeil(R.Left), FixedCeil(R.Top), FixedFloor(R.Right), FixedFloor(R.Bottom)};
      if (r.Right < r.Left) r.Right = r.Left;
      if (r.Bottom < r.Top) r.Bottom = r.Top;
      break;
  }
  return r;
}

// Disjoint or merely touching rectangles give the all-zero rectangle rather than an inverted one.
TRect IntersectRect(const TRect& A, const TRect& B) {
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
          std::min(A.Bottom, B.Bottom)};
  if (IsRectEmpty(r)) return {};
  return r;
}

// ---- Gamma ---------------------------------------------------------------------------------
uint8_t GAMMA_TABLE[256];

// Entry i is (i / 255) raised to Gamma, times 255, rounded. For any positive Gamma, entry 0 is 0
// and entry 255 is 255. With Gamma 0.7, entry 128 becomes 157.
void SetGamma(float Gamma) {
  for (int i = 0; i < 256; ++i) {
    GAMMA_TABLE[i] = uint8_t(RoundInt(std::pow(i / 255.0, double(Gamma)) * 255));
  }
}

namespace {
// The comma expression runs SetGamma(0.7) while static objects are initialised, before main runs.
[[maybe_unused]] const bool kGammaAtStartup = (SetGamma(0.7f), true);
std::mutex g_lock_counters;  // guards only the lock counters
}  // namespace

// ---- TThreadPersistent ---------------------------------------------------------------------
void TThreadPersistent::EndUpdate() {
  if (update_count_ <= 0) {
    update_count_ = 0;
    throw EAssertionFailed("Unpaired TThreadPersistent.EndUpdate");
  }
  --update_count_;
}

// While any BeginUpdate is open, change notices are dropped, not queued.
void TThreadPersistent::Changed() {
  if (update_count_ == 0 && OnChange) OnChange(this);
}

// The counter goes up before the call blocks on section_, so LockCount includes threads still
// waiting. g_lock_counters is released first, so a waiting thread never holds it while it waits.
void TThreadPersistent::Lock() {
  {
    std::lock_guard<std::mutex> g(g_lock_counters);
    ++lock_count_;
  }
  section_.lock();
}

// The section is released before the counter goes down, so LockCount never drops below the number
// of threads still holding or waiting.
void TThreadPersistent::Unlock() {
  section_.unlock();
  std::lock_guard<std::mutex> g(g_lock_counters);
  --lock_count_;
}

int TThreadPersistent::LockCount() const {
  std::lock_guard<std::mutex> g(g_lock_counters);
  return lock_count_;
}

// Compares the live exception count with the count taken at construction. During unwinding, an
// exception from Changed is swallowed, because a second throw from a destructor would end the
// program. Otherwise it may leave the destructor, which is declared noexcept(false).
TChangedOnExit::~TChangedOnExit() noexcept(false) {
  if (std::uncaught_exceptions() > exceptions_) {
    try {
      target_.Changed();
    } catch (...) {
      // The exception already in flight is the one the caller must see.
    }
  } else {
    target_.Changed();
  }
}

// ---- TCustomMap ----------------------------------------------------------------------------
bool TCustomMap::SetSize(int NewWidth, int NewHeight) {
  if (NewWidth < 1) NewWidth = 0;
  if (NewHeight < 1) NewHeight = 0;
  if (NewWidth == width_ && NewHeight == height_) return false;
  StoreSize(NewWidth, NewHeight);
  Changed();
  Resized();
  return true;
}

// A null source sizes the map to 0 by 0.
bool TCustomMap::SetSize(const TCustomMap* Source) {
  if (!Source) return SetSize(0, 0);
  return SetSize(Source->Width(), Source->Height());
}

void TCustomMap::Resized() {
  if (OnResize) OnResize(this);
}

// ---- TBitmap32 -----------------------------------------------------------------------------
void TBitmap32::AlignedFree::operator()(TColor32* p) const { std::free(p); }

TBitmap32::TBitmap32() = default;

// BeginUpdate silences OnChange while the object is destroyed. Lock waits until no other thread
// holds the section before the pixels are freed.
TBitmap32::~TBitmap32() {
  BeginUpdate();
  Lock();
  bits_.reset();
  Unlock();
}

// The old pixels are freed and the size zeroed before allocating, so if allocation fails the
// bitmap is left at 0 by 0; notices are still sent, and only then does the call throw. The byte
// count is 64-bit: 12 by 12 gives 576 bytes.
bool TBitmap32::SetSize(int NewWidth, int NewHeight) {
  if (NewWidth < 1) NewWidth = 0;
  if (NewHeight < 1) NewHeight = 0;
  if (NewWidth == Width() && NewHeight == Height()) return false;
  bits_.reset();
  StoreSize(0, 0);
  bool failed = false;
  if (NewWidth > 0 && NewHeight > 0) {
    uint64_t bytes = uint64_t(NewWidth) * uint64_t(NewHeight) * 4;
    void* p = nullptr;
    // Requests over 16 GiB are refused. aligned_alloc needs a size that is a multiple of the
    // alignment, so 3 by 5 pixels (60 bytes) allocates 64 bytes, and only the 60 in use are
    // zeroed.
    if (bytes <= (uint64_t(1) << 34)) p = std::aligned_alloc(64, (bytes + 63) & ~uint64_t(63));
    if (p) {
      std::memset(p, 0, bytes);
      bits_.reset(static_cast<TColor32*>(p));
      StoreSize(NewWidth, NewHeight);
    } else {
      failed = true;
    }
  } else {
    // A size with one zero side is stored without allocating any pixels.
    StoreSize(NewWidth, NewHeight);
  }
  Changed();
  Resized();
  if (failed) throw EG32Error("Can't allocate the DIB handle");
  return true;
}

void TBitmap32::Clear(TColor32 FillColor) {
  if (Empty()) return;
  TChangedOnExit changed(*this);
  // The pixel count is formed in 64 bits so that a large width times height cannot overflow int.
  FillLongword(bits_.get(), int64_t(Width()) * Height(), FillColor);
}

void TBitmap32::ResetAlpha() {
  if (Empty()) return;
  TChangedOnExit changed(*this);
  TColor32* p = bits_.get();
  // Sets the alpha byte to 255 in every pixel and leaves the colour bytes as they are.
  for (int64_t i = 0, n = int64_t(Width()) * Height(); i < n; ++i) p[i] |= 0xFF000000u;
}

void TBitmap32::Assign(const TBitmap32* Source) {
  if (Source == this) return;
  // BeginUpdate folds the Changed from SetSize into the single notice sent at the end. On an
  // exception, the update is still closed and a notice sent before the exception is rethrown.
  BeginUpdate();
  try {
    if (!Source) {
      SetSize(0, 0);
    } else {
      SetSize(Source);
      // The pixels, draw mode, master alpha, OuterColor and stretch filter are copied only when
      // the result has pixels; an empty source leaves those settings as they were.
      if (!Empty()) {
        std::memcpy(bits_.get(), Source->bits_.get(), size_t(Width()) * Height() * 4);
        draw_mode_ = Source->draw_mode_;
        master_alpha_ = Source->master_alpha_;
        OuterColor = Source->OuterColor;
        stretch_filter_ = Source->stretch_filter_;
      }
    }
  } catch (...) {
    EndUpdate();
    Changed();
    throw;
  }
  EndUpdate();
  Changed();
}

bool TBitmap32::Equal(const TBitmap32* Other) const {
  if (!Other) return false;
  // Two empty bitmaps compare equal before any sizes are compared.
  if (Empty() && Other->Empty()) return true;
  if (Empty() || Other->Empty()) return false;
  if (Width() != Other->Width() || Height() != Other->Height()) return false;
  return std::memcmp(bits_.get(), Other->bits_.get(), size_t(Width()) * Height() * 4) == 0;
}

TColor32 TBitmap32::GetPixelS(int X, int Y) const {
  // Any point off the bitmap, or any point in a bitmap without pixels, reads as OuterColor.
  if (X >= 0 && X < Width() && Y >= 0 && Y < Height() && bits_) return GetPixel(X, Y);
  return OuterColor;
}

void TBitmap32::SetPixelS(int X, int Y, TColor32 V) {
  if (X >= 0 && X < Width() && Y >= 0 && Y < Height() && bits_) SetPixel(X, Y, V);
}

TColor32 TBitmap32::GetPixelB(int X, int Y) const {
  // Out-of-range coordinates are moved to the nearest edge pixel, so (-5, 2) reads (0, 2).
  return GetPixel(Constrain(X, 0, Width() - 1), Constrain(Y, 0, Height() - 1));
}

void TBitmap32::SetPixelTS(int X, int Y, TColor32 V) {
  if (X >= 0 && X < Width() && Y >= 0 && Y < Height() && bits_) SetPixelT(X, Y, V);
}

// Splits a 24.8 point into a pixel and 8-bit fractions and spreads the colour's alpha over the 2
// by 2 block at that pixel, with gamma weights. The writes are unchecked, so the caller must keep
// the pixel at least one column and one row inside the right and bottom edges. At fx = fy = 0 and
// alpha 255, flr = 65025 and cel = 0, so the top-left weight is 253 and the other three weights
// are 0.
void TBitmap32::SET_T256(int X, int Y, TColor32 C) {
  const uint8_t* g = GAMMA_TABLE;
  uint32_t fx = X & 255, fy = Y & 255, a = C >> 24;
  uint32_t cel = a * g[fx], flr = a * g[255 - fx];
  TColor32* p = GetPixelPtr(X >> 8, Y >> 8);
  const int w = Width();
  CombineMem(C, p[0], (flr * g[255 - fy]) >> 16);
  CombineMem(C, p[1], (cel * g[255 - fy]) >> 16);
  CombineMem(C, p[w + 1], (cel * g[fy]) >> 16);
  CombineMem(C, p[w], (flr * g[fy]) >> 16);
}

// W is the blend weight passed to CombineMem; points off the bitmap are skipped.
void TBitmap32::BlendPixelIfInside(int X, int Y, TColor32 C, uint32_t W) {
  if (X >= 0 && X < Width() && Y >= 0 && Y < Height()) CombineMem(C, *GetPixelPtr(X, Y), W);
}

void TBitmap32::SET_TS256(int X, int Y, TColor32 C) {
  // Below -256, X >> 8 is under -1, so no pixel of the 2 by 2 block can be inside. From -256 up, x
  // may be -1: X = -1 gives x = -1 and fx = 255, which puts nearly all the weight on column 0.
  if (X < -256 || Y < -256 || !bits_) return;
  int x = X >> 8, y = Y >> 8;
  if (x >= Width() || y >= Height()) return;
  const uint8_t* g = GAMMA_TABLE;
  uint32_t fx = X & 255, fy = Y & 255, a = C >> 24;
  uint32_t cel = a * g[fx], flr = a * g[255 - fx];
  BlendPixelIfInside(x, y, C, (flr * g[255 - fy]) >> 16);
  BlendPixelIfInside(x + 1, y, C, (cel * g[255 - fy]) >> 16);
  BlendPixelIfInside(x + 1, y + 1, C, (cel * g[fy]) >> 16);
  BlendPixelIfInside(x, y + 1, C, (flr * g[fy]) >> 16);
}

void TBitmap32::SetPixelF(float X, float Y, TColor32 V) {
  // Scales the coordinates to 24.8 with rounding, so X = 1.5 becomes 384.
  SET_T256(RoundInt(X * 256.0), RoundInt(Y * 256.0), V);
}
void TBitmap32::SetPixelFS(float X, float Y, TColor32 V) {
  SET_TS256(RoundInt(X * 256.0), RoundInt(Y * 256.0), V);
}
void TBitmap32::SetPixelX(TFixed X, TFixed Y, TColor32 V) {
  // Adding 127 before the shift rounds 16.16 to 24.8, and the 64-bit sum cannot overflow near
  // INT32_MAX; 0x18000 (1.5) becomes 384.
  SET_T256(int((int64_t(X) + 127) >> 8), int((int64_t(Y) + 127) >> 8), V);
}
void TBitmap32::SetPixelXS(TFixed X, TFixed Y, TColor32 V) {
  SET_TS256(int((int64_t(X) + 127) >> 8), int((int64_t(Y) + 127) >> 8), V);
}

// ---- Horizontal and vertical lines ---------------------------------------------------------
void TBitmap32::HorzLine(int X1, int Y, int X2, TColor32 Value) {
  // The span X1..X2 includes both ends. The count is taken in 64 bits, and nothing checks it
  // against the bitmap.
  FillLongword(GetPixelPtr(X1, Y), int64_t(X2) - X1 + 1, Value);
}

void TBitmap32::HorzLineS(int X1, int Y, int X2, TColor32 Value) {
  // The span is drawn only when Y is a row and TestClip accepts X1 and X2 against the width.
  if (Y >= 0 && Y < Height() && TestClip(X1, X2, Width())) HorzLine(X1, Y, X2, Value);
}

void TBitmap32::HorzLineT(int X1, int Y, int X2, TColor32 Value) {
  // A reversed span draws nothing; each pixel in the span is blended with Value.
  if (X2 < X1) return;
  TColor32* p = GetPixelPtr(X1, Y);
  for (int x = X1; x <= X2; ++x) BlendMem(Value, *p++);
}

void TBitmap32::HorzLineTS(int X1, int Y, int X2, TColor32 Value) {
  if (Y >= 0 && Y < Height() && TestClip(X1, X2, Width())) HorzLineT(X1, Y, X2, Value);
}

void TBitmap32::VertLine(int X, int Y1, int Y2, TColor32 Value) {
  if (Y2 < Y1) return;
  TColor32* p = GetPixelPtr(X, Y1);
  // Moves one row down on each step by advancing the pointer by Width.
  for (int y = Y1; y <= Y2; ++y, p += Width()) *p = Value;
}

void TBitmap32::VertLineS(int X, int Y1, int Y2, TColor32 Value) {
  if (X >= 0 && X < Width() && TestClip(Y1, Y2, Height())) VertLine(X, Y1, Y2, Value);
}

void TBitmap32::VertLineT(int X, int Y1, int Y2, TColor32 Value) {
  if (Y2 < Y1) return;
  TColor32* p = GetPixelPtr(X, Y1);
  for (int y = Y1; y <= Y2; ++y, p += Width()) BlendMem(Value, *p);
}

void TBitmap32::VertLineTS(int X, int Y1, int Y2, TColor32 Value) {
  if (X >= 0 && X < Width() && TestClip(Y1, Y2, Height())) VertLineT(X, Y1, Y2, Value);
}

namespace {
// Clamps both ends of a stippled span into 0..size-1; false when it lies wholly outside.
bool ClampSpan(int& a, int& b, int size) {
  if (size <= 0) return false;
  if ((a < 0 && b < 0) || (a >= size && b >= size)) return false;
  a = Constrain(a, 0, size - 1);
  b = Constrain(b, 0, size - 1);
  return true;
}
}  // namespace

// Walks from X1 towards X2 in either direction, both ends included. Each pixel takes the next
// stipple colour, so the pattern follows the direction of the walk.
void TBitmap32::HorzLineTSP(int X1, int Y, int X2) {
  if (Empty() || Y < 0 || Y >= Height() || !ClampSpan(X1, X2, Width())) return;
  int step = X1 <= X2 ? 1 : -1;
  for (int x = X1;; x += step) {
    SetPixelT(x, Y, GetStippleColor());
    if (x == X2) break;
  }
}

void TBitmap32::VertLineTSP(int X, int Y1, int Y2) {
  if (Empty() || X < 0 || X >= Width() || !ClampSpan(Y1, Y2, Height())) return;
  int step = Y1 <= Y2 ? 1 : -1;
  for (int y = Y1;; y += step) {
    SetPixelT(X, y, GetStippleColor());
    if (y == Y2) break;
  }
}

// ---- Integer lines -------------------------------------------------------------------------
namespace {

// The Bresenham walk shared by Line and LineT: exactly major-length pixels from (X1, Y1), then
// the end point when L is set.
template <typename Plot>
void WalkLine(int X1, int Y1, int X2, int Y2, bool L, Plot plot) {
  // The differences are taken in 64 bits, so ends near the int limits cannot overflow.
  int64_t dx = int64_t(X2) - X1, dy = int64_t(Y2) - Y1;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  dx = dx < 0 ? -dx : dx;
  dy = dy < 0 ? -dy : dy;
  int x = X1, y = Y1;
  if (dx >= dy) {
    // The error starts at half the major length, so the minor step falls near the middle of each
    // run. For (0,0) to (4,2) this plots (0,0), (1,0), (2,1) and (3,1); (4,2) is added only when L
    // is set.
    int64_t e = dx / 2;
    for (int64_t i = 0; i < dx; ++i) {
      plot(x, y);
      e += dy;
      x += sx;
      if (e > dx) {
        y += sy;
        e -= dx;
      }
    }
  } else {
    int64_t e = dy / 2;
    for (int64_t i = 0; i < dy; ++i) {
      plot(x, y);
      e += dx;
      y += sy;
      if (e > dy) {
        x += sx;
        e -= dy;
      }
    }
  }
  if (L) plot(X2, Y2);
}

}  // namespace

template <bool Blend>
void TBitmap32::LineImpl(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
  TChangedOnExit changed(*this);
  auto plot = [&](int x, int y) {
    if constexpr (Blend)
      SetPixelT(x, y, Value);
    else
      SetPixel(x, y, Value);
  };
  if (X1 == X2 || Y1 == Y2) {
    // Straight lines run as spans from the first end towards the second, without the second.
    bool vertical = X1 == X2;
    int a = vertical ? Y1 : X1, b = vertical ? Y2 : X2;
    // For example, a = 5 and b = 2 give lo = 3 and hi = 5, and a = 2 and b = 5 give lo = 2 and hi
    // = 4; either way the second end is left out.
    int lo = b > a ? a : b + 1, hi = b > a ? b - 1 : a;
    if (a != b) {
      if constexpr (Blend)
        vertical ? VertLineT(X1, lo, hi, Value) : HorzLineT(lo, Y1, hi, Value);
      else
        vertical ? VertLine(X1, lo, hi, Value) : HorzLine(lo, Y1, hi, Value);
    }
    if (L) plot(X2, Y2);
    return;
  }
  WalkLine(X1, Y1, X2, Y2, L, plot);
}

void TBitmap32::Line(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
  LineImpl<false>(X1, Y1, X2, Y2, Value, L);
}

void TBitmap32::LineT(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
  LineImpl<true>(X1, Y1, X2, Y2, Value, L);
}

void TBitmap32::LineS(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
  // ClipLine moves the ends onto the bitmap in place. A line wholly outside still sends a change
  // notice.
  if (ClipLine(X1, Y1, X2, Y2, 0, 0, Width() - 1, Height() - 1)) {
    Line(X1, Y1, X2, Y2, Value, L);
  } else {
    Changed();
  }
}

void TBitmap32::LineTS(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
  int ex = X2, ey = Y2;
  if (ClipLine(X1, Y1, X2, Y2, 0, 0, Width() - 1, Height() - 1)) {
    // When clipping has moved the end, the new end is an inner point of the line, so it is drawn
    // even if L was not set.
    if (ex != X2 || ey != Y2) L = true;
    LineT(X1, Y1, X2, Y2, Value, L);
  } else {
    Changed();
  }
}

void TBitmap32::LineA(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
  // Horizontal and vertical lines need no coverage split, so they go to LineT.
  if (X1 == X2 || Y1 == Y2) {
    LineT(X1, Y1, X2, Y2, Value, L);
    return;
  }
  TChangedOnExit changed(*this);
  const uint8_t* g = GAMMA_TABLE;
  int64_t dx = int64_t(X2) - X1, dy = int64_t(Y2) - Y1;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  dx = dx < 0 ? -dx : dx;
  dy = dy < 0 ? -dy : dy;
  BlendMem(Value, *GetPixelPtr(X1, Y1));
  // The carry is taken in 32 bits: at 45 degrees the increment is exactly 65,536.
  // Walk the major axis; the minor one steps on each carry.
  int x = X1, y = Y1;
  const bool xMajor = dx >= dy;
  int& major = xMajor ? x : y;
  int& minor = xMajor ? y : x;
  const int majorStep = xMajor ? sx : sy, minorStep = xMajor ? sy : sx;
  const int64_t majorLen = xMajor ? dx : dy, minorLen = xMajor ? dy : dx;
  // inc is the minor-to-major slope in 16.16: dx = 4 and dy = 1 give 16384.
  const uint32_t inc = uint32_t((minorLen << 16) / majorLen);
  uint32_t e = 0;
  // The start pixel was blended before the loop, so the loop covers majorLen steps only when L
  // asks for the end pixel. In the 4-by-1 example, the first step leaves e = 16384; the pixel on
  // the line gets g[255 - 64] and its neighbour gets g[64].
  for (int64_t i = 0, n = L ? majorLen : majorLen - 1; i < n; ++i) {
    e += inc;
    if (e >= 0x10000) {
      minor += minorStep;
      e -= 0x10000;
    }
    major += majorStep;
    BlendMemEx(Value, *GetPixelPtr(x, y), g[(e >> 8) ^ 255]);
    // The neighbour is weighted like the pixel on the line: by the colour's alpha as well.
    const int nx = xMajor ? x : x + sx, ny = xMajor ? y + sy : y;
    // Unlike the pixel on the line, the neighbour is bounds-checked, and a zero weight skips it.
    if (uint32_t w = g[e >> 8]; w && nx >= 0 && nx < Width() && ny >= 0 && ny < Height())
      BlendMemEx(Value, *GetPixelPtr(nx, ny), w);
  }
}

void TBitmap32::LineAS(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L) {
  // Clips the ends to the bitmap's last column and row before LineA writes unchecked.
  if (ClipLine(X1, Y1, X2, Y2, 0, 0, Width() - 1, Height() - 1)) {
    LineA(X1, Y1, X2, Y2, Value, L);
  } else {
    Changed();
  }
}

// ---- Fixed-point antialiased lines -----------------------------------------------------------
void TBitmap32::LineXImpl(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, TColor32 Value, bool L,
                          bool Clipped, bool Stippled) {
  // Measures the length in 16.16 with hypot; L adds one pixel, and anything under 1/256 of a pixel
  // draws nothing. stepX and stepY are the per-pixel moves along the line. For (0,0) to (2.5,0),
  // whole = 2 and the steps land at pixels 0 and 1. The fraction point is (0 + 131072 + 163840 -
  // 65536) >> 9 = 448, that is 1.75 pixels, with its alpha halved.
  int64_t dx = X2 - X1, dy = Y2 - Y1;
  int64_t len = int64_t(std::nearbyint(std::hypot(double(dx), double(dy))));
  if (L) len += 0x10000;
  if (len < 0x100) return;
  int64_t stepX = int64_t(std::nearbyint(double(dx) * 65536.0 / double(len)));
  int64_t stepY = int64_t(std::nearbyint(double(dy) * 65536.0 / double(len)));
  const int64_t whole = len >> 16;
  // The 24.8 points the walk puts: whole steps from the start, then the remaining fraction
  // halfway between the last step and the end. Without a whole step that point lies before the
  // start by up to half a pixel, so ends inside the bitmap do not keep it inside.
  auto stepPoint = [&](int64_t k, int64_t& x256, int64_t& y256) {
    x256 = (X1 + k * stepX) >> 8;
    y256 = (Y1 + k * stepY) >> 8;
  };
  auto fractionPoint = [&](int64_t& x256, int64_t& y256) {
    x256 = (X1 + whole * stepX + X2 - stepX) >> 9;
    y256 = (Y1 + whole * stepY + Y2 - stepY) >> 9;
  };
  // Without clipping, every point goes to the unchecked SET_T256.
  bool safe = false;
  if (Clipped) {
    // The steps move along a straight line, so the first and the last bound them all; the
    // unchecked writes are taken only when every point has its four pixels inside.
    const int64_t limX = (int64_t(Width()) - 1) << 8, limY = (int64_t(Height()) - 1) << 8;
    auto inside = [&](int64_t x, int64_t y) { return x >= 0 && x < limX && y >= 0 && y < limY; };
    int64_t ax, ay, bx, by, fx, fy;
    stepPoint(0, ax, ay);
    stepPoint(whole > 0 ? whole - 1 : 0, bx, by);
    fractionPoint(fx, fy);
    safe = !(inside(fx, fy) && (whole == 0 || (inside(ax, ay) && inside(bx, by))));
  }
  auto put = [&](int64_t x256, int64_t y256, TColor32 c) {
    if (safe)
      SET_TS256(int(x256), int(y256), c);
    else
      SET_T256(int(x256), int(y256), c);
  };
  for (int64_t k = 0; k < whole; ++k) {
    int64_t x256, y256;
    stepPoint(k, x256, y256);
    put(x256, y256, Stippled ? GetStippleColor() : Value);
  }
  // Scales the last point's alpha by the remaining fraction: alpha 255 and 0x8000 give 127. In
  // stippled mode each point, the last one too, takes the next stipple colour.
  int64_t fraction = len & 0xFFFF;
  TColor32 c = Stippled ? GetStippleColor() : Value;
  c = SetAlpha(c, int((int64_t(c >> 24) * fraction) >> 16));
  int64_t x256, y256;
  fractionPoint(x256, y256);
  put(x256, y256, c);
}

void TBitmap32::LineX(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L) {
  TChangedOnExit changed(*this);
  LineXImpl(X1, Y1, X2, Y2, Value, L, false, false);
}

void TBitmap32::LineXSImpl(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L,
                           bool Stippled) {
  TChangedOnExit changed(*this);
  if (Empty()) return;
  // The bounds run from one pixel before the bitmap to its far edge, because a point that far out
  // can still touch column or row 0 through its 2 by 2 block. The shifted size is capped at
  // INT32_MAX so it fits an int.
  const int maxX = int(std::min<int64_t>(int64_t(Width()) << 16, INT32_MAX));
  const int maxY = int(std::min<int64_t>(int64_t(Height()) << 16, INT32_MAX));
  int ex = X2, ey = Y2;
  if (!ClipLine(X1, Y1, X2, Y2, -0x10000, -0x10000, maxX, maxY)) return;
  // As in LineTS, a clipped end is an inner point of the line, so the end is drawn.
  if (ex != X2 || ey != Y2) L = true;
  LineXImpl(X1, Y1, X2, Y2, Value, L, true, Stippled);
}

void TBitmap32::LineXS(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L) {
  LineXSImpl(X1, Y1, X2, Y2, Value, L, false);
}
void TBitmap32::LineF(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L) {
  // Float ends pass through Fixed, so they saturate to the 16.16 range before the walk.
  LineX(Fixed(X1), Fixed(Y1), Fixed(X2), Fixed(Y2), Value, L);
}
void TBitmap32::LineFS(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L) {
  LineXS(Fixed(X1), Fixed(Y1), Fixed(X2), Fixed(Y2), Value, L);
}
void TBitmap32::LineXP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L) {
  TChangedOnExit changed(*this);
  // Value is 0 here because in stippled mode every colour comes from the stipple.
  LineXImpl(X1, Y1, X2, Y2, 0, L, false, true);
}
void TBitmap32::LineXSP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L) {
  LineXSImpl(X1, Y1, X2, Y2, 0, L, true);
}
void TBitmap32::LineFP(float X1, float Y1, float X2, float Y2, bool L) {
  LineXP(Fixed(X1), Fixed(Y1), Fixed(X2), Fixed(Y2), L);
}
void TBitmap32::LineFSP(float X1, float Y1, float X2, float Y2, bool L) {
  LineXSP(Fixed(X1), Fixed(Y1), Fixed(X2), Fixed(Y2), L);
}

// ---- Pen -----------------------------------------------------------------------------------
void TBitmap32::LineToS(int X, int Y) {
  // Draws from the integer pen position and then moves the pen to the end, even when the line was
  // clipped away entirely.
  LineS(raster_x_, raster_y_, X, Y, PenColor);
  MoveTo(X, Y);
}
void TBitmap32::LineToTS(int X, int Y) {
  LineTS(raster_x_, raster_y_, X, Y, PenColor);
  MoveTo(X, Y);
}
void TBitmap32::LineToAS(int X, int Y) {
  LineAS(raster_x_, raster_y_, X, Y, PenColor);
  MoveTo(X, Y);
}
void TBitmap32::LineToXS(TFixed X, TFixed Y) {
  // Uses the fixed-point pen fields and MoveToX, which are separate from the integer ones that
  // LineToS reads.
  LineXS(raster_xf_, raster_yf_, X, Y, PenColor);
  MoveToX(X, Y);
}
void TBitmap32::LineToXSP(TFixed X, TFixed Y) {
  LineXSP(raster_xf_, raster_yf_, X, Y);
  MoveToX(X, Y);
}

// ---- Stipple -------------------------------------------------------------------------------
void TBitmap32::SetStipple(std::span<const TColor32> NewStipple) {
  stipple_.assign(NewStipple.begin(), NewStipple.end());
  // A new pattern always starts again at its first entry.
  StippleCounter = 0;
}

// With no pattern every colour is black. The counter is wrapped into 0..n only when it has left
// that range. The fraction then blends entry i with the next entry, wrapping round. For example,
// with n = 3 and a counter of 2.25, w = 255 - 64 = 191, and entries 2 and 0 are combined with
// weight 191.
TColor32 TBitmap32::GetStippleColor() {
  const int n = int(stipple_.size());
  if (n == 0) return clBlack32;
  // A counter that is no number (or infinite) has no place in the pattern: start it again.
  if (!std::isfinite(StippleCounter)) StippleCounter = 0;
  if (StippleCounter < 0 || StippleCounter >= n) {
    StippleCounter = std::fmod(StippleCounter, float(n));
    if (StippleCounter < 0) StippleCounter += n;
    // fmod of a tiny negative value plus n can round up to exactly n in float, for example -1e-8
    // plus 3, so that case falls back to 0.
    if (StippleCounter >= n) StippleCounter = 0;
  }
  int i = int(StippleCounter);
  float f = StippleCounter - i;
  int w = 255 - RoundInt(f * 255);
  TColor32 r = w == 255 ? stipple_[i] : CombineReg(stipple_[i], stipple_[(i + 1) % n], w);
  // The step is added after the colour is taken, and the sum is wrapped only on the next call.
  StippleCounter += StippleStep;
  return r;
}

// ---- Rectangles ----------------------------------------------------------------------------
void TBitmap32::FillRect(int X1, int Y1, int X2, int Y2, TColor32 Value) {
  TChangedOnExit changed(*this);
  // The rectangle is half-open: columns X1 to X2 - 1 and rows Y1 to Y2 - 1, written unchecked.
  for (int y = Y1; y < Y2; ++y) FillLongword(GetPixelPtr(X1, y), int64_t(X2) - X1, Value);
}

namespace {
bool ClipToBitmap(int& X1, int& Y1, int& X2, int& Y2, int w, int h) {
  // Inverted rectangles are not reordered, so they fail the test. On a 4 by 10 bitmap, (-2, 3, 5,
  // 20) becomes (0, 3, 4, 10).
  X1 = std::max(X1, 0), Y1 = std::max(Y1, 0), X2 = std::min(X2, w), Y2 = std::min(Y2, h);
  return X1 < X2 && Y1 < Y2;
}
}  // namespace

void TBitmap32::FillRectS(int X1, int Y1, int X2, int Y2, TColor32 Value) {
  if (!Empty() && ClipToBitmap(X1, Y1, X2, Y2, Width(), Height())) FillRect(X1, Y1, X2, Y2, Value);
}

void TBitmap32::FillRectT(int X1, int Y1, int X2, int Y2, TColor32 Value) {
  // A fully opaque colour needs no blending, so it falls back to FillRect. Otherwise each pixel is
  // combined with the colour's alpha as the weight.
  uint32_t a = Value >> 24;
  if (a == 255) {
    FillRect(X1, Y1, X2, Y2, Value);
    return;
  }
  TChangedOnExit changed(*this);
  for (int y = Y1; y < Y2; ++y) {
    TColor32* p = GetPixelPtr(X1, y);
    for (int x = X1; x < X2; ++x) CombineMem(Value, *p++, a);
  }
}

void TBitmap32::FillRectTS(int X1, int Y1, int X2, int Y2, TColor32 Value) {
  if (!Empty() && ClipToBitmap(X1, Y1, X2, Y2, Width(), Height())) FillRectT(X1, Y1, X2, Y2, Value);
}

namespace {
// Orders the sides and tells whether the rectangle has area.
bool Normalise(int& X1, int& Y1, int& X2, int& Y2) {
  TestSwap(X1, X2);
  TestSwap(Y1, Y2);
  return X1 < X2 && Y1 < Y2;
}
}  // namespace

void TBitmap32::FrameRectS(int X1, int Y1, int X2, int Y2, TColor32 Value) {
  TChangedOnExit changed(*this);
  if (!Normalise(X1, Y1, X2, Y2)) return;
  // Makes the right and bottom sides inclusive. The bottom line is drawn only on a different row,
  // and the sides run between the two lines without the corners, so no pixel is written twice.
  --X2, --Y2;
  HorzLineS(X1, Y1, X2, Value);
  if (Y2 != Y1) HorzLineS(X1, Y2, X2, Value);
  if (Y2 > Y1 + 1) {
    VertLineS(X1, Y1 + 1, Y2 - 1, Value);
    if (X2 != X1) VertLineS(X2, Y1 + 1, Y2 - 1, Value);
  }
}

void TBitmap32::FrameRectTS(int X1, int Y1, int X2, int Y2, TColor32 Value) {
  TChangedOnExit changed(*this);
  if (!Normalise(X1, Y1, X2, Y2)) return;
  // As in FrameRectS, no pixel is written twice; this matters because blending the same pixel
  // twice would darken it.
  --X2, --Y2;
  HorzLineTS(X1, Y1, X2, Value);
  if (Y2 != Y1) HorzLineTS(X1, Y2, X2, Value);
  if (Y2 > Y1 + 1) {
    VertLineTS(X1, Y1 + 1, Y2 - 1, Value);
    if (X2 != X1) VertLineTS(X2, Y1 + 1, Y2 - 1, Value);
  }
}

void TBitmap32::FrameRectTSP(int X1, int Y1, int X2, int Y2) {
  TChangedOnExit changed(*this);
  if (Empty() || !Normalise(X1, Y1, X2, Y2)) return;
  --X2, --Y2;
  // After the sides are made inclusive, a single pixel, a single column and a single row each take
  // their own branch, so each pixel uses one stipple colour.
  if (X1 == X2 && Y1 == Y2) {
    TColor32 c = GetStippleColor();
    SetPixelTS(X1, Y1, c);
  } else if (X1 == X2) {
    VertLineTSP(X1, Y1, Y2);
  } else if (Y1 == Y2) {
    HorzLineTSP(X1, Y1, X2);
  } else {
    // Clockwise from the top-left corner, each corner once.
    HorzLineTSP(X1, Y1, X2 - 1);
    VertLineTSP(X2, Y1, Y2 - 1);
    HorzLineTSP(X2, Y2, X1 + 1);
    VertLineTSP(X1, Y2, Y1 + 1);
  }
}

void TBitmap32::RaiseRectTS(int X1, int Y1, int X2, int Y2, int Contrast) {
  TChangedOnExit changed(*this);
  if (Contrast == 0 || Empty() || !Normalise(X1, Y1, X2, Y2)) return;
  // A rectangle that misses the bitmap returns early; the spans themselves are clipped by the TS
  // calls.
  if (X2 <= 0 || Y2 <= 0 || X1 >= Width() || Y1 >= Height()) return;
  // Contrast is a percentage taken in 64 bits, so any int multiplies without overflow. A value of
  // 20 gives white at alpha 102 on the top and left sides and black at alpha 51 on the bottom and
  // right; a negative value swaps the colours and the scale factors.
  int64_t c = Contrast;
  auto level = [](int64_t v) { return int(std::clamp<int64_t>(v, 0, 255)); };
  TColor32 c1, c2;
  if (c > 0) {
    c1 = SetAlpha(clWhite32, level(c * 512 / 100));
    c2 = SetAlpha(clBlack32, level(c * 255 / 100));
  } else {
    c1 = SetAlpha(clBlack32, level(-c * 255 / 100));
    c2 = SetAlpha(clWhite32, level(-c * 512 / 100));
  }
  HorzLineTS(X1, Y1, X2 - 1, c1);
  HorzLineTS(X1, Y2 - 1, X2 - 1, c2);
  if (Y2 - 2 >= Y1 + 1) {
    VertLineTS(X1, Y1 + 1, Y2 - 2, c1);
    VertLineTS(X2 - 1, Y1 + 1, Y2 - 2, c2);
  }
}

// ---- Drawing between bitmaps ---------------------------------------------------------------
void TBitmap32::DrawTo(TBitmap32* Dst, int DstX, int DstY) const {
  if (Empty() || !Dst || Dst->Empty()) return;
  TChangedOnExit changed(*Dst);
  // The whole source bitmap is copied using its own draw mode and combine callback; Dst gets the
  // change notice.
  BlockTransfer(Dst, DstX, DstY, this, BoundsRect(), draw_mode_, OnPixelCombine);
}

void TBitmap32::DrawTo(TBitmap32* Dst, const TRect& DstRect, const TRect& SrcRect) const {
  if (Empty() || !Dst || Dst->Empty()) return;
  TChangedOnExit changed(*Dst);
  // The stretch filter and draw mode come from the source, not from Dst.
  StretchTransfer(Dst, DstRect, this, SrcRect, stretch_filter_, draw_mode_, OnPixelCombine);
}

void TBitmap32::Draw(int DstX, int DstY, const TBitmap32* Src) {
  // The call goes through the source's DrawTo, so the source's settings govern the transfer.
  if (Src) Src->DrawTo(this, DstX, DstY);
}

void TBitmap32::Draw(const TRect& DstRect, const TRect& SrcRect, const TBitmap32* Src) {
  if (Src) Src->DrawTo(this, DstRect, SrcRect);
}

// ---- Roll ----------------------------------------------------------------------------------
void TBitmap32::Roll(int Dx, int Dy, bool FillBack, TColor32 FillColor) {
  if (Empty() || (Dx == 0 && Dy == 0)) return;
  TChangedOnExit changed(*this);
  const int w = Width(), h = Height();
  // A shift as large as a side leaves no pixel to keep: the whole bitmap is filled, or left
  // unchanged when FillBack is false.
  if (std::abs(int64_t(Dx)) >= w || std::abs(int64_t(Dy)) >= h) {
    if (FillBack) FillLongword(bits_.get(), int64_t(w) * h, FillColor);
    return;
  }
  // Moves the whole block as one linear array by Dy rows plus Dx pixels. A horizontal shift
  // therefore carries the pixels at the end of each row into the start of the next. For w = 4 and
  // Dx = 1, pixel (3,0) lands at (0,1); the column fill below overwrites such pixels when FillBack
  // is set.
  const int64_t n = int64_t(w) * h, shift = int64_t(Dy) * w + Dx;
  TColor32* p = bits_.get();
  if (shift > 0)
    std::memmove(p + shift, p, size_t(n - shift) * 4);
  else
    std::memmove(p, p - shift, size_t(n + shift) * 4);
  if (!FillBack) return;
  if (Dy > 0) FillLongword(p, int64_t(Dy) * w, FillColor);
  if (Dy < 0) FillLongword(p + int64_t(h + Dy) * w, int64_t(-Dy) * w, FillColor);
  if (Dx != 0) {
    // Clears the |Dx| columns the shift uncovered: on the left when Dx > 0, on the right
    // otherwise.
    int x0 = Dx > 0 ? 0 : w + Dx, count = std::abs(Dx);
    for (int y = 0; y < h; ++y) FillLongword(p + int64_t(y) * w + x0, count, FillColor);
  }
}

// ---- Properties ----------------------------------------------------------------------------
void TBitmap32::SetDrawMode(TDrawMode Value) {
  // Each setter sends a notice only when the value actually changes.
  if (draw_mode_ == Value) return;
  draw_mode_ = Value;
  Changed();
}

void TBitmap32::SetMasterAlpha(int64_t Value) {
  // Clamps before comparing, so 300 stores 255 and -5 stores 0.
  uint32_t v = uint32_t(std::clamp<int64_t>(Value, 0, 255));
  if (master_alpha_ == v) return;
  master_alpha_ = v;
  Changed();
}

void TBitmap32::SetStretchFilter(TStretchFilter Value) {
  if (stretch_filter_ == Value) return;
  stretch_filter_ = Value;
  Changed();
}

// ---- "Data" --------------------------------------------------------------------------------
namespace {

// memcpy allows unaligned data; the byte order matches memory by the static_assert above.
int32_t LoadInt32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The pixel bytes a "Data" header announces; raises before anything is allocated when the
// header asks for more than the cap or than the bytes that follow it.
uint64_t CheckedDataBytes(int32_t w, int32_t h, std::optional<uint64_t> available) {
  // A side below 1 counts as 0. Each side is at most 2^31 - 1, so the product times 4 stays below
  // 2^64.
  uint64_t ew = w < 1 ? 0 : uint64_t(w), eh = h < 1 ? 0 : uint64_t(h);
  uint64_t bytes = ew * eh * 4;
  if (bytes > TBitmap32::kMaxDataBytes || (available && bytes > *available)) {
    throw EReadError("Stream read error");
  }
  return bytes;
}

}  // namespace

void TBitmap32::ReadData(std::istream& Stream) {
  TChangedOnExit changed(*this);
  uint8_t header[8];
  if (!Stream.read(reinterpret_cast<char*>(header), 8)) {
    SetSize(0, 0);
    throw EReadError("Stream read error");
  }
  int32_t w = LoadInt32(header), h = LoadInt32(header + 4);
  std::optional<uint64_t> available;
  // The readable size comes from seeking to the end and back. For a stream that cannot seek,
  // available stays empty and only the cap applies.
  std::streampos here = Stream.tellg();
  if (here != std::streampos(-1) && Stream.seekg(0, std::ios::end)) {
    std::streampos end = Stream.tellg();
    Stream.seekg(here);
    if (end != std::streampos(-1) && end >= here) available = uint64_t(end - here);
  }
  // Clears any fail state left by the size probe, so the reads that follow can work.
  Stream.clear();
  uint64_t bytes;
  try {
    bytes = CheckedDataBytes(w, h, available);
  } catch (...) {
    SetSize(0, 0);
    throw;
  }
  SetSize(w, h);
  // A stream that ends early throws after SetSize, leaving the new size with whatever pixels were
  // read.
  if (bytes && !Stream.read(reinterpret_cast<char*>(bits_.get()), std::streamsize(bytes))) {
    throw EReadError("Stream read error");
  }
}

void TBitmap32::ReadData(std::span<const uint8_t> Data) {
  TChangedOnExit changed(*this);
  uint64_t bytes = 0;
  try {
    if (Data.size() < 8) throw EReadError("Stream read error");
    // Everything is checked against the span before the size changes, so a bad header leaves a 0
    // by 0 bitmap.
    bytes = CheckedDataBytes(LoadInt32(Data.data()), LoadInt32(Data.data() + 4), Data.size() - 8);
  } catch (...) {
    SetSize(0, 0);
    throw;
  }
  SetSize(LoadInt32(Data.data()), LoadInt32(Data.data() + 4));
  if (bytes) std::memcpy(bits_.get(), Data.data() + 8, bytes);
}

// Writes the width and height as two 32-bit values, then the raw pixels; a bitmap without pixels
// writes only the 8-byte header.
void TBitmap32::WriteData(std::ostream& Stream) const {
  int32_t size[2] = {Width(), Height()};
  Stream.write(reinterpret_cast<const char*>(size), 8);
  if (bits_) {
    Stream.write(reinterpret_cast<const char*>(bits_.get()),
                 std::streamsize(uint64_t(Width()) * Height() * 4));
  }
}

std::string TBitmap32::WriteData() const {
  std::ostringstream s;
  WriteData(s);
  return std::move(s).str();
}

bool TBitmap32::DataIsStored(const TBitmap32* Ancestor) const {
  // With an ancestor, the data is stored only when it differs; without one, whenever the bitmap
  // has pixels.
  if (Ancestor) return !Equal(Ancestor);
  return !Empty();
}

// ---- Pictures ------------------------------------------------------------------------------
void AssignPicture(TBitmap32& bmp, const TDecodedPicture& pic) {
  // Batches the notices as Assign does. The pixels must hold Width times Height four-byte values.
  // A picture without alpha has every alpha byte forced to 255.
  bmp.BeginUpdate();
  try {
    bmp.SetSize(pic.Width, pic.Height);
    if (!bmp.Empty()) {
      std::memcpy(bmp.Bits(), pic.Pixels.data(), size_t(pic.Width) * pic.Height * 4);
      if (!pic.HasAlpha) bmp.ResetAlpha();
    }
  } catch (...) {
    bmp.EndUpdate();
    bmp.Changed();
    throw;
  }
  bmp.EndUpdate();
  bmp.Changed();
}

// Decodes with ReadBMP, then copies the picture in through AssignPicture.
void TBitmap32::LoadFromStream(std::istream& Stream) { AssignPicture(*this, ReadBMP(Stream)); }

void TBitmap32::SaveToStream(std::ostream& Stream) const { WriteBMP(Stream, *this); }

void TBitmap32::LoadFromFile(const std::string& FileName) {
  AssignPicture(*this, LoadPictureFile(FileName));
}

void TBitmap32::SaveToFile(const std::string& FileName) const { SaveBMPFile(FileName, *this); }

}  // namespace g32
