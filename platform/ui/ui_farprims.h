#pragma once
// Primitives at coordinates far from the target, for the canvas: a line, rectangle, curve or text
// may lie anywhere in int (or beyond it, as sums of ints), while the toolkit's own rectangles,
// curves and text positions hold far less. These bring each one near the target, or cut it to
// the target's reach, so that it covers the same pixels of the target and costs no more than
// those. Private to the component framework.
#include <QPolygonF>
#include <cstdint>

#include "ui_types.h"

namespace vant::farprims {

// `v` moved to within `margin` of [lo, hi): a coordinate beyond the target lands just beyond it
// on the same side, so whatever is drawn to it covers the same pixels of the target.
int Near(int64_t v, int lo, int hi, int margin);

// A drawing rectangle (any order of its corners) brought near the target, for the toolkit, whose
// rectangles hold sizes in int.
TRect NearRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const TRect& k, int margin);

// Room beyond the target for what a pen of `width` draws around a line there.
int PenMargin(int width);

// The part of the segment a-b within `r` (inclusive bounds) as fractions t0 <= t1 of its
// length; false when none of it is.
bool ClipFractions(double ax, double ay, double bx, double by, double left, double top,
                   double right, double bottom, double& t0, double& t1);

// The toolkit's curves are drawn from the bounding rectangle: one reaching further than this
// beyond the target is drawn as a polygon of its arc instead (CurvePolygon).
constexpr int64_t kCurveReach = int64_t{1} << 16;
bool CurveBeyondReach(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const TRect& k);

// The part of `poly` within x in [lo_x, hi_x] and y in [lo_y, hi_y], one side at a time.
QPolygonF ClipPolygon(QPolygonF poly, double lo_x, double lo_y, double hi_x, double hi_y);

// The arc of the ellipse in the box (x1, y1)-(x2, y2) from `from` over `span` degrees (with its
// centre when `pie`), as a polygon cut to kCurveReach around `k`: fewer than 3 points when none
// of it comes near.
QPolygonF CurvePolygon(int x1, int y1, int x2, int y2, double from, double span, bool pie,
                       const TRect& k);

// Whether text drawn with its top-left at (x, y) over w x h pixels (turned any way about that
// corner when `turned`) can reach `k`; text that cannot is not handed to the toolkit, whose text
// positions hold far less than int.
bool TextMeets(int64_t x, int64_t y, int64_t w, int64_t h, bool turned, const TRect& k);

// One side of a text box along one axis, shrunk to at most `reach` where the text keeps its
// place: from the start, from the end, or about the middle (the size keeping its parity).
void ShrinkBoxSide(int64_t& lo, int64_t& hi, int align_lo, int align_hi, int align, int reach);

}  // namespace vant::farprims
