// The clipped lines write nothing outside their bitmap, whatever their ends: short and sub-pixel
// segments next to every edge and corner, through each clipped routine. A write before or after
// the pixel block is caught by AddressSanitizer (the unit tests run under it) or, in a plain
// build, by the allocator when the bitmap is freed; a write past a row's end lands at the start
// of the next row, far from the line, and is caught here by looking where pixels changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "g32.h"

namespace {

using namespace g32;

constexpr TColor32 kGround = 0xFF000000;

struct Routine {
  const char* name;
  std::function<void(TBitmap32&, float, float, float, float, bool)> draw;
};

TFixed Fx(float v) { return Fixed(v); }

const std::vector<Routine>& Routines() {
  static const std::vector<Routine> r = {
      {"LineXS", [](TBitmap32& b, float x1, float y1, float x2, float y2,
                    bool l) { b.LineXS(Fx(x1), Fx(y1), Fx(x2), Fx(y2), clWhite32, l); }},
      {"LineFS", [](TBitmap32& b, float x1, float y1, float x2, float y2,
                    bool l) { b.LineFS(x1, y1, x2, y2, clWhite32, l); }},
      {"LineXSP", [](TBitmap32& b, float x1, float y1, float x2, float y2,
                     bool l) { b.LineXSP(Fx(x1), Fx(y1), Fx(x2), Fx(y2), l); }},
      {"LineFSP", [](TBitmap32& b, float x1, float y1, float x2, float y2,
                     bool l) { b.LineFSP(x1, y1, x2, y2, l); }},
      {"LineToXS",
       [](TBitmap32& b, float x1, float y1, float x2, float y2, bool) {
         b.MoveToX(Fx(x1), Fx(y1));
         b.LineToXS(Fx(x2), Fx(y2));
       }},
      {"LineToFSP",
       [](TBitmap32& b, float x1, float y1, float x2, float y2, bool) {
         b.MoveToF(x1, y1);
         b.LineToFSP(x2, y2);
       }},
      // The integer clipped lines, on the whole pixels of the same ends.
      {"LineS", [](TBitmap32& b, float x1, float y1, float x2, float y2,
                   bool l) { b.LineS(int(x1), int(y1), int(x2), int(y2), clWhite32, l); }},
      {"LineTS", [](TBitmap32& b, float x1, float y1, float x2, float y2,
                    bool l) { b.LineTS(int(x1), int(y1), int(x2), int(y2), clWhite32, l); }},
      {"LineAS", [](TBitmap32& b, float x1, float y1, float x2, float y2,
                    bool l) { b.LineAS(int(x1), int(y1), int(x2), int(y2), clWhite32, l); }},
  };
  return r;
}

// Coordinates on one axis of a bitmap `size` pixels long: on, just inside and just outside both
// edges, a pixel and a half away, and the last positions the unchecked walk may use.
std::vector<float> Near(int size) {
  const float s = float(size);
  std::vector<float> v = {-1.5f,    -1.0f,    -0.5f,    -0.05f,   0.0f,     0.05f,   0.5f, 1.0f,
                          s - 2.5f, s - 2.0f, s - 1.5f, s - 1.0f, s - .95f, s - .5f, s,    s + .5f};
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Where a pixel may change: the segment's box, widened by the two pixels a sub-pixel point and
// a clipped end reach beyond it.
bool NearSegment(int x, int y, float x1, float y1, float x2, float y2) {
  return x >= std::min(x1, x2) - 2 && x <= std::max(x1, x2) + 2 && y >= std::min(y1, y2) - 2 &&
         y <= std::max(y1, y2) + 2;
}

TEST(ClippedLines, WriteNothingOutsideTheBitmap) {
  const TColor32 stipple[] = {0xFFFF0000, 0x80FFFFFF, 0xFF00FF00};
  for (auto [w, h] : {std::pair{4, 3}, std::pair{1, 1}, std::pair{2, 2}, std::pair{7, 5}}) {
    const std::vector<float> xs = Near(w), ys = Near(h);
    for (const Routine& r : Routines()) {
      int bad = 0;
      std::string first;
      for (float x1 : xs)
        for (float y1 : ys)
          for (float x2 : xs)
            for (float y2 : ys)
              for (bool l : {false, true}) {
                // Short segments only: the long ones cross the bitmap and hide a wrapped row.
                if (std::abs(x2 - x1) > 2.1f || std::abs(y2 - y1) > 2.1f) continue;
                TBitmap32 b;
                b.SetSize(w, h);
                b.Clear(kGround);
                b.SetStipple(stipple);
                r.draw(b, x1, y1, x2, y2, l);
                for (int y = 0; y < h; ++y)
                  for (int x = 0; x < w; ++x)
                    if (b.GetPixel(x, y) != kGround && !NearSegment(x, y, x1, y1, x2, y2)) {
                      if (bad++ == 0)
                        first = std::to_string(x1) + "," + std::to_string(y1) + " to " +
                                std::to_string(x2) + "," + std::to_string(y2) + " set (" +
                                std::to_string(x) + "," + std::to_string(y) + ")";
                    }
              }
      EXPECT_EQ(bad, 0) << r.name << " on " << w << " x " << h << ": first " << first;
    }
  }
}

// A line from (1.625, 0) to (1.0, 0.5625), shorter than a pixel: its one point falls halfway
// between the end and a step taken back from the start, above the first row. It blends into
// the first row and changes nothing else.
TEST(ClippedLines, ASubPixelLineAtTheTopEdge) {
  for (size_t i = 0; i < 6; ++i) {  // the fixed-point and float routines
    const Routine& r = Routines()[i];
    SCOPED_TRACE(r.name);
    TBitmap32 b;
    b.SetSize(4, 3);
    b.Clear(kGround);
    r.draw(b, 106496 / 65536.0f, 0, 1.0f, 36864 / 65536.0f, false);
    for (int y = 1; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixel(x, y), kGround) << x << "," << y;
  }
  TBitmap32 b;
  b.SetSize(4, 3);
  b.Clear(kGround);
  b.LineXS(106496, 0, 65536, 36864, clWhite32, false);
  EXPECT_NE(b.GetPixel(1, 0), kGround);
}

}  // namespace
