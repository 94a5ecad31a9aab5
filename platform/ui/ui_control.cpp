/*
 * Binds the framework's controls to Qt host widgets. It converts Qt keys, modifiers and cursors to
 * framework values, and keeps one process-wide drag state and one mouse capture. It implements
 * TControl's geometry, visibility, colour and font inheritance and painting, and TWinControl's
 * child list, alignment and tab order. Each host widget carries a property pointing back to its
 * control, and FromHost walks up widget parents to find it. HandlePaint runs Paint into the kept
 * picture `last_paint_`, which windowless children composite from. PaintNow draws into that
 * picture between paint events, and FramePacer puts the results, and any moves queued by
 * MoveAtFrame, on screen at most once per display frame.
 */
#include "ui_control.h"

#include <QPalette>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <limits>

#include "clock.h"
#include "ui_form.h"
#include "ui_qt.h"
#include "ui_timer.h"

namespace vant {

// ---- conversions ----

TShiftState ShiftFrom(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  // Modifiers and buttons are added independently, so Ctrl plus a left-button drag gives {ssCtrl,
  // ssLeft}; other modifiers are not carried.
  TShiftState s;
  if (m & Qt::ShiftModifier) s.insert(ssShift);
  if (m & Qt::ControlModifier) s.insert(ssCtrl);
  if (m & Qt::AltModifier) s.insert(ssAlt);
  if (b & Qt::LeftButton) s.insert(ssLeft);
  if (b & Qt::RightButton) s.insert(ssRight);
  if (b & Qt::MiddleButton) s.insert(ssMiddle);
  return s;
}

uint16_t VirtualKeyFrom(const QKeyEvent* e) {
  int k = e->key();
  // Letters and digits map to their ASCII codes, as virtual keys do: Qt::Key_C gives 'C' (0x43).
  // Function keys are offsets from VK_F1, so F5 gives VK_F1 + 4. Any key not listed gives 0.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return uint16_t('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return uint16_t(VK_F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
    // Shift+Tab arrives as Key_Backtab and still maps to VK_TAB; the shift itself travels in the
    // shift state.
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    default:
      return 0;
  }
}

QCursor ToQCursor(TCursor c) {
  // Built-in shapes by framework shape; a shape missing from this table falls back to the arrow
  // below.
  static const std::pair<CursorShape, Qt::CursorShape> kShapes[] = {
      {CursorShape::Arrow, Qt::ArrowCursor},        {CursorShape::Cross, Qt::CrossCursor},
      {CursorShape::IBeam, Qt::IBeamCursor},        {CursorShape::Wait, Qt::WaitCursor},
      {CursorShape::SizeAll, Qt::SizeAllCursor},    {CursorShape::SizeNS, Qt::SizeVerCursor},
      {CursorShape::SizeWE, Qt::SizeHorCursor},     {CursorShape::SizeNESW, Qt::SizeBDiagCursor},
      {CursorShape::SizeNWSE, Qt::SizeFDiagCursor}, {CursorShape::UpArrow, Qt::UpArrowCursor},
      {CursorShape::Hand, Qt::PointingHandCursor},  {CursorShape::Forbidden, Qt::ForbiddenCursor},
      {CursorShape::Drag, Qt::DragMoveCursor},      {CursorShape::SplitH, Qt::SplitHCursor},
      {CursorShape::SplitV, Qt::SplitVCursor},      {CursorShape::Help, Qt::WhatsThisCursor},
      {CursorShape::Blank, Qt::BlankCursor}};
  // A cursor registered with Screen that has an image uses the image, and its shape is ignored.
  if (const TScreen::CursorDef* d = Screen->FindCursor(c)) {
    if (!d->image.empty()) {
      // The QImage only wraps the definition's 32x32 ARGB32 buffer; copy() makes the pixmap
      // independent of that buffer. The hotspot comes from the definition.
      QImage img(reinterpret_cast<const uchar*>(d->image.data()), 32, 32, QImage::Format_ARGB32);
      return QCursor(QPixmap::fromImage(img.copy()), d->hot_x, d->hot_y);
    }
    for (auto& [s, q] : kShapes)
      if (s == d->shape) return QCursor(q);
  }
  // Also reached for cursors Screen does not know.
  return QCursor(Qt::ArrowCursor);
}

// ---- drag state ----

namespace {
// The one drag of the process. `source` is set from BeginDrag until EndDrag, `started` once the
// pointer passes the threshold, `target` is the control under the pointer, `accepted` is its last
// DragOver answer and `target_pt` is in the target's client coordinates.
struct DragState {
  TControl* source = nullptr;
  QPoint start;  // screen
  bool started = false;
  TControl* target = nullptr;
  bool accepted = false;
  TPoint target_pt;
  int threshold = kDragThreshold;
} g_drag;

// The override cursor this file has pushed, or crDefault when none is pushed.
TCursor g_drag_cursor = crDefault;

// Keeps at most one of our override cursors on the toolkit's stack: the old one is popped before
// the new one is pushed, and crDefault only pops, so pushes and pops stay balanced.
void SetDragCursorShown(TCursor c) {
  if (c == g_drag_cursor) return;
  if (g_drag_cursor != crDefault) QApplication::restoreOverrideCursor();
  g_drag_cursor = c;
  if (c != crDefault) QApplication::setOverrideCursor(ToQCursor(c));
}

// The control under a screen point, searching the shown forms, last shown first.
TControl* ControlAtScreen(QPoint global) {
  // Forms are searched from the end of Screen's list backwards, so a later form wins where forms
  // overlap.
  const auto& forms = Screen->Forms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    QWidget* top = (*it)->Host();
    if (!top || !top->isVisible()) continue;
    QPoint local = top->mapFromGlobal(global);
    if (!top->rect().contains(local)) continue;
    // childAt gives the deepest widget; walking up its parents skips inner widgets that carry no
    // control property.
    QWidget* w = top->childAt(local);
    if (!w) w = top;
    for (; w; w = w->parentWidget())
      if (TControl* c = TControl::FromHost(w)) return c;
  }
  return nullptr;
}
}  // namespace

TCursor CurrentDragCursor() { return g_drag_cursor; }

namespace {
// The control set by SetCaptureControl, or null.
TControl* g_capture = nullptr;
}

void SetCaptureControl(TControl* c) {
  if (c == g_capture) return;
  // The previous grab is released before the new one. A host that is not visible is recorded as
  // the capture without being grabbed.
  if (g_capture && g_capture->Host()) g_capture->Host()->releaseMouse();
  g_capture = c;
  if (c && c->Host() && c->Host()->isVisible()) c->Host()->grabMouse();
}

TPoint GetCursorPos() {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

void SetCursorPos(TPoint screen) { QCursor::setPos(screen.X, screen.Y); }

TControl* GetCaptureControl() {
  // An explicit capture wins; otherwise the toolkit's current mouse grabber is mapped up to the
  // nearest control.
  if (g_capture) return g_capture;
  QWidget* w = QWidget::mouseGrabber();
  for (; w; w = w->parentWidget())
    if (TControl* c = TControl::FromHost(w)) return c;
  return nullptr;
}

// ---- TControl ----

// Puts what PaintNow drew on the screen at most once per refresh of the display. A picture drawn
// a frame or more after the last update goes out when the event loop next runs, one drawn within
// the frame at its end; either way together with every other picture drawn until then, in one
// paint and one flush of the window.
class FramePacer {
 public:
  static FramePacer& Get() {
    // Allocated once and never deleted, so Forget calls from control destructors at any time still
    // find it.
    static FramePacer* pacer = new FramePacer;  // lives to the end, like the controls it serves
    return *pacer;
  }
  void Request(TControl* c) {
    // present_queued_ keeps each control in queued_ at most once, however often it draws before
    // the present.
    if (!c->present_queued_) {
      c->present_queued_ = true;
      queued_.push_back(c);
    }
    // In microseconds: about 16667 at 60 Hz.
    const int64_t period = DisplayFramePeriodMicros();
    const int64_t now = GetClock().NowMicros();
    if (scheduled_) {
      // A caller that draws in a loop of its own (a progress mark while a file is read) keeps
      // the event loop from presenting: its pictures go out from here, still once per frame.
      if (now - scheduled_at_ >= 2 * period) Present(true);
      return;
    }
    scheduled_ = true;
    scheduled_at_ = now;
    // A frame all but come is this one: the timers at frames that drew woke a hair after the
    // frame the last present went out at, and the present goes out in the same wake.
    const int64_t wait = last_present_ + period - now;
    if (wait > period / 8 && wait <= period) {
      // Rounded up to whole milliseconds, so the timer does not fire before the frame.
      timer_.SetInterval(static_cast<unsigned>((wait + 999) / 1000));
      timer_.SetEnabled(true);
    } else {
      // A wait of period/8 or less, or one outside a period (the first present, whose
      // last_present_ lies far in the past), posts the present to the event loop instead.
      QMetaObject::invokeMethod(
          qApp, [this] { Present(); }, Qt::QueuedConnection);
    }
  }
  // Called from ~TControl, so a freed control is never presented.
  void Forget(TControl* c) { std::erase(queued_, c); }

 private:
  // The timer has no owner and stays off until Request arms it.
  FramePacer() : timer_(nullptr) {
    timer_.SetEnabled(false);
    timer_.SetAtFrames(true);
    timer_.OnTimer = [this](TObject*) { Present(); };
  }
  void Present(bool at_once = false) {
    // Cleared before the presents, so a Request made during them schedules a new present.
    scheduled_ = false;
    timer_.SetEnabled(false);
    last_present_ = GetClock().NowMicros();
    // update(), not repaint(): the toolkit merges every queued control into one paint pass.
    // Only a present the event loop could not run paints at once.
    for (TControl* c : std::exchange(queued_, {})) {
      c->present_queued_ = false;
      // A move queued by MoveAtFrame is applied now at the current size; SetBounds clears
      // move_queued_.
      if (c->move_queued_) c->SetBounds(c->move_to_.X, c->move_to_.Y, c->width_, c->height_);
      // A control invalidated since it drew (picture_fresh_ false) is skipped: Invalidate already
      // asked for a full paint.
      if (!c->host_ || !c->picture_fresh_) continue;
      if (at_once) {
        c->host_->repaint();
      } else {
        c->host_->update();
      }
    }
  }

  std::vector<TControl*> queued_;
  bool scheduled_ = false;  // a present is posted or timed
  int64_t scheduled_at_ = 0;
  // Half the minimum, so last_present_ + period cannot overflow, and the first wait is hugely
  // negative and takes the posted path.
  int64_t last_present_ = std::numeric_limits<int64_t>::min() / 2;
  TTimer timer_;
};

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // Host widgets need the toolkit and posts from workers need its dispatcher: a control made
  // before Application->Initialize (a test, a library) brings both up.
  Application->Initialize();
  // A font change not made by ParentFontChanged (font_updating_ false) detaches the control from
  // its parent's font.
  font_.OnChange = [this](TFont*) {
    if (!font_updating_) parent_font_ = false;
    FontChanged();
  };
}

TControl::~TControl() {
  // csDestroying is set before any teardown below can notify anyone.
  Destroying();
  // A dying source cancels the whole drag; a dying target only leaves the drag without a target.
  // Either way our override cursor is popped, and the next move sets it again if the drag
  // continues.
  if (g_drag.source == this || g_drag.target == this) {
    if (g_drag.source == this)
      g_drag = {};
    else
      g_drag.target = nullptr;
    SetDragCursorShown(crDefault);
  }
  if (g_capture == this) SetCaptureControl(nullptr);
  // The pacer must not keep a pointer to this control.
  if (present_queued_) FramePacer::Get().Forget(this);
  if (parent_) parent_->RemoveControl(this);
  if (host_) {
    // The back-pointer is cleared before deletion, so FromHost yields null for this widget from
    // then on.
    host_->setProperty(kControlProperty, QVariant());
    delete host_;
  }
}

// Any previous host is deleted and replaced. `host` must be non-null. It stays hidden unless a
// parent places it. Enabled state, font and style are carried over to the new widget.
void TControl::SetHost(QWidget* host) {
  if (host_) {
    host_->setProperty(kControlProperty, QVariant());
    delete host_;
  }
  host_ = host;
  host_->setProperty(kControlProperty, QVariant::fromValue<void*>(this));
  host_->hide();
  if (parent_) {
    host_->setParent(parent_->host_);
    ApplyGeometry();
    ApplyVisible();
  }
  host_->setEnabled(enabled_);
  host_->setFont(ToQFont(font_));
  SetControlStyle(control_style_);
}

TControl* TControl::FromHost(const QWidget* w) {
  if (!w) return nullptr;
  // A widget without the property gives an invalid variant, whose void* value is null.
  return static_cast<TControl*>(w->property(kControlProperty).value<void*>());
}

void TControl::SetControlStyle(unsigned s) {
  control_style_ = s;
  // Only the framework's own HostWidget<QWidget> gets the attribute; the toolkit's widgets keep
  // their own. With it the toolkit skips erasing the background before a paint.
  if (host_ && dynamic_cast<HostWidget<QWidget>*>(host_))
    host_->setAttribute(Qt::WA_OpaquePaintEvent, (s & csOpaque) != 0);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  // A control is rejected as its own parent. InsertControl and RemoveControl set parent_, and
  // nullptr only detaches.
  if (parent == this) throw EComponentError("A control cannot have itself as its parent");
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

void TControl::ApplyGeometry() {
  // An unplaced host keeps its stored bounds until InsertControl applies them.
  if (host_ && (parent_ || top_level_)) host_->setGeometry(left_, top_, width_, height_);
}

void TControl::ApplyVisible() {
  if (!host_) return;
  // A host with no parent that is not top-level stays hidden whatever visible_ says.
  if (parent_ || top_level_)
    host_->setVisible(visible_);
  else
    host_->hide();
}

void TControl::SetBounds(int l, int t, int w, int h) {
  // Explicit bounds replace any move waiting for the next frame.
  move_queued_ = false;
  // No screen shows more than the largest extent, and held to it (its place too) every
  // coordinate of the control and inside it stays well within int.
  w = HoldSize(w), h = HoldSize(h), l = HoldToExtent(l), t = HoldToExtent(t);
  bool resized = w != width_ || h != height_;
  // Unchanged bounds fire no Resize, realign or repaint. A pure move still realigns the parent and
  // invalidates, but does not call Resize.
  if (!resized && l == left_ && t == top_) return;
  left_ = l, top_ = t, width_ = w, height_ = h;
  ApplyGeometry();
  if (resized) Resize();
  RequestAlign();
  Invalidate();
}

void TControl::RequestAlign() {
  if (parent_ && align_ != alNone) parent_->Realign();
}

TPoint TControl::ClientToScreen(TPoint p) const {
  // Only placed hosts (parented, or a form) are mapped; otherwise client and screen coordinates
  // are taken as the same.
  if (host_ && (parent_ || dynamic_cast<const TForm*>(this))) {
    QPoint q = host_->mapToGlobal(QPoint(p.X, p.Y));
    return {q.x(), q.y()};
  }
  return p;
}

TPoint TControl::ScreenToClient(TPoint p) const {
  if (host_ && (parent_ || dynamic_cast<const TForm*>(this))) {
    QPoint q = host_->mapFromGlobal(QPoint(p.X, p.Y));
    return {q.x(), q.y()};
  }
  return p;
}

void TControl::ScaleBy(int m, int d) {
  // d == 0 is ignored, so there is no division by zero. For example, m=144 and d=96 turns a width
  // of 100 into 150.
  if (d == 0 || m == d) return;
  SetBounds(ScaleSat(left_, m, d), ScaleSat(top_, m, d), ScaleSat(width_, m, d),
            ScaleSat(height_, m, d));
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  if (parent_) parent_->Realign();
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  ApplyVisible();
  VisibleChanged();
  // Hidden aligned controls take no space in AlignControls, so the siblings are laid out again.
  if (parent_ && align_ != alNone) parent_->Realign();
}

// Follows the toolkit's visibility, so it is false while any ancestor widget is hidden, even when
// visible_ is set.
bool TControl::Showing() const { return host_ && host_->isVisible(); }

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  if (host_) host_->setEnabled(v);
  EnabledChanged();
}

void TControl::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  // An explicit colour detaches the control from its parent's colour.
  parent_color_ = false;
  ColorChanged();
}

void TControl::SetParentColor(bool v) {
  parent_color_ = v;
  ParentColorChanged();
}

void TControl::ParentColorChanged() {
  // Copies only a differing colour, so an equal colour fires no ColorChanged cascade.
  if (parent_color_ && parent_ && parent_->color_ != color_) {
    color_ = parent_->color_;
    ColorChanged();
  }
}

void TControl::SetParentFont(bool v) {
  parent_font_ = v;
  ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (parent_font_ && parent_ && !(parent_->font_ == font_)) {
    // Raised around Assign so that, if Assign reports a change, the OnChange handler leaves
    // parent_font_ set.
    font_updating_ = true;
    font_.Assign(&parent_->font_);
    font_updating_ = false;
  }
}

std::string TControl::GetText() const { return ReadText(); }

void TControl::SetText(const std::string& v) {
  // Unchanged text fires no TextChanged and no repaint.
  if (v == ReadText()) return;
  WriteText(v);
  TextChanged();
}

void TControl::SetCursor(TCursor c) {
  // The cursor is applied to the host every time, but CursorChanged fires only on a real change.
  const bool changed = c != cursor_;
  cursor_ = c;
  if (host_) {
    if (c == crDefault)
      host_->unsetCursor();
    else
      host_->setCursor(ToQCursor(c));
  }
  if (changed) CursorChanged();
}

void TControl::SetHint(const std::string& h) {
  hint_ = h;
  // With ShowHint off the tooltip is cleared but the hint text kept, so SetShowHint(true) restores
  // it.
  if (host_) host_->setToolTip(show_hint_ ? QString::fromStdString(h) : QString());
}

void TControl::SetShowHint(bool v) {
  const bool changed = v != show_hint_;
  show_hint_ = v;
  SetHint(hint_);
  if (changed) ShowHintChanged();
}

void TControl::Invalidate() {
  if (!host_) return;
  // On the host's thread the picture is marked stale and a paint is queued.
  if (QThread::currentThread() == host_->thread()) {
    picture_fresh_ = false;
    host_->update();
    return;
  }
  // From other threads the request is posted. The QPointer turns null if the host is deleted
  // first, and FromHost yields null once the destructor has cleared the property, so a freed
  // control is skipped.
  QPointer<QWidget> w(host_);
  QMetaObject::invokeMethod(
      qApp,
      [w] {
        if (TControl* c = w ? FromHost(w) : nullptr) c->Invalidate();
      },
      Qt::QueuedConnection);
}

void TControl::Repaint() {
  // Stale even when hidden, so the next paint runs Paint rather than copying the old picture.
  picture_fresh_ = false;
  if (host_ && host_->isVisible()) host_->repaint();
}

void TControl::Update() {
  picture_fresh_ = false;
  if (host_ && host_->isVisible()) host_->repaint();
}

void TControl::BringToFront() {
  if (host_) host_->raise();
  if (parent_) {
    // The end of the parent's list is composited last in HandlePaint. `this` is in the list
    // whenever parent_ is set.
    auto& v = parent_->controls_;
    v.erase(std::find(v.begin(), v.end(), this));
    v.push_back(this);
    parent_->KeepWindowlessBelow(this);
  }
}

void TControl::SendToBack() {
  if (host_) host_->lower();
  if (parent_) {
    auto& v = parent_->controls_;
    v.erase(std::find(v.begin(), v.end(), this));
    // The front of the list is composited first, under the other siblings.
    v.insert(v.begin(), this);
  }
}

void TControl::HandlePaint(QWidget* target) {
  if (width_ <= 0 || height_ <= 0) {
    // Nothing shows, and no copy or windowless child may take the picture of an earlier size.
    last_paint_.reset();
    picture_fresh_ = false;
    return;
  }
  // An expose or a child's repaint copies the kept picture instead of running Paint again.
  if (picture_fresh_ && target && last_paint_ && last_paint_->width() == width_ &&
      last_paint_->height() == height_) {
    QPainter(target).drawImage(0, 0, *last_paint_);
    return;
  }
  if (!last_paint_ || last_paint_->width() != width_ || last_paint_->height() != height_)
    last_paint_ = std::make_unique<QImage>(width_, height_, QImage::Format_RGB32);
  QImage& img = *last_paint_;
  ChargePaintWork(int64_t{width_} * height_, 1);  // the ground laid before the paint
  // The control starts from what lies under it: the parent's picture clipped to its bounds, then
  // each earlier sibling in list order that is windowless or paints over its parent. For this at
  // (10,10,50x20) and a sibling at (40,0,30x30), the overlap (40,10)-(60,30) goes to (30,0), taken
  // from the sibling's (0,10).
  if (PaintsOverParent() && parent_) {
    // What lies under us: the parent's picture and the windowless siblings painted before us.
    img.fill(ColorToPixel(parent_->color_));
    QPainter p(&img);
    if (parent_->last_paint_)
      p.drawImage(QPoint(0, 0), *parent_->last_paint_, QRect(left_, top_, width_, height_));
    for (TControl* s : parent_->controls_) {
      if (s == this) break;
      if (!s->PaintsOverParent() && dynamic_cast<TWinControl*>(s)) continue;
      if (!s->visible_ || !s->last_paint_) continue;
      TRect r = IntersectRect(BoundsRect(), s->BoundsRect());
      if (r.IsEmpty()) continue;
      p.drawImage(QPoint(r.Left - left_, r.Top - top_), *s->last_paint_,
                  QRect(r.Left - s->left_, r.Top - s->top_, r.Width(), r.Height()));
    }
  } else {
    img.fill(ColorToPixel(color_));
  }
  // The canvas is reset on every paint, so pen, brush, clip or copy mode left by an earlier Paint
  // or PaintNow do not carry over.
  canvas_.SetSurface(&img);
  canvas_.Font().Assign(&font_);
  canvas_.Brush().Color = color_;
  canvas_.Brush().Style = bsSolid;
  canvas_.Pen() = TPen();
  canvas_.SetCopyMode(cmSrcCopy);
  // On a high-density screen the text is kept apart and drawn at the screen's resolution.
  std::vector<TCanvas::GlyphDrawing> glyphs;
  // For example a device pixel ratio of 2.0. PaintTo passes no target and is never dense.
  const bool dense = target && target->devicePixelRatioF() != 1.0;
  if (dense) canvas_.SetGlyphSink(&glyphs);
  try {
    Paint();
  } catch (...) {
    // The sink must not outlive the local vector when Paint throws.
    canvas_.SetGlyphSink(nullptr);
    throw;
  }
  canvas_.SetGlyphSink(nullptr);
  if (target) {
    QPainter p(target);
    // The picture is drawn in logical pixels; on a high-density screen the toolkit enlarges it
    // to the device's pixels, smoothly rather than in blocks, and the text goes over it sharp.
    if (dense) p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, width_, height_), img);
    for (const auto& draw : glyphs) draw(p);
  }
  // The kept picture has its text too (what windowless children and copies are made from).
  if (!glyphs.empty()) {
    QPainter into(&img);
    // Without antialiasing, like the rest of the canvas's drawing.
    into.setRenderHint(QPainter::TextAntialiasing, false);
    for (const auto& draw : glyphs) draw(into);
  }
  // The toolkit's next paints (a child's blinking cursor, an expose) show it until the control
  // is invalidated, unless it paints again at every paint.
  picture_fresh_ = KeepsPicture();
}

void TControl::PaintTo(TBitmap& bmp) {
  // Painted without a screen target, so the glyphs go straight into the picture.
  HandlePaint(nullptr);
  if (!last_paint_) {
    bmp.SetSize(0, 0);
    return;
  }
  // One copy of the picture, whatever its size (the largest control's is a gigabyte).
  bmp.Image() = last_paint_->copy();
  // Resets the canvas's clip and pen position to the copied picture.
  bmp.Canvas().SetSurface(&bmp.Image());
  if (bmp.OnChange) bmp.OnChange(&bmp);
}

void TControl::PaintNow(const std::function<void(TCanvas&)>& draw) {
  // Hidden or empty controls draw nothing. A missing or wrongly sized picture is painted first, so
  // the drawing lands on a full picture.
  if (!Showing() || width_ <= 0 || height_ <= 0) return;
  if (!last_paint_ || last_paint_->width() != width_ || last_paint_->height() != height_)
    HandlePaint(nullptr);
  canvas_.SetSurface(last_paint_.get());
  draw(canvas_);
  // Fresh, so the next paint event copies this picture instead of running Paint, which would wipe
  // the drawing.
  picture_fresh_ = true;
  FramePacer::Get().Request(this);
}

void TControl::MoveAtFrame(int left, int top) {
  // A hidden control moves at once; a shown one moves at the next present, together with its
  // pictures.
  if (!Showing()) {
    SetBounds(left, top, width_, height_);
    return;
  }
  // A repeat is compared with the pending position, or with the current one when none is pending.
  if (move_queued_ ? move_to_ == TPoint{left, top} : left == left_ && top == top_) return;
  move_queued_ = true;
  move_to_ = {left, top};
  FramePacer::Get().Request(this);
}

void TControl::HandleMouseDown(TMouseButton b, TShiftState s, int x, int y, bool dbl) {
  if (!enabled_) return;
  // DblClick fires before MouseDown, which then sees ssDouble.
  if (dbl && (control_style_ & csDoubleClicks)) {
    DblClick();
    s.insert(ssDouble);
  }
  if (b == mbLeft) {
    // The second press of a double click fires DblClick, not another Click on release.
    clicked_ = !dbl && (control_style_ & csClickEvents) != 0;
    if (drag_mode_ == dmAutomatic && !dbl) {
      BeginDrag(false);
      // The press point replaces the cursor position BeginDrag took, and is in screen coordinates
      // like every later move.
      g_drag.start = host_ ? host_->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    }
  }
  MouseDown(b, s, x, y);
}

void TControl::HandleMouseMove(TShiftState s, int x, int y) {
  if (g_drag.source == this) {
    QPoint g = host_ ? host_->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    if (!g_drag.started) {
      // Moves shorter than the threshold on both axes are swallowed, MouseMove included: with a
      // threshold of 5, a move of 4 by 3 keeps the drag pending.
      if (std::abs(g.x() - g_drag.start.x()) < g_drag.threshold &&
          std::abs(g.y() - g_drag.start.y()) < g_drag.threshold)
        return;
      g_drag.started = true;
      DoStartDrag();
    }
    TControl* t = ControlAtScreen(g);
    if (t != g_drag.target) {
      if (g_drag.target) {
        // The old target gets dsDragLeave at its last point; its answer is ignored.
        bool dummy = false;
        g_drag.target->DragOver(this, g_drag.target_pt.X, g_drag.target_pt.Y, dsDragLeave, dummy);
      }
      g_drag.target = t;
      if (t) {
        QPoint lp = t->host_->mapFromGlobal(g);
        g_drag.target_pt = {lp.x(), lp.y()};
        bool acc = false;
        t->DragOver(this, lp.x(), lp.y(), dsDragEnter, acc);
      }
    }
    // Every move asks the current target again with dsDragMove; a new target therefore gets
    // dsDragEnter and then dsDragMove in the same move.
    g_drag.accepted = false;
    if (t) {
      QPoint lp = t->host_->mapFromGlobal(g);
      g_drag.target_pt = {lp.x(), lp.y()};
      t->DragOver(this, lp.x(), lp.y(), dsDragMove, g_drag.accepted);
    }
    SetDragCursorShown(g_drag.accepted ? drag_cursor_ : crNoDrop);
    return;
  }
  MouseMove(s, x, y);
}

void TControl::HandleMouseUp(TMouseButton b, TShiftState s, int x, int y) {
  // A left release of the source ends the drag with a drop; MouseUp and Click do not run.
  if (g_drag.source == this && b == mbLeft) {
    clicked_ = false;
    EndDrag(true);
    return;
  }
  if (b == mbLeft && clicked_) {
    clicked_ = false;
    // Click fires only for a release inside the control.
    if (x >= 0 && y >= 0 && x < width_ && y < height_) Click();
  }
  MouseUp(b, s, x, y);
}

void TControl::BeginDrag(bool immediate, int threshold) {
  // Any earlier drag state is discarded; the threshold is at least 1.
  g_drag = {};
  g_drag.source = this;
  g_drag.threshold = std::max(1, threshold);
  g_drag.start = QCursor::pos();
  if (immediate) {
    g_drag.started = true;
    DoStartDrag();
  }
}

bool TControl::Dragging() const { return g_drag.source == this && g_drag.started; }

void TControl::EndDrag(bool drop) {
  if (g_drag.source != this) return;
  // The state is copied and cleared before any callback, so DragDrop or OnEndDrag may start a new
  // drag.
  DragState d = g_drag;
  g_drag = {};
  SetDragCursorShown(crDefault);
  TControl* target = nullptr;
  // A drop needs a started drag over a target that accepted it; otherwise DoEndDrag gets a null
  // target and (0, 0).
  if (d.started && drop && d.target && d.accepted) {
    target = d.target;
    target->DragDrop(this, d.target_pt.X, d.target_pt.Y);
  }
  DoEndDrag(target, target ? d.target_pt.X : 0, target ? d.target_pt.Y : 0);
}

void TControl::HandleEnter() { MouseEnter(); }
void TControl::HandleLeave() { MouseLeave(); }

void TControl::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, b, s, x, y);
}
void TControl::MouseMove(TShiftState s, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, s, x, y);
}
void TControl::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, b, s, x, y);
}
void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}
void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}
void TControl::DragOver(TObject* source, int x, int y, TDragState state, bool& accept) {
  // Accepts by default only when a handler is assigned, and the handler may change the answer.
  accept = static_cast<bool>(OnDragOver);
  if (OnDragOver) OnDragOver(this, source, x, y, state, accept);
}
void TControl::DragDrop(TObject* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}
void TControl::DoEndDrag(TObject* target, int x, int y) {
  if (OnEndDrag) OnEndDrag(this, target, x, y);
}
void TControl::DoStartDrag() {
  if (OnStartDrag) OnStartDrag(this);
}
void TControl::TextChanged() { Invalidate(); }
void TControl::FontChanged() {
  if (host_) {
    host_->setFont(ToQFont(font_));
    // The toolkit's own controls (edits, memos, lists) draw their text in the palette's colour.
    const uint32_t rgb = ColorToRGB(font_.GetColor());  // 0x00BBGGRR
    // ColorToRGB puts red in the low byte: 0x000080FF becomes QColor(255, 128, 0).
    const QColor text(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    QPalette p = host_->palette();
    // The palette is set only on a difference, so there is no needless palette change on the host.
    if (p.color(QPalette::Text) != text || p.color(QPalette::WindowText) != text) {
      p.setColor(QPalette::Text, text);
      p.setColor(QPalette::WindowText, text);
      host_->setPalette(p);
    }
  }
  Invalidate();
}
void TControl::ColorChanged() {
  // The toolkit's edits and lists fill their text area with the palette's base colour, so a
  // control's colour (the grey of a read-only field) reaches them there.
  if (host_ && (qobject_cast<QLineEdit*>(host_) || qobject_cast<QAbstractScrollArea*>(host_) ||
                qobject_cast<QComboBox*>(host_))) {
    const uint32_t rgb = ColorToRGB(color_);
    const QColor base(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    QPalette p = host_->palette();
    if (p.color(QPalette::Base) != base) {
      p.setColor(QPalette::Base, base);
      host_->setPalette(p);
    }
  }
  Invalidate();
}
void TControl::EnabledChanged() { Invalidate(); }
void TControl::VisibleChanged() {}

// ---- TGraphicControl ----

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {
  SetHost(new HostWidget<QWidget>(this));
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
  auto* h = new HostWidget<QWidget>(this);
  // The parent paints its whole area, so the toolkit does not erase it first.
  h->setAttribute(Qt::WA_OpaquePaintEvent);
  SetHost(h);
  SetControlStyle(ControlStyle() | csAcceptsControls | csOpaque);
}

TWinControl::~TWinControl() {
  Destroying();
  // Released first, before the children are taken out.
  message_window_.reset();
  // Children are owned by their owners, not by us: take their widgets out of ours first so the
  // toolkit never deletes them with our host.
  while (!controls_.empty()) controls_.back()->SetParent(nullptr);
}

void TWinControl::KeepWindowlessBelow(TControl* c) {
  // As in the framework, windowless controls paint on their parent and so always lie under the
  // windowed children; among themselves they keep their order.
  if (!c->host_ || dynamic_cast<TWinControl*>(c)) return;
  for (TControl* s : controls_)
    if (s != c && s->host_ && dynamic_cast<TWinControl*>(s)) {
      c->host_->stackUnder(s->host_);
      return;
    }
}

void TWinControl::InsertControl(TControl* c) {
  // Appended last, so it composites over earlier siblings. Font and colour are taken from the
  // parent if the control follows it.
  controls_.push_back(c);
  c->parent_ = this;
  if (c->host_) {
    c->host_->setParent(host_);
    c->ApplyGeometry();
    c->ApplyVisible();
    KeepWindowlessBelow(c);
    if (dynamic_cast<TWinControl*>(c)) ApplyTabOrder();
  }
  c->ParentFontChanged();
  c->ParentColorChanged();
  if (c->align_ != alNone) Realign();
}

void TWinControl::RemoveControl(TControl* c) {
  auto it = std::find(controls_.begin(), controls_.end(), c);
  // Unknown controls are ignored. The removed host is hidden and unparented, so deleting our host
  // never deletes it.
  if (it == controls_.end()) return;
  controls_.erase(it);
  c->parent_ = nullptr;
  if (c->host_) {
    c->host_->hide();
    c->host_->setParent(nullptr);
  }
  // No realign while this parent is being destroyed.
  if (c->align_ != alNone && !HasState(csDestroying)) Realign();
}

void TWinControl::Loaded() {
  TControl::Loaded();
  Realign();
}

void TWinControl::EnableAlign() {
  // Each EnableAlign undoes one DisableAlign, and the last one realigns once.
  if (align_disabled_ > 0 && --align_disabled_ == 0) Realign();
}

void TWinControl::Realign() {
  // Children's SetBounds calls RequestAlign, which reaches this function and returns at once
  // through aligning_.
  if (align_disabled_ > 0 || aligning_ || HasState(csDestroying)) return;
  aligning_ = true;
  try {
    TRect r = ClientRect();
    AlignControls(nullptr, r);
  } catch (...) {
    // The guard is cleared even when a child throws, so later realigns still run.
    aligning_ = false;
    throw;
  }
  aligning_ = false;
}

void TWinControl::AlignControls(TControl*, TRect& rect) {
  // Edges are filled in a fixed order: top, bottom, left, right, client, each taking its size off
  // `rect`. In 200x100 with an alTop of height 20, an alLeft of width 50 and an alClient, they get
  // (0,0,200,20), (0,20,50,80) and (50,20,150,80).
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> list;
    for (TControl* c : controls_)
      if (c->align_ == a && c->visible_) list.push_back(c);
    // Orders by current position, so the control nearest its edge stays nearest. Bottom and right
    // use the negated far edge. stable_sort keeps list order on ties.
    auto key = [a](const TControl* c) {
      switch (a) {
        case alTop:
          return c->top_;
        case alBottom:
          return -(c->top_ + c->height_);
        case alLeft:
          return c->left_;
        case alRight:
          return -(c->left_ + c->width_);
        default:
          return 0;
      }
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const TControl* x, const TControl* y) { return key(x) < key(y); });
    for (TControl* c : list) {
      int w = c->width_, h = c->height_;
      switch (a) {
        case alTop:
          c->SetBounds(rect.Left, rect.Top, rect.Width(), h);
          rect.Top += h;
          break;
        case alBottom:
          c->SetBounds(rect.Left, rect.Bottom - h, rect.Width(), h);
          rect.Bottom -= h;
          break;
        case alLeft:
          c->SetBounds(rect.Left, rect.Top, w, rect.Height());
          rect.Left += w;
          break;
        case alRight:
          c->SetBounds(rect.Right - w, rect.Top, w, rect.Height());
          rect.Right -= w;
          break;
        default:
          // Every alClient control gets the whole remainder; `rect` is not shrunk.
          c->SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
          break;
      }
    }
  }
}

void TWinControl::ScaleBy(int m, int d) {
  if (d == 0 || m == d) return;
  // Children are scaled first with alignment held, and realigned once at the end. A top-level
  // control keeps its position and only its size scales.
  DisableAlign();
  for (TControl* c : controls_) c->ScaleBy(m, d);
  if (!top_level_)
    TControl::ScaleBy(m, d);
  else
    SetBounds(GetLeft(), GetTop(), ScaleSat(GetWidth(), m, d), ScaleSat(GetHeight(), m, d));
  EnableAlign();
}

void TWinControl::Resize() {
  // Children are laid out before OnResize fires.
  Realign();
  TControl::Resize();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* c : controls_) c->ParentFontChanged();
}

void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  for (TControl* c : controls_) c->ParentColorChanged();
}

void TWinControl::SetTabStop(bool v) {
  tab_stop_ = v;
  if (!host_) return;
  // A control that paints itself (a panel, a picture button) and is no tab stop takes no focus
  // from a click: a click on a picture button, or on the panel under it, leaves the keyboard
  // where it was. Fields and lists take it when clicked, as users expect.
  const bool self_painted = dynamic_cast<HostWidget<QWidget>*>(host_) != nullptr;
  host_->setFocusPolicy(v ? Qt::StrongFocus : self_painted ? Qt::NoFocus : Qt::ClickFocus);
}

void TWinControl::SetTabOrder(int v) {
  tab_order_ = v;
  if (GetParent()) GetParent()->ApplyTabOrder();
}

void TWinControl::ApplyTabOrder() {
  std::vector<TWinControl*> wins;
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->host_) wins.push_back(w);
  std::stable_sort(wins.begin(), wins.end(), [](TWinControl* a, TWinControl* b) {
    // The unsigned cast sends negative orders last: -1 becomes the largest value.
    unsigned ka = static_cast<unsigned>(a->tab_order_), kb = static_cast<unsigned>(b->tab_order_);
    return ka < kb;  // -1 becomes the largest: after every numbered one
  });
  // Chained pairs give the toolkit the whole sorted sequence; hostless children are left out.
  for (size_t i = 1; i < wins.size(); ++i) QWidget::setTabOrder(wins[i - 1]->host_, wins[i]->host_);
}

bool TWinControl::CanFocus() const { return Showing() && GetEnabled(); }
bool TWinControl::Focused() const { return host_ && host_->hasFocus(); }
void TWinControl::SetFocus() {
  if (host_) host_->setFocus(Qt::OtherFocusReason);
}

HWND TWinControl::Handle() {
  // Created on first use; its messages go to WndProc through Guarded.
  if (!message_window_)
    message_window_ =
        std::make_unique<MessageWindow>([this](TMessage& m) { Guarded([&] { WndProc(m); }); });
  return message_window_->Handle();
}

void TWinControl::WndProc(TMessage& m) { m.Result = 0; }

bool TWinControl::HandleKeyDown(uint16_t& key, TShiftState s) {
  KeyDown(key, s);
  // True while the handler left the key non-zero; a handler clears it to 0 to consume it.
  return key != 0;
}
bool TWinControl::HandleKeyPress(char32_t& key) {
  KeyPress(key);
  return key != 0;
}
void TWinControl::HandleKeyUp(uint16_t& key, TShiftState s) { KeyUp(key, s); }
void TWinControl::HandleFocus(bool in) {
  if (in)
    DoEnter();
  else
    DoExit();
}
void TWinControl::KeyDown(uint16_t& key, TShiftState s) {
  if (OnKeyDown) OnKeyDown(this, key, s);
}
void TWinControl::KeyPress(char32_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}
void TWinControl::KeyUp(uint16_t& key, TShiftState s) {
  if (OnKeyUp) OnKeyUp(this, key, s);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// ---- TCustomControl, TCustomPanel ----

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {}

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
  // Default panel bounds and the button face colour.
  SetBounds(0, 0, 185, 41);
  SetColor(clBtnFace);
}

void TCustomPanel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Invalidate();
}

void TCustomPanel::Paint() {
  TRect r = ClientRect();
  Canvas().Brush().Color = GetColor();
  Canvas().FillRect(r);
  std::string t = GetText();
  if (t.empty()) return;
  // A clear brush, so the text does not refill its cell over the face just drawn.
  Canvas().Brush().Style = bsClear;
  unsigned h = alignment_ == taLeftJustify    ? DT_LEFT
               : alignment_ == taRightJustify ? DT_RIGHT
                                              : DT_CENTER;
  Canvas().DrawText(t, r, h | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS);
}

}  // namespace vant
