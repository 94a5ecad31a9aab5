/*
 * Ties each TForm to a top-level toolkit window. FormHost, the form's host widget, turns window
 * activation, Enter and Escape keys, close requests, moves and resizes into calls on the form. The
 * form's destructor detaches it, so later events reach nothing. TForm maps its border style, icons
 * and form style onto window flags and size limits. It decides closing itself: Close runs
 * OnCloseQuery and OnClose, and ShowModal runs its own event loop until SetModalResult sets a
 * result or the form is hidden. TDataModule shares the destroy_done_ rule that keeps OnDestroy to
 * one call.
 */
#include "ui_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QWindow>
#include <algorithm>

#include "dispatch.h"
#include "ui_application.h"
#include "ui_qt.h"
#include "ui_stdctrls.h"

namespace vant {

namespace {
class FormHost : public HostWidget<QWidget> {
 public:
  explicit FormHost(TForm* f) : HostWidget<QWidget>(f), form_(f) {
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  // Called from the form's destructor; every handler checks form_ first, so events that reach the
  // widget afterwards call no form.
  void Detach() { form_ = nullptr; }

 protected:
  bool event(QEvent* e) override {
    if (form_ && (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)) {
      bool on = e->type() == QEvent::WindowActivate;
      Guarded([&] { form_->HandleActivate(on); });
    }
    return HostWidget<QWidget>::event(e);
  }
  // Enter and Escape that no control took press the form's default and cancel buttons.
  void keyPressEvent(QKeyEvent* e) override {
    // The base class hands the key to the form's own key handlers first; the default or cancel
    // button is looked for afterwards.
    HostWidget<QWidget>::keyPressEvent(e);
    if (!form_) return;
    bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    bool escape = e->key() == Qt::Key_Escape;
    if (!enter && !escape) return;
    if (TButton* b = FindButton(form_, enter)) {
      e->accept();
      Guarded([&] { b->Click(); });
    }
  }
  // Depth-first search in control order for the first visible, enabled button marked default (for
  // Enter) or cancel (for Escape); a hidden or disabled container is skipped with everything
  // inside it.
  static TButton* FindButton(TWinControl* parent, bool default_button) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
      TControl* c = parent->Controls(i);
      if (!c->GetVisible() || !c->GetEnabled()) continue;
      if (auto* b = dynamic_cast<TButton*>(c))
        if (default_button ? b->GetDefault() : b->GetCancel()) return b;
      if (auto* w = dynamic_cast<TWinControl*>(c))
        if (TButton* found = FindButton(w, default_button)) return found;
    }
    return nullptr;
  }
  void closeEvent(QCloseEvent* e) override {
    // The form decides; the toolkit never closes it on its own.
    e->ignore();
    if (form_) Guarded([&] { form_->HandleUserClose(); });
  }
  void resizeEvent(QResizeEvent* e) override {
    HostWidget<QWidget>::resizeEvent(e);
    Sync();
  }
  void moveEvent(QMoveEvent* e) override {
    HostWidget<QWidget>::moveEvent(e);
    Sync();
  }

 private:
  // Reports the window's position and size only while it is shown, so moves and resizes the
  // toolkit makes on a hidden window leave the form's bounds alone.
  void Sync() {
    if (form_ && isVisible()) {
      QRect g = geometry();
      Guarded([&] { form_->HandleUserGeometry(g.x(), g.y(), g.width(), g.height()); });
    }
  }
  TForm* form_;
};
}  // namespace

// Starts hidden at 320 by 240 with its window flags already set, and registers with Screen, which
// the destructor undoes.
TForm::TForm(TComponent* owner) : TWinControl(owner) {
  top_level_ = true;
  SetHost(new FormHost(this));
  SetVisible(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
  ApplyWindowFlags();
  Screen->AddForm(this);
}

TForm::~TForm() {
  // Runs OnDestroy here unless a derived destructor already did; destroy_done_ keeps it to one
  // call.
  DoDestroy();
  Screen->RemoveForm(this);
  if (Application->MainForm() == this) Application->SetMainForm(nullptr);
  // Clears the host's pointer to this form, so the host's event handlers stop calling it.
  if (auto* h = dynamic_cast<FormHost*>(host_)) h->Detach();
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::DoDestroy() {
  if (destroy_done_) return;
  destroy_done_ = true;
  Destroying();
  if (OnDestroy) Guarded([&] { OnDestroy(this); });
}

void TForm::ApplyWindowFlags() {
  // A modal form is the dialog of the window that opened it: the desktop learns which window
  // that is only from a dialog.
  Qt::WindowFlags f = modal_ ? Qt::Dialog : Qt::Window;
  if (border_style_ == bsNone) {
    f |= Qt::FramelessWindowHint;
  } else {
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (border_icons_.count(biSystemMenu))
      f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (border_icons_.count(biMinimize)) f |= Qt::WindowMinimizeButtonHint;
    if (border_icons_.count(biMaximize) && border_style_ == bsSizeable)
      f |= Qt::WindowMaximizeButtonHint;
    if (border_style_ == bsToolWindow || border_style_ == bsSizeToolWin) f |= Qt::Tool;
  }
  if (form_style_ == fsStayOnTop) f |= Qt::WindowStaysOnTopHint;
  // Changing window flags hides a shown widget in the toolkit, so visibility is read first and the
  // window shown again afterwards.
  bool shown = host_->isVisible();
  host_->setWindowFlags(f);
  ApplySizeRule();
  if (shown) host_->show();
}

// A bsDialog form of 320 by 240 gets a minimum and maximum of 320 by 240, so the user cannot
// resize it.
void TForm::ApplySizeRule() {
  if (border_style_ != bsSizeable && border_style_ != bsSizeToolWin)
    host_->setFixedSize(GetWidth(), GetHeight());
  else
    host_->setMinimumSize(0, 0), host_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void TForm::ApplyGeometry() {
  // The limits are lifted first so the base class can move a fixed-size window to its new bounds;
  // ApplySizeRule then fixes it again at the new size.
  host_->setMinimumSize(0, 0);
  host_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  TWinControl::ApplyGeometry();
  ApplySizeRule();
}

void TForm::SetBorderStyle(TBorderStyle s) {
  if (s == border_style_) return;
  border_style_ = s;
  ApplyWindowFlags();
}

void TForm::SetBorderIcons(const TBorderIcons& i) {
  border_icons_ = i;
  ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle s) {
  if (s == form_style_) return;
  form_style_ = s;
  ApplyWindowFlags();
}

void TForm::HandleUserGeometry(int l, int t, int w, int h) {
  // Bounds that match the current ones return at once and set nothing. The TControl version of
  // SetBounds is called directly, not any override.
  if (l == GetLeft() && t == GetTop() && w == GetWidth() && h == GetHeight()) return;
  TControl::SetBounds(l, t, w, h);
}

void TForm::SetAutoSize(bool v) {
  auto_size_ = v;
  AdjustSize();
}

void TForm::AdjustSize() {
  // While loading this does nothing; Loaded calls it again once loading ends.
  if (!auto_size_ || HasState(csLoading)) return;
  int w = 0, h = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->GetVisible()) continue;
    // Visible children at left 8, top 8, 100 by 20 and at left 8, top 40, 200 by 30 give 208 by
    // 70.
    w = std::max(w, c->GetLeft() + c->GetWidth());
    h = std::max(h, c->GetTop() + c->GetHeight());
  }
  // With no visible child, or only zero-sized ones, the size is left unchanged.
  if (w > 0 && h > 0) SetBounds(GetLeft(), GetTop(), w, h);
}

void TForm::Loaded() {
  TWinControl::Loaded();
  AdjustSize();
}

void TForm::Show() {
  AdjustSize();
  // Centring happens only while the form is hidden, so showing an already visible form does not
  // move it. A 320 by 240 form on a 1920 by 1080 screen goes to 800, 420.
  if (!GetVisible() && position_ == poScreenCenter)
    SetBounds((Screen->Width() - GetWidth()) / 2, (Screen->Height() - GetHeight()) / 2, GetWidth(),
              GetHeight());
  SetVisible(true);
  host_->raise();
  host_->activateWindow();
}

void TForm::Hide() { SetVisible(false); }

void TForm::VisibleChanged() {
  if (GetVisible()) {
    if (OnShow) OnShow(this);
  } else {
    if (OnHide) OnHide(this);
  }
}

bool TForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

void TForm::Close() {
  // A modal form only sets mrCancel, which ends ShowModal's loop; OnClose then runs there.
  if (modal_) {
    if (CloseQuery()) SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  // The main form defaults to caFree and other forms to caHide; OnClose may change this, and
  // caNone keeps the form open.
  TCloseAction action = Application->MainForm() == this ? caFree : caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  // For the main form, every remaining action only hides it and ends the application.
  if (Application->MainForm() == this) {
    Hide();
    Application->Terminate();
    return;
  }
  // caMinimize minimises the window, caFree frees the form later through Release, and caHide hides
  // it.
  if (action == caMinimize)
    host_->showMinimized();
  else if (action == caFree)
    Release();
  else
    Hide();
}

void TForm::HandleUserClose() { Close(); }

void TForm::SetModalResult(TModalResult r) {
  modal_result_ = r;
  // ShowModal's loop may be blocked waiting for events; the empty queued call wakes it so it sees
  // the new result.
  if (modal_ && r != mrNone)
    QMetaObject::invokeMethod(
        qApp, [] {}, Qt::QueuedConnection);
}

TModalResult TForm::ShowModal() {
  // Both a nested modal call and a form that is already shown are refused.
  if (modal_ || GetVisible()) throw EComponentError("Cannot make a visible window modal");
  // The window that opened it owns it while it is modal, so the desktop keeps the two together.
  QWidget* owner = DialogOwner(host_);
  modal_ = true;
  modal_result_ = mrNone;
  ApplyWindowFlags();
  // winId creates the native window now, so windowHandle is not null when the transient parent is
  // set.
  host_->winId();
  if (owner && host_->windowHandle())
    host_->windowHandle()->setTransientParent(owner->windowHandle());
  host_->setWindowModality(Qt::ApplicationModal);
  Show();
  // The loop also ends when the application terminates, or when something hides the form, which
  // counts as mrCancel.
  while (modal_result_ == mrNone && !Application->Terminated()) {
    if (!GetVisible()) {
      modal_result_ = mrCancel;
      break;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Application->ProcessMessages();
  }
  // OnClose is told caHide, and only when a result was set; the form is hidden below whatever it
  // answers.
  if (modal_result_ != mrNone) {
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
  }
  // modal_ is cleared before the flags are applied again, so the window goes back from a dialog to
  // a plain window.
  modal_ = false;
  Hide();
  host_->setWindowModality(Qt::NonModal);
  if (host_->windowHandle()) host_->windowHandle()->setTransientParent(nullptr);
  ApplyWindowFlags();
  return modal_result_;
}

bool TForm::Active() const { return host_ && host_->isActiveWindow(); }

TWindowState TForm::GetWindowState() const {
  // Minimised takes precedence when the toolkit reports both bits, as for a maximised window that
  // was minimised.
  Qt::WindowStates s = host_->windowState();
  return (s & Qt::WindowMinimized)   ? wsMinimized
         : (s & Qt::WindowMaximized) ? wsMaximized
                                     : wsNormal;
}

void TForm::SetWindowState(TWindowState s) {
  // Only the minimised and maximised bits are replaced; other state bits, such as full screen, are
  // kept.
  Qt::WindowStates q = host_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (s == wsMinimized) q |= Qt::WindowMinimized;
  if (s == wsMaximized) q |= Qt::WindowMaximized;
  host_->setWindowState(q);
}

void TForm::BringToFront() {
  if (!GetVisible()) Show();
  host_->raise();
  host_->activateWindow();
}

void TForm::Release() {
  // The guarded pointer becomes null if the host is destroyed before the posted job runs, and then
  // nothing is deleted. Otherwise the job deletes the control found for the host.
  QPointer<QWidget> h(host_);
  GetDispatcher().Post([h] {
    if (h)
      if (TControl* c = TControl::FromHost(h)) delete c;
  });
}

void TForm::HandleActivate(bool active) {
  if (active) {
    if (OnActivate) OnActivate(this);
  } else if (OnDeactivate) {
    OnDeactivate(this);
  }
}

void TForm::Paint() {
  if (OnPaint) OnPaint(this);
}

// DoDestroy's flag skips this call when a derived destructor already made it.
TDataModule::~TDataModule() { DoDestroy(); }

void TDataModule::DoCreate() {
  if (OnCreate) Guarded([&] { OnCreate(this); });
}

void TDataModule::DoDestroy() {
  if (destroy_done_) return;
  destroy_done_ = true;
  Destroying();
  if (OnDestroy) Guarded([&] { OnDestroy(this); });
}

void TForm::TextChanged() { host_->setWindowTitle(QString::fromStdString(GetText())); }

}  // namespace vant
