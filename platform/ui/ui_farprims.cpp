/*
 * Brings drawing coordinates that may lie far outside the target rectangle back near it. Points
 * are clamped to within a margin of the target, segments are cut by parametric fractions, and
 * curves beyond kCurveReach become polygons clipped side by side. Text that cannot reach the
 * target is culled, and text box sides are shrunk.
 */
#include "ui_farprims.h"

#include <algorithm>
#include <cmath>

namespace vant::farprims {

int Near(int64_t v, int lo, int hi, int margin) {
  // Bounds widen to int64 before the margin is added, so lo - margin cannot overflow int; e.g. v =
  // 5e9, lo = 0, hi = 100, margin = 3 gives 103.
  return static_cast<int>(std::clamp<int64_t>(v, int64_t{lo} - margin, int64_t{hi} + margin));
}

TRect NearRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const TRect& k, int margin) {
  return {Near(x1, k.Left, k.Right, margin), Near(y1, k.Top, k.Bottom, margin),
          Near(x2, k.Left, k.Right, margin), Near(y2, k.Top, k.Bottom, margin)};
}

// Clamping to [1, 2^20] keeps the + 2 from overflowing; width 0 or negative gives 3.
int PenMargin(int width) { return std::clamp(width, 1, 1 << 20) + 2; }

bool ClipFractions(double ax, double ay, double bx, double by, double left, double top,
                   double right, double bottom, double& t0, double& t1) {
  t0 = 0;
  t1 = 1;
  const double d[2] = {bx - ax, by - ay};
  const double lo[2] = {left - ax, top - ay}, hi[2] = {right - ax, bottom - ay};
  for (int axis = 0; axis < 2; ++axis) {
    // A segment parallel to this axis is kept only when its fixed coordinate lies within the
    // bounds.
    if (d[axis] == 0) {
      if (lo[axis] > 0 || hi[axis] < 0) return false;
      continue;
    }
    // Entry and exit fractions for this axis; e.g. ax = 0, bx = 10, left = 2, right = 5 gives 0.2
    // and 0.5.
    double e0 = lo[axis] / d[axis], e1 = hi[axis] / d[axis];
    if (e0 > e1) std::swap(e0, e1);
    t0 = std::max(t0, e0);
    t1 = std::min(t1, e1);
  }
  return t0 <= t1;
}

bool CurveBeyondReach(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const TRect& k) {
  return std::min(x1, x2) < k.Left - kCurveReach || std::max(x1, x2) > k.Right + kCurveReach ||
         std::min(y1, y2) < k.Top - kCurveReach || std::max(y1, y2) > k.Bottom + kCurveReach;
}

QPolygonF ClipPolygon(QPolygonF poly, double lo_x, double lo_y, double hi_x, double hi_y) {
  // Each pass keeps the vertices inside one boundary and adds the crossing point wherever an edge
  // crosses it. The cross lambdas only run when the ends differ in side, so their divisor is never
  // zero.
  auto side = [&poly](auto inside, auto cross) {
    QPolygonF out;
    for (qsizetype i = 0; i < poly.size(); ++i) {
      const QPointF a = poly[i], b = poly[(i + 1) % poly.size()];
      if (inside(a)) out << a;
      if (inside(a) != inside(b)) out << cross(a, b);
    }
    poly = out;
  };
  auto at_x = [](double x) {
    return [x](QPointF a, QPointF b) {
      return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()));
    };
  };
  auto at_y = [](double y) {
    return [y](QPointF a, QPointF b) {
      return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y);
    };
  };
  side([&](QPointF p) { return p.x() >= lo_x; }, at_x(lo_x));
  side([&](QPointF p) { return p.x() <= hi_x; }, at_x(hi_x));
  side([&](QPointF p) { return p.y() >= lo_y; }, at_y(lo_y));
  side([&](QPointF p) { return p.y() <= hi_y; }, at_y(hi_y));
  return poly;
}

QPolygonF CurvePolygon(int x1, int y1, int x2, int y2, double from, double span, bool pie,
                       const TRect& k) {
  // Points along the arc close enough that each chord strays less than half a pixel from it,
  // the polygon cut to a reach of the target the toolkit draws exactly; its sides along the
  // cut lie beyond the target.
  const double cx = (double(x1) + x2 - 1) / 2.0, cy = (double(y1) + y2 - 1) / 2.0;
  const double rx = std::abs(double(x2) - x1 - 1) / 2.0, ry = std::abs(double(y2) - y1 - 1) / 2.0;
  const double radius = std::max({rx, ry, 1.0});
  // Works out to pi * sqrt(radius) * span / 360; e.g. radius 10000 over 360 degrees gives about
  // 314 steps.
  const int steps = int(
      std::clamp(2 * M_PI * radius / (2 * std::sqrt(radius)) * span / 360, 64.0, double(1 << 20)));
  QPolygonF poly;
  if (pie) poly << QPointF(cx, cy);
  for (int i = 0; i <= steps; ++i) {
    const double a = (from + span * i / steps) * M_PI / 180;
    // Y is subtracted, so angles turn counterclockwise on a downward y axis.
    poly << QPointF(cx + rx * std::cos(a), cy - ry * std::sin(a));
  }
  const double reach = kCurveReach;
  return ClipPolygon(poly, k.Left - reach, k.Top - reach, k.Right + reach, k.Bottom + reach);
}

bool TextMeets(int64_t x, int64_t y, int64_t w, int64_t h, bool turned, const TRect& k) {
  // Turned text can swing anywhere within w + h of its corner.
  const int64_t reach = turned ? w + h : 0;
  return x - reach < k.Right && x + w + reach > k.Left && y - reach < k.Bottom &&
         y + h + reach > k.Top;
}

void ShrinkBoxSide(int64_t& lo, int64_t& hi, int align_lo, int align_hi, int align, int reach) {
  const int64_t size = hi - lo;
  if (size <= reach) return;
  if (align & align_hi) {
    lo = hi - reach;
  } else if (align & align_lo) {
    hi = lo + reach;
  } else {
    // E.g. size 11, reach 4: d = 3, leaving 5, which keeps the odd size.
    const int64_t d = (size - reach) / 2;
    lo += d, hi -= d;
  }
}

}  // namespace vant::farprims
