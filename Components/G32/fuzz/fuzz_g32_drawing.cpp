// The drawing and transfer routines that take coordinates from their caller and promise to stay
// inside their bitmaps: the clipped pixels, lines of every kind, spans, rectangles, frames, the
// pen, Roll, the transfers between bitmaps and the geometric mappings. The input is a small
// bitmap size, then a list of calls; their coordinates lie mostly near the edges (on them, a
// sub-pixel or a pixel either side), sometimes anywhere in their type, NaN and the infinities
// included. AddressSanitizer reports any write outside a pixel block.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "g32.h"
#include "g32_transforms.h"

namespace {

using namespace g32;

// Reads the fuzz input front to back. Once the input runs out, every further byte reads as 0, so a
// call cut short still gets arguments, and the loop in LLVMFuzzerTestOneInput stops through Done.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Done() const { return p_ == end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  // Takes four bytes, most significant first: bytes 01 02 03 04 give 0x01020304.
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  // Only the low bit counts, so a byte of 2 reads as false.
  bool Bool() { return Byte() & 1; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A whole coordinate: an edge (0, size) and a few pixels either side, or any int.
int Whole(Input& in, int size) {
  // Bytes 240 to 255 take the next four bytes as the raw value. Below 240, the low bit picks the
  // edge, and (k >> 1) % 9 - 4 gives an offset from -4 to 4; k = 7 with a size of 10 gives 10 + 3
  // - 4 = 9, the last pixel.
  const uint8_t k = in.Byte();
  if (k >= 240) return int(in.U32());
  const int edge = (k & 1) ? size : 0;
  return edge + int(k >> 1) % 9 - 4;
}

// A fixed-point coordinate with `bits` fraction bits: near an edge by a signed sub-pixel amount,
// or any int.
int64_t Fraction(Input& in, int size, int bits) {
  // As in Whole, bytes from 240 up read four raw bytes. Any other byte is followed by two more,
  // high byte first, which form the signed offset added to 0 or to size shifted into the
  // fixed-point scale.
  const uint8_t k = in.Byte();
  if (k >= 240) return int32_t(in.U32());
  const int64_t edge = (k & 1) ? int64_t(size) << bits : 0;
  const int16_t offset = int16_t(in.Byte() << 8 | in.Byte());
  // The offset spans +-2 pixels at 16.16 and +-128 at 24.8.
  return edge + (bits == 16 ? offset * 2 : offset);
}

// Saturates the 64-bit result to the int range before narrowing it.
int Fixed16(Input& in, int size) {
  const int64_t v = Fraction(in, size, 16);
  return int(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
int Fixed8(Input& in, int size) {
  const int64_t v = Fraction(in, size, 8);
  return int(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// Bytes 252 to 255 give NaN, plus infinity, minus infinity or any bit pattern. For every other
// byte, that byte is dropped, a fresh 16.16 coordinate is read, and it is divided by 65536, so a
// value of 12 << 16 becomes 12.0.
float Float(Input& in, int size) {
  const uint8_t k = in.Byte();
  switch (k) {
    case 255:
      return std::numeric_limits<float>::quiet_NaN();
    case 254:
      return std::numeric_limits<float>::infinity();
    case 253:
      return -std::numeric_limits<float>::infinity();
    case 252: {
      const uint32_t bits = in.U32();
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    default:
      return float(Fixed16(in, size)) / 65536.0f;
  }
}

TColor32 Colour(Input& in) {
  static const TColor32 kColours[] = {clWhite32, 0x80FF8040, 0x01000000, 0x00FFFFFF, 0xFF102030};
  // The byte modulo 5 picks one of the five fixed colours.
  return kColours[in.Byte() % 5];
}

// A braced list reads its four coordinates left to right, so the bytes map to Left, Top, Right and
// Bottom in that order. Nothing orders the sides, so inverted rectangles reach the callee as they
// are.
TRect Rect(Input& in, int w, int h) {
  return {Whole(in, w), Whole(in, h), Whole(in, w), Whole(in, h)};
}

// Runs one call on b, chosen by a byte modulo 40; other serves as the source for transfers and
// mappings. The lambdas read whole, 16.16 or float coordinates near b's edges.
void Call(Input& in, TBitmap32& b, TBitmap32& other) {
  const int w = b.Width(), h = b.Height();
  auto X = [&] { return Whole(in, w); };
  auto Y = [&] { return Whole(in, h); };
  auto XX = [&] { return Fixed16(in, w); };
  auto YX = [&] { return Fixed16(in, h); };
  auto XF = [&] { return Float(in, w); };
  auto YF = [&] { return Float(in, h); };
  switch (in.Byte() % 40) {
    case 0:
      b.SetPixelS(X(), Y(), Colour(in));
      break;
    case 1:
      b.SetPixelTS(X(), Y(), Colour(in));
      break;
    case 2:
      b.SET_TS256(Fixed8(in, w), Fixed8(in, h), Colour(in));
      break;
    case 3:
      b.SetPixelFS(XF(), YF(), Colour(in));
      break;
    case 4:
      b.SetPixelXS(XX(), YX(), Colour(in));
      break;
    case 5:
      (void)b.GetPixelS(X(), Y());
      (void)b.GetPixelB(X(), Y());
      break;
    case 6:
      b.HorzLineS(X(), Y(), X(), Colour(in));
      break;
    case 7:
      b.HorzLineTS(X(), Y(), X(), Colour(in));
      break;
    case 8:
      b.HorzLineTSP(X(), Y(), X());
      break;
    case 9:
      b.VertLineS(X(), Y(), Y(), Colour(in));
      break;
    case 10:
      b.VertLineTS(X(), Y(), Y(), Colour(in));
      break;
    case 11:
      b.VertLineTSP(X(), Y(), Y());
      break;
    case 12:
      b.LineS(X(), Y(), X(), Y(), Colour(in), in.Bool());
      break;
    case 13:
      b.LineTS(X(), Y(), X(), Y(), Colour(in), in.Bool());
      break;
    case 14:
      b.LineAS(X(), Y(), X(), Y(), Colour(in), in.Bool());
      break;
    case 15:
      b.LineXS(XX(), YX(), XX(), YX(), Colour(in), in.Bool());
      break;
    case 16:
      b.LineFS(XF(), YF(), XF(), YF(), Colour(in), in.Bool());
      break;
    case 17:
      b.LineXSP(XX(), YX(), XX(), YX(), in.Bool());
      break;
    case 18:
      b.LineFSP(XF(), YF(), XF(), YF(), in.Bool());
      break;
    case 19:
      b.MoveTo(X(), Y());
      break;
    case 20:
      b.LineToS(X(), Y());
      break;
    case 21:
      b.LineToTS(X(), Y());
      break;
    case 22:
      b.LineToAS(X(), Y());
      break;
    case 23:
      b.MoveToF(XF(), YF());
      break;
    case 24:
      b.LineToXS(XX(), YX());
      break;
    case 25:
      b.LineToFSP(XF(), YF());
      break;
    case 26:
      b.FillRectS(Rect(in, w, h), Colour(in));
      break;
    case 27:
      b.FillRectTS(Rect(in, w, h), Colour(in));
      break;
    case 28:
      b.FrameRectS(Rect(in, w, h), Colour(in));
      break;
    case 29:
      b.FrameRectTS(Rect(in, w, h), Colour(in));
      break;
    case 30:
      b.FrameRectTSP(Rect(in, w, h));
      break;
    case 31:
      b.RaiseRectTS(Rect(in, w, h), int(in.U32()));
      break;
    case 32:
      b.Roll(X(), Y(), in.Bool(), Colour(in));
      break;
    case 33: {
      // The pattern holds one to three entries. The step lies near 0 or 1 and the start counter
      // near 0 or 3, or either may be NaN, infinite or any float, so GetStippleColor meets every
      // wrap case.
      const TColor32 stipple[] = {Colour(in), Colour(in), Colour(in)};
      b.SetStipple(std::span(stipple, 1 + in.Byte() % 3));
      b.StippleStep = Float(in, 1);
      b.StippleCounter = Float(in, 3);
      break;
    }
    case 34:
      // Sets one of three draw modes and a master alpha on the source, and BlockTransfer is given
      // that mode. The source rectangle here is not clamped.
      other.SetDrawMode(TDrawMode(in.Byte() % 3));
      other.SetMasterAlpha(in.Byte());
      BlockTransfer(&b, X(), Y(), &other, Rect(in, other.Width(), other.Height()),
                    other.GetDrawMode());
      break;
    case 35:
    case 36: {
      // Only the destination rectangle may run past b's edges.
      const TRect dst = Rect(in, w, h);
      // The source rectangle stays inside the source, as the transfer requires.
      TRect src = Rect(in, other.Width(), other.Height());
      auto hold = [](int v, int size) { return v < 0 ? 0 : v > size ? size : v; };
      src = {hold(src.Left, other.Width()), hold(src.Top, other.Height()),
             hold(src.Right, other.Width()), hold(src.Bottom, other.Height())};
      // Picks one of three draw modes and one of four stretch filters.
      other.SetDrawMode(TDrawMode(in.Byte() % 3));
      other.SetStretchFilter(TStretchFilter(in.Byte() % 4));
      // Both paths may raise ETransformError, which ends only this call.
      try {
        if (in.Bool())
          b.Draw(dst, src, &other);
        else
          StretchTransfer(&b, dst, &other, src, other.GetStretchFilter(), other.GetDrawMode());
      } catch (const ETransformError&) {
      }
      break;
    }
    case 37: {
      // Builds an affine mapping from a source rectangle near b's edges, a rotation about a point
      // by an angle near 0 or 360, a scale near 0 or 2, and a translation. Only the first two
      // stretch filters are used.
      TAffineTransformation t;
      t.SetSrcRect(FloatRect(XF(), YF(), XF(), YF()));
      t.Rotate(XF(), YF(), Float(in, 360));
      t.Scale(Float(in, 2), Float(in, 2));
      t.Translate(XF(), YF());
      other.SetStretchFilter(TStretchFilter(in.Byte() % 2));
      Transform(&b, &other, &t);
      break;
    }
    case 38: {
      TProjectiveTransformation t;
      // The source rectangle is the whole of other, while each of the four corners is placed at a
      // float near b's edges.
      t.SetSrcRect(FloatRect(0, 0, float(other.Width()), float(other.Height())));
      for (int i = 0; i < 4; ++i) {
        t.SetX(i, XF());
        t.SetY(i, YF());
      }
      other.SetStretchFilter(TStretchFilter(in.Byte() % 2));
      // An EAssertionFailed from the mapping ends only this call.
      try {
        Transform(&b, &other, &t);
      } catch (const EAssertionFailed&) {
      }
      break;
    }
    case 39:
      // The rectangle is in b's coordinates and is not clamped.
      SetBorderTransparent(&b, Rect(in, w, h));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  TBitmap32 b, other;
  // Sizes each bitmap from 1 to 12 pixels per side using the first four bytes, so sizes of 1 make
  // every pixel an edge pixel.
  b.SetSize(1 + in.Byte() % 12, 1 + in.Byte() % 12);
  other.SetSize(1 + in.Byte() % 12, 1 + in.Byte() % 12);
  // Fills the source with a value that depends on the pixel index, so transfers write colours that
  // differ from pixel to pixel.
  for (int i = 0; i < other.Width() * other.Height(); ++i) other.Bits()[i] = 0x80402010u * i;
  // Stops after 64 calls or when the input is used up, whichever comes first.
  for (int calls = 0; calls < 64 && !in.Done(); ++calls) Call(in, b, other);
  return 0;
}
