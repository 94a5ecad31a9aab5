/*
 * Provides two sets of pixel blending kernels, a plain integer set and a packed SSE2 set whose
 * line kernels may be AVX2, and binds one set's entries to the global function pointers at
 * start-up, picking the set by what the processor reports. Every mix weighs foreground against
 * background by a weight W from 0 to 255. Combine takes W directly, Blend uses the foreground's
 * alpha, and the Ex forms scale that alpha by a master value M. Per-channel colour arithmetic
 * follows. It saturates each byte on its own.
 */
#include "g32_blend.h"

#include "g32_blend_avx2.h"
#include "g32_packed.h"

#include <algorithm>

#include <emmintrin.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace g32 {
namespace {

// ---- Plain set -----------------------------------------------------------------------------
// Each channel is ((f * W + 128) >> 8) + ((b * (255 - W) + 128) >> 8), two channels per multiply.

inline TColor32 PlainMix(TColor32 f, TColor32 b, TColor32 w) {
  // The two weights always add up to 255. For example, with f=200, b=100 and w=128:
  // (200*128+128)>>8 = 100 and (100*127+128)>>8 = 50, which gives 150.
  const TColor32 fw = w, bw = 255 - w;
  // Red and blue sit in bits 16..23 and 0..7. The 0x00FF00FF mask keeps each product, at most
  // 255*255+0x80, inside its own 16-bit slot. The shift brings each result back down and the mask
  // drops the bits that spill into the neighbouring slot.
  TColor32 rb = ((((f & 0x00FF00FFu) * fw + 0x00800080u) >> 8) & 0x00FF00FFu) +
                ((((b & 0x00FF00FFu) * bw + 0x00800080u) >> 8) & 0x00FF00FFu);
  // Alpha and green are first shifted down into the same slots. After the multiply, each result's
  // high byte already sits at bits 24..31 or 8..15, so a mask with no shift puts it back in place.
  TColor32 ag = ((((f >> 8) & 0x00FF00FFu) * fw + 0x00800080u) & 0xFF00FF00u) +
                ((((b >> 8) & 0x00FF00FFu) * bw + 0x00800080u) & 0xFF00FF00u);
  // The red/blue and alpha/green halves use disjoint bits, so adding them joins the channels.
  return rb + ag;
}

// R, G and B only; alpha 0.
inline TColor32 PlainMixRGB(TColor32 f, TColor32 b, TColor32 w) {
  // The plain Combine and Ex kernels are built on this form, so the pixels they write carry alpha
  // 0.
  return PlainMix(f, b, w) & 0x00FFFFFFu;
}

// Any W of 255 or more returns X whole, alpha included. Between the two shortcuts, the mix keeps
// the mixed alpha.
TColor32 PlainCombineReg(TColor32 X, TColor32 Y, TColor32 W) {
  if (W == 0) return Y;
  if (W >= 255) return X;
  return PlainMix(X, Y, W);
}

using TMix = TColor32 (*)(TColor32, TColor32, TColor32);

// The transparent and opaque shortcuts are the same in both sets; only the mixing rule differs.
template <TMix Mix>
void CombineMemT(TColor32 F, TColor32& B, TColor32 W) {
  // A weight of 0 leaves B exactly as it was. Any weight of 255 or more copies F whole.
  if (W == 0) return;
  if (W >= 255) {
    B = F;
    return;
  }
  B = Mix(F, B, W);
}

// The weight is F's own alpha, so a fully opaque pixel is copied exactly instead of being rounded
// by the mix.
template <TMix Mix>
void BlendMemT(TColor32 F, TColor32& B) {
  TColor32 a = F >> 24;
  if (a == 0) return;
  if (a == 255) {
    B = F;
    return;
  }
  B = Mix(F, B, a);
}

template <TMix Mix>
TColor32 BlendRegExT(TColor32 F, TColor32 B, TColor32 M) {
  // There is no opaque shortcut here. With Fa=255 and M=255 the weight is 65025>>8 = 254, so the
  // result is still mixed.
  TColor32 w = ((F >> 24) * (M & 0xFF)) >> 8;
  if (w == 0) return B;
  return Mix(F, B, w);
}

template <TMix Mix>
void BlendMemExT(TColor32 F, TColor32& B, TColor32 M) {
  TColor32 w = ((F >> 24) * (M & 0xFF)) >> 8;
  if (w == 0) return;
  B = Mix(F, B, w);
}

// The opaque check comes first, and the result matches BlendMemT for every alpha.
TColor32 PlainBlendReg(TColor32 F, TColor32 B) {
  TColor32 a = F >> 24;
  if (a == 255) return F;
  if (a == 0) return B;
  return PlainMix(F, B, a);
}

constexpr auto PlainCombineMem = CombineMemT<PlainMixRGB>;
constexpr auto PlainBlendMem = BlendMemT<PlainMix>;
constexpr auto PlainBlendRegEx = BlendRegExT<PlainMixRGB>;
constexpr auto PlainBlendMemEx = BlendMemExT<PlainMixRGB>;

// The kernel works pixel by pixel, with the shortcuts applied to each pixel.
void PlainBlendLine(const TColor32* Src, TColor32* Dst, int Count) {
  for (int i = 0; i < Count; ++i) PlainBlendMem(Src[i], Dst[i]);
}

void PlainBlendLineEx(const TColor32* Src, TColor32* Dst, int Count, TColor32 M) {
  for (int i = 0; i < Count; ++i) PlainBlendMemEx(Src[i], Dst[i], M);
}

// ---- Packed set (SSE2) ---------------------------------------------------------------------
using detail::MixFour;
using detail::PackedMix;

// There are no shortcuts; only W's low byte is used as the weight.
TColor32 PackedCombineReg(TColor32 X, TColor32 Y, TColor32 W) { return PackedMix(X, Y, W & 0xFF); }
TColor32 PackedBlendReg(TColor32 F, TColor32 B) { return PackedMix(F, B, F >> 24); }
constexpr auto PackedCombineMem = CombineMemT<PackedMix>;
constexpr auto PackedBlendMem = BlendMemT<PackedMix>;
constexpr auto PackedBlendRegEx = BlendRegExT<PackedMix>;
constexpr auto PackedBlendMemEx = BlendMemExT<PackedMix>;

}  // namespace

namespace detail {

// The loop handles four pixels per pass with unaligned loads and stores, and the scalar kernel
// finishes the tail.
void PackedBlendLineSse2(const TColor32* Src, TColor32* Dst, int Count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= Count; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
    // Isolates each alpha byte. Comparing it with 0xFF000000 sets a lane to all ones only where
    // the pixel is opaque.
    __m128i alpha = _mm_and_si128(s, opaque);
    __m128i isOpaque = _mm_cmpeq_epi32(alpha, opaque);
    int opaqueMask = _mm_movemask_epi8(isOpaque);
    // When all four pixels are opaque, the source is stored directly without reading Dst.
    if (opaqueMask == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), s);
      continue;
    }
    // When all four alphas are 0, Dst is left untouched.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dst + i));
    // Each pixel's alpha in its four 16-bit lanes.
    __m128i a = _mm_srli_epi32(s, 24);
    // Puts the alpha into both 16-bit halves of each pixel. The unpacks then give pixels 0–1 and
    // pixels 2–3 a weight in all four channel lanes.
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    __m128i r = MixFour(s, d, _mm_unpacklo_epi32(a, a), _mm_unpackhi_epi32(a, a));
    // Opaque pixels are copied exactly; the rule would round them.
    r = _mm_or_si128(_mm_and_si128(isOpaque, s), _mm_andnot_si128(isOpaque, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), r);
  }
  // Handles the 0 to 3 pixels left over.
  for (; i < Count; ++i) PackedBlendMem(Src[i], Dst[i]);
}

void PackedBlendLineExSse2(const TColor32* Src, TColor32* Dst, int Count, TColor32 M) {
  // The master's low byte is copied into every 16-bit lane.
  const __m128i master = _mm_set1_epi16(static_cast<short>(M & 0xFF));
  int i = 0;
  for (; i + 4 <= Count; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
    __m128i a = _mm_srli_epi32(s, 24);
    // Only the all-transparent case is skipped, because the master can lower even an opaque
    // pixel's weight.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) continue;
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dst + i));
    // W = (Fa * M) >> 8 in each pixel's four lanes; a weight of 0 reproduces the background.
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    // Fa*M is at most 65025, so the low 16 bits of the product are exact, and the logical shift
    // keeps the result unsigned. For example, Fa=128 and M=255 give 32640>>8 = 127.
    __m128i w = _mm_srli_epi16(_mm_mullo_epi16(a, master), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i),
                     MixFour(s, d, _mm_unpacklo_epi32(w, w), _mm_unpackhi_epi32(w, w)));
  }
  for (; i < Count; ++i) PackedBlendMemEx(Src[i], Dst[i], M);
}

// Here, not in the AVX2 unit: this must run on any processor.
bool HasAvx2() {
  // The feature is queried once; a function-local static is initialised a single time, even with
  // concurrent first calls.
  static const bool has = [] {
    __builtin_cpu_init();  // may run from a static initialiser, before libgcc has done it
    return bool(__builtin_cpu_supports("avx2"));
  }();
  return has;
}

}  // namespace detail

namespace {

using detail::PackedBlendLineExSse2;
using detail::PackedBlendLineSse2;

// The aggregate's order must follow TBlendKernels' fields: Combine Reg and Mem, Blend Reg and Mem,
// RegEx, MemEx, Line, LineEx.
const TBlendKernels kPlain{PlainCombineReg, PlainCombineMem, PlainBlendReg,  PlainBlendMem,
                           PlainBlendRegEx, PlainBlendMemEx, PlainBlendLine, PlainBlendLineEx};
const TBlendKernels kPackedSse2{PackedCombineReg,    PackedCombineMem,     PackedBlendReg,
                                PackedBlendMem,      PackedBlendRegEx,     PackedBlendMemEx,
                                PackedBlendLineSse2, PackedBlendLineExSse2};
// This set differs from the SSE2 set only in its two line kernels.
const TBlendKernels kPackedAvx2{PackedCombineReg,
                                PackedCombineMem,
                                PackedBlendReg,
                                PackedBlendMem,
                                PackedBlendRegEx,
                                PackedBlendMemEx,
                                detail::PackedBlendLineAvx2,
                                detail::PackedBlendLineExAvx2};
// The packed set with the widest line kernels this processor runs.
const TBlendKernels& PackedSet() { return detail::HasAvx2() ? kPackedAvx2 : kPackedSse2; }

}  // namespace

// Constant-initialised to the packed set (SSE2 is the x86-64 baseline), so code running in other
// units' static initialisers already sees a bound set; the start-up binding below confirms it.
TCombineReg CombineReg = PackedCombineReg;
TCombineMem CombineMem = PackedCombineMem;
TBlendReg BlendReg = PackedBlendReg;
TBlendMem BlendMem = PackedBlendMem;
TBlendRegEx BlendRegEx = PackedBlendRegEx;
TBlendMemEx BlendMemEx = PackedBlendMemEx;
TBlendLine BlendLine = PackedBlendLineSse2;
TBlendLineEx BlendLineEx = PackedBlendLineExSse2;
// Set to true to match the packed binding above.
bool MMX_ACTIVE = true;

const TBlendKernels& PlainKernels() { return kPlain; }
// Falls back to the plain set when the processor lacks MMX. PackedKernelsSse2 pins the SSE2 line
// kernels even where AVX2 exists.
const TBlendKernels& PackedKernels() { return HasMMX() ? PackedSet() : kPlain; }
const TBlendKernels& PackedKernelsSse2() { return HasMMX() ? kPackedSse2 : kPlain; }

namespace {
bool QueryMMX() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Uses CPUID leaf 1, where family is bits 8..11 of EAX and MMX is bit 23 of EDX. If the leaf is
  // unavailable, the result is false and the plain set is chosen.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  unsigned family = (eax >> 8) & 0xF;
  return family >= 5 && (edx & (1u << 23)) != 0;
#else
  return false;
#endif
}
}  // namespace

// Asked once: the identification instruction is slow, under a hypervisor very slow.
bool HasMMX() {
  static const bool has = QueryMMX();
  return has;
}

// Rebinds every global entry point. MMX_ACTIVE takes the caller's flag as given and does not check
// it against k.
void BindKernels(const TBlendKernels& k, bool packed) {
  CombineReg = k.CombineReg;
  CombineMem = k.CombineMem;
  BlendReg = k.BlendReg;
  BlendMem = k.BlendMem;
  BlendRegEx = k.BlendRegEx;
  BlendMemEx = k.BlendMemEx;
  BlendLine = k.BlendLine;
  BlendLineEx = k.BlendLineEx;
  MMX_ACTIVE = packed;
}

void BindDefaultKernels() {
  bool packed = HasMMX();
  BindKernels(packed ? PackedSet() : kPlain, packed);
}

namespace {
// Runs while this unit is initialised statically. Its order relative to other units is
// unspecified, which is why the pointers above already start with a bound set.
[[maybe_unused]] const bool kBoundAtStartup = (BindDefaultKernels(), true);
}

// ---- Colour arithmetic ---------------------------------------------------------------------

namespace {
template <typename Op>
TColor32 PerChannel(TColor32 a, TColor32 b, Op op) {
  TColor32 r = 0;
  // All four bytes are treated alike, alpha included.
  for (int shift = 0; shift < 32; shift += 8) {
    int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    r |= static_cast<TColor32>(op(x, y)) << shift;
  }
  return r;
}
}  // namespace

TColor32 ColorAdd(TColor32 C1, TColor32 C2) {
  // Saturates the sum, so 200+100 gives 255.
  return PerChannel(C1, C2, [](int x, int y) { return x + y > 255 ? 255 : x + y; });
}
TColor32 ColorSub(TColor32 C1, TColor32 C2) {
  return PerChannel(C1, C2, [](int x, int y) { return x - y < 0 ? 0 : x - y; });
}
TColor32 ColorModulate(TColor32 C1, TColor32 C2) {
  // Divides by 256 rather than 255, so 255*255 gives 254.
  return PerChannel(C1, C2, [](int x, int y) { return (x * y) >> 8; });
}
TColor32 ColorMax(TColor32 C1, TColor32 C2) {
  return PerChannel(C1, C2, [](int x, int y) { return x > y ? x : y; });
}
TColor32 ColorMin(TColor32 C1, TColor32 C2) {
  return PerChannel(C1, C2, [](int x, int y) { return x < y ? x : y; });
}
TColor32 Lighten(TColor32 C, int Amount) {
  // Any amount beyond a channel's whole range saturates alike; held first, the sum cannot wrap.
  Amount = std::clamp(Amount, -255, 255);
  // Alpha is kept as it was; only the three colour bytes are shifted by Amount and passed through
  // Clamp.
  TColor32 r = C & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    r |= static_cast<TColor32>(Clamp(static_cast<int>((C >> shift) & 0xFF) + Amount)) << shift;
  }
  return r;
}

}  // namespace g32
