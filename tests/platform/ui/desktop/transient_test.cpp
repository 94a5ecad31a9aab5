// Boxes and dialogs on a desktop: an X server (Xvfb) with a window manager (openbox) that the test
// starts, where the window system itself tells which window each box and dialog belongs to (its
// WM_TRANSIENT_FOR): the one that asked, so that the window manager keeps them together.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scratchfolder.h"
#include "ui_application.h"
#include "ui_dialogs.h"
#include "ui_form.h"
#include "whenmodal.h"

extern char** environ;

namespace vant {
namespace {

using testing::WhenModal;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Generous fail-safe bound of every wait on another process; no test judges the time taken.
constexpr auto kBound = std::chrono::seconds(30);

int MillisLeft(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

// A program started with the environment and DISPLAY given, its output thrown away; `fd`, when
// not -1, is handed to it as its descriptor 3. It ends with the test's process, also when that
// dies without cleaning up.
pid_t Start(const std::vector<std::string>& argv, const std::string& display, int fd = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child (the test has started no thread yet, so nothing is held that it could need).
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  if (fd >= 0) dup2(fd, 3);
  execvpe(args[0], args.data(), envp.data());
  _exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// An X server of its own on a free display, with openbox managing its windows, and a connection
// of the test's own to ask the server about windows.
class Desktop {
 public:
  Desktop() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    // The server picks a free display and writes its number once it accepts connections.
    x_ = Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, "",
               ready[1]);
    close(ready[1]);
    std::string number;
    const auto until = Clock::now() + kBound;
    while (x_ > 0 && number.find('\n') == std::string::npos) {
      pollfd p{ready[0], POLLIN, 0};
      if (poll(&p, 1, MillisLeft(until)) <= 0) break;
      char buf[16];
      const ssize_t n = read(ready[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, size_t(n));
    }
    close(ready[0]);
    if (number.find('\n') == std::string::npos) return;
    display_ = ":" + number.substr(0, number.find('\n'));
    c_ = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    // The window manager runs its start-up command once it manages the screen: a window shown
    // before then would be taken over without being given the focus.
    const fs::path started = folder_.path() / "started";
    if (mkfifo(started.c_str(), 0600) != 0) return;
    const int fifo = open(started.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    wm_ = Start({"openbox", "--sm-disable", "--startup", "sh -c 'echo > " + started.string() + "'"},
                display_);
    pollfd p{fifo, POLLIN, 0};
    managed_ = wm_ > 0 && poll(&p, 1, MillisLeft(Clock::now() + kBound)) > 0;
    close(fifo);
  }
  ~Desktop() {
    Stop(wm_);
    if (c_) xcb_disconnect(c_);
    Stop(x_);
  }
  bool Ready() const { return managed_; }
  const std::string& Display() const { return display_; }

  // Asks the window manager to minimise `w`, as its title bar's button does (ICCCM's
  // WM_CHANGE_STATE to IconicState).
  void Minimise(xcb_window_t w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = Atom("WM_CHANGE_STATE");
    e.data.data32[0] = 3;  // IconicState
    xcb_send_event(c_, 0, Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }

  // Whether the window manager has minimised `w` (its WM_STATE is IconicState), waiting until
  // it has when `wait` (for the fail-safe bound).
  bool Minimised(xcb_window_t w, bool wait) {
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t wm_state = Atom("WM_STATE");
    const auto until = Clock::now() + kBound;
    for (;;) {
      auto* reply =
          xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, wm_state, wm_state, 0, 1), nullptr);
      const bool iconic = reply && xcb_get_property_value_length(reply) == 4 &&
                          *static_cast<uint32_t*>(xcb_get_property_value(reply)) == 3;
      free(reply);
      if (iconic || !wait) return iconic;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      if (poll(&p, 1, MillisLeft(until)) <= 0) return false;
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
    }
  }

  // The window that the window system has `w` belong to (WM_TRANSIENT_FOR), 0 for none.
  xcb_window_t TransientFor(xcb_window_t w) {
    auto* reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t owner = 0;
    if (reply && xcb_get_property_value_length(reply) == 4)
      owner = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    free(reply);
    return owner;
  }

 private:
  xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
  }

  testing::ScratchFolder folder_{"ui-desktop"};
  pid_t x_ = -1, wm_ = -1;
  std::string display_;
  xcb_connection_t* c_ = nullptr;
  bool managed_ = false;
};

class OnADesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = new Desktop;
    if (!desktop_->Ready()) return;
    setenv("DISPLAY", desktop_->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Application->Initialize();
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }
  void SetUp() override {
    if (!desktop_->Ready()) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << "no Xvfb or openbox here";
      GTEST_SKIP() << "no Xvfb or openbox here (scripts/setup-deps installs them)";
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    main_ = std::make_unique<TForm>(nullptr);
    main_->SetBounds(100, 100, 500, 300);
    main_->SetCaption("main");
    Application->SetMainForm(main_.get());
    ShowAndActivate(*main_);
  }
  void TearDown() override {
    if (main_) main_->Hide();
    main_.reset();
  }

  // Whether the window is on the screen: the server then has every property the toolkit wrote
  // before mapping it.
  static bool OnScreen(QWidget& w) { return w.windowHandle() && w.windowHandle()->isExposed(); }

  // Shows a form and lets the toolkit run until the desktop has put it on the screen and made it
  // the active window.
  static void ShowAndActivate(TForm& form) {
    form.Show();
    const auto until = Clock::now() + kBound;
    while ((!OnScreen(*form.Host()) || !form.Host()->isActiveWindow()) && MillisLeft(until) > 0)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }

  // Runs `ask` and answers the window it belongs to as the window system records it: `ask` opens
  // a box or dialog of the toolkit's (type T), which is read once on the screen and then closed.
  template <class T>
  static xcb_window_t OwnerOf(const std::function<void()>& ask) {
    xcb_window_t owner = 0;
    const auto until = Clock::now() + kBound;
    WhenModal<T>([&](T& d) {
      if (!OnScreen(d) && MillisLeft(until) > 0) return false;
      owner = desktop_->TransientFor(xcb_window_t(d.winId()));
      d.reject();
      return true;
    });
    ask();
    return owner;
  }

  static Desktop* desktop_;
  // The program's main window, shown and active.
  std::unique_ptr<TForm> main_;
};

Desktop* OnADesktop::desktop_ = nullptr;

// Every message box and file or folder dialog belongs to the window that was active when it was
// asked for: the program's window, or a modal window of its own that asked.
TEST_F(OnADesktop, BoxesAndDialogsBelongToTheWindowThatAsked) {
  ASSERT_TRUE(main_->Host()->isActiveWindow());
  const xcb_window_t main_id = xcb_window_t(main_->Host()->winId());

  EXPECT_EQ(OwnerOf<QMessageBox>([] { MessageDlg("本文", mtWarning, mbOK); }), main_id);
  EXPECT_EQ(OwnerOf<QMessageBox>([] { ShowMessage("本文"); }), main_id);
  EXPECT_EQ(OwnerOf<QFileDialog>([] { TOpenDialog(nullptr).Execute(); }), main_id);
  EXPECT_EQ(OwnerOf<QFileDialog>([] { TSaveDialog(nullptr).Execute(); }), main_id);
  EXPECT_EQ(OwnerOf<QFileDialog>([] {
              std::string dir;
              SelectDirectory("folder", "/", dir);
            }),
            main_id);

  // A modal window of the program's belongs to the window that opened it, and a box it asks for
  // belongs to it in turn.
  TForm modal(nullptr);
  modal.SetBounds(150, 150, 300, 200);
  modal.SetCaption("modal");
  xcb_window_t modal_owner = 0, modal_id = 0, box_owner = 0;
  const auto until = Clock::now() + kBound;
  std::function<void()> inside = [&] {
    if (!OnScreen(*modal.Host()) && MillisLeft(until) > 0) {
      QTimer::singleShot(20, inside);
      return;
    }
    modal_id = xcb_window_t(modal.Host()->winId());
    modal_owner = desktop_->TransientFor(modal_id);
    box_owner = OwnerOf<QMessageBox>([] { MessageDlg("本文", mtError, mbOK); });
    modal.SetModalResult(mrOk);
  };
  QTimer::singleShot(0, inside);
  EXPECT_EQ(modal.ShowModal(), mrOk);
  EXPECT_EQ(modal_owner, main_id);
  EXPECT_NE(modal_id, 0u);
  EXPECT_EQ(box_owner, modal_id);
}

// A box goes where its window goes: minimising it minimises the window that asked for it too, so
// that no window is left on the screen waiting for an answer from a box nobody can see.
TEST_F(OnADesktop, MinimisingABoxTakesItsWindowAlong) {
  const xcb_window_t main_id = xcb_window_t(main_->Host()->winId());
  ASSERT_FALSE(desktop_->Minimised(main_id, false));
  bool box_minimised = false, main_minimised = false;
  const auto until = Clock::now() + kBound;
  WhenModal<QMessageBox>([&](QMessageBox& box) {
    if (!OnScreen(box) && MillisLeft(until) > 0) return false;
    desktop_->Minimise(xcb_window_t(box.winId()));
    box_minimised = desktop_->Minimised(xcb_window_t(box.winId()), true);
    main_minimised = desktop_->Minimised(main_id, box_minimised);
    box.reject();
    return true;
  });
  MessageDlg("本文", mtConfirmation, mbYes | mbNo);
  EXPECT_TRUE(box_minimised);
  EXPECT_TRUE(main_minimised);
}

}  // namespace
}  // namespace vant
