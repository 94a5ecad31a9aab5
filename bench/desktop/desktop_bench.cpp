// The programs as a person meets them on a desktop: each started on an X server of its own (Xvfb)
// with a window manager; the converter playing the sample after a click on its volume bar and on
// its play button, and both programs waiting with a file (or a listing) shown. The CPU time of
// the program and of the X server is the run time the scheduler counts in nanoseconds for each
// thread (/proc/<pid>/task/<tid>/schedstat; utime + stime of /proc/<pid>/stat, in ticks, where
// that is missing), as a percentage of one core. The reference, in the same run, is the same desktop without a program.
//
// The converter is also heard: played through a private sound server's null sink on a loaded
// machine, its recorded sound is searched for gaps, against paplay's.
//
// VANT_BENCH_PLAYS (default 3) sets how many plays are measured; VANT_BENCH_GAP_PLAYS (default 20)
// how many are recorded under load; VANT_BENCH_IDLE_SECONDS (default 60) how long the programs are
// watched while they wait.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "heard.h"
#include "pointerbutton.h"
#include "pulsesink.h"
#include "regeditbw.h"
#include "scopedenv.h"
#include "settingsstore.h"
#include "stallwatch.h"
#include "wavebuilder.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int EnvInt(const char* name, int fallback) {
  const char* s = std::getenv(name);
  return s && std::atoi(s) > 0 ? std::atoi(s) : fallback;
}

// The environment of this process with `changes` ("NAME=value", or "NAME" to leave it out) put
// over it.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const std::string name = kv.substr(0, kv.find('='));
    bool replaced = false;
    for (const std::string& c : changes) replaced |= c.substr(0, c.find('=')) == name;
    if (!replaced) env.push_back(kv);
  }
  for (const std::string& c : changes) {
    if (c.find('=') != std::string::npos) env.push_back(c);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Starts `argv` with its output to `out` (a pipe's write end) or nowhere, its errors to the file
// `errors` or nowhere.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int out = -1,
            const std::string& errors = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errors.empty() ? "/dev/null" : errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, Pointers(argv).data(),
                               Pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

// A child process ended (terminated, then killed if it lingers) when it goes out of scope.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
  Child& operator=(Child&& o) noexcept {
    Stop();
    pid_ = std::exchange(o.pid_, -1);
    return *this;
  }
  ~Child() { Stop(); }
  pid_t Pid() const { return pid_; }
  bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(50ms);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Now on the steady clock, in microseconds.
int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs `argv` to its end (at most 10 s) and answers what it printed.
std::string Capture(std::vector<std::string> argv, const std::vector<std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = Spawn(std::move(argv), env, fds[1]);
  close(fds[1]);
  std::string out;
  char buf[4096];
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const auto end = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, size_t(n));
      continue;
    }
    if (n == 0 || std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(5ms);
  }
  close(fds[0]);
  if (pid > 0) Child{pid};
  return out;
}

// CPU time of a process (all its threads), and the run time and context switches of each of
// its threads: the voluntary ones are its wake-ups (each a wait that ended), the others
// preemptions. A waiting program spends a fraction of a tick a minute: the run time in
// nanoseconds tells what ticks cannot.
struct ThreadUsage {
  std::string name;
  int64_t wakeups = 0, preempted = 0;
  int64_t run_ns = -1;  // -1: no schedstat
};
struct Usage {
  double cpu_s = 0;
  std::map<std::string, ThreadUsage> threads;  // by thread id
};
Usage Read(pid_t pid) {
  Usage u;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  int64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  u.cpu_s = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(proc + "/task", ec)) {
    ThreadUsage& t = u.threads[task.path().filename()];
    std::ifstream schedstat(task.path() / "schedstat");
    if (!(schedstat >> t.run_ns)) t.run_ns = -1;
    std::ifstream status(task.path() / "status");
    while (std::getline(status, line)) {
      const std::string value = line.substr(line.find(':') + 1);
      if (line.starts_with("Name:")) t.name = value.substr(value.find_first_not_of(" \t"));
      if (line.starts_with("voluntary_ctxt_switches:")) t.wakeups = std::stoll(value);
      if (line.starts_with("nonvoluntary_ctxt_switches:")) t.preempted = std::stoll(value);
    }
  }
  return u;
}

// What a program and the X server spent over a stretch of time; the program's wake-ups by
// thread ("tid name"). Threads that ended in between are not counted.
struct Cost {
  double seconds = 0, program_s = 0, x_s = 0;
  int64_t switches = 0, wakeups = 0, gui_wakeups = 0;
  std::map<std::string, int64_t> thread_wakeups;
  void Add(const Cost& c) {
    seconds += c.seconds;
    program_s += c.program_s;
    x_s += c.x_s;
    switches += c.switches;
    wakeups += c.wakeups;
    gui_wakeups += c.gui_wakeups;
    for (const auto& [thread, n] : c.thread_wakeups) thread_wakeups[thread] += n;
  }
};
// The CPU time between two readings: the threads' run times where every thread has one (a
// thread that ended in between is not counted), else the ticks.
double CpuSeconds(const Usage& before, const Usage& after) {
  int64_t ns = 0;
  for (const auto& [tid, t] : after.threads) {
    if (t.run_ns < 0) return after.cpu_s - before.cpu_s;
    const auto it = before.threads.find(tid);
    ns += t.run_ns - (it == before.threads.end() ? 0 : std::max<int64_t>(it->second.run_ns, 0));
  }
  return after.threads.empty() ? after.cpu_s - before.cpu_s : double(ns) / 1e9;
}

Cost Measure(pid_t program, pid_t x, std::chrono::milliseconds length) {
  const Usage p0 = program > 0 ? Read(program) : Usage{}, x0 = Read(x);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(length);
  const Usage p1 = program > 0 ? Read(program) : Usage{}, x1 = Read(x);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Cost c;
  c.seconds = s;
  c.program_s = CpuSeconds(p0, p1);
  c.x_s = CpuSeconds(x0, x1);
  for (const auto& [tid, after] : p1.threads) {
    const auto it = p0.threads.find(tid);
    const ThreadUsage before = it == p0.threads.end() ? ThreadUsage{} : it->second;
    const int64_t woke = after.wakeups - before.wakeups;
    c.switches += woke + after.preempted - before.preempted;
    c.wakeups += woke;
    if (tid == std::to_string(program)) c.gui_wakeups += woke;
    c.thread_wakeups[tid + " " + after.name] += woke;
  }
  return c;
}

void Report(benchmark::State& state, const Cost& c) {
  if (c.seconds <= 0) return;
  state.counters["cpu_pct_core"] = 100 * c.program_s / c.seconds;
  state.counters["x_pct_core"] = 100 * c.x_s / c.seconds;
  state.counters["switches_per_s"] = double(c.switches) / c.seconds;
  state.counters["wakeups_per_s"] = double(c.wakeups) / c.seconds;
  state.counters["gui_wakeups_per_s"] = double(c.gui_wakeups) / c.seconds;
  state.counters["other_wakeups_per_s"] = double(c.wakeups - c.gui_wakeups) / c.seconds;
  state.counters["seconds"] = c.seconds;
  // Who woke, for finding the cause (the case is the one reported next); threads that never
  // woke are left out.
  for (const auto& [thread, n] : c.thread_wakeups) {
    if (n > 0)
      std::fprintf(stderr, "thread %s woke %lld times (%.2f/s)\n", thread.c_str(),
                   static_cast<long long>(n), double(n) / c.seconds);
  }
}

// An X server of its own with a window manager, and a folder for the programs' settings.
class Desktop {
 public:
  // `desktop_sound`: the programs find the sound server as on a desktop, with no sound driver
  // named; otherwise SDL_AUDIODRIVER as given, dummy when unset.
  explicit Desktop(bool desktop_sound = false) : desktop_sound_(desktop_sound) {
    char pattern[] = "/tmp/vant-desktop-XXXXXX";
    if (mkdtemp(pattern)) home_ = pattern;
    for (int n = 70; n < 100 && !x_.Alive(); ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      display_ = ":" + std::to_string(n);
      x_ = Child(Spawn({"Xvfb", display_, "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                       Environment({})));
      for (int i = 0; i < 200 && x_.Alive() && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n));
           ++i)
        std::this_thread::sleep_for(50ms);
    }
    if (!x_.Alive()) return;
    wm_ = Child(Spawn({"openbox"}, Env()));
    std::this_thread::sleep_for(1500ms);
  }
  ~Desktop() {
    program_.Stop();
    wm_.Stop();
    x_.Stop();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  bool Ready() const { return x_.Alive() && wm_.Alive() && !home_.empty(); }
  const fs::path& Home() const { return home_; }
  pid_t X() const { return x_.Pid(); }
  pid_t Program() const { return program_.Pid(); }
  bool ProgramAlive() const { return program_.Alive(); }

  std::vector<std::string> Env() const {
    const char* sdl = std::getenv("SDL_AUDIODRIVER");
    return Environment({"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb",
                        "XDG_CONFIG_HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + home_.string(),
                        desktop_sound_ ? std::string("SDL_AUDIODRIVER")
                                       : std::string("SDL_AUDIODRIVER=") +
                                             (sdl && *sdl ? sdl : "dummy")});
  }
  // Starts the program (its errors and trace lines to the file `err`) and answers its main window
  // (the first shown one at least `min_width` wide), or nothing when none comes within 30 s.
  std::optional<std::string> Start(std::vector<std::string> argv, int min_width,
                                   const std::string& err = {}) {
    program_ = Child(Spawn(std::move(argv), Env(), -1, err));
    for (int i = 0; i < 300 && program_.Alive(); ++i) {
      std::istringstream ids(Capture(
          {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program_.Pid())}, Env()));
      std::string id;
      while (ids >> id) {
        const std::string g = Capture({"xdotool", "getwindowgeometry", id}, Env());
        const size_t at = g.find("Geometry: ");
        if (at != std::string::npos && std::atoi(g.c_str() + at + 10) >= min_width) return id;
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }
  // Presses the left button at (x, y), moves `steps` times by (dx, dy) every `every`, lets go.
  void Drag(const std::string& window, int x, int y, int dx, int dy, int steps,
            std::chrono::milliseconds every) {
    Capture({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y),
             "mousedown", "1"},
            Env());
    for (int i = 1; i <= steps; ++i) {
      std::this_thread::sleep_for(every);
      Capture({"xdotool", "mousemove", "--window", window, std::to_string(x + i * dx),
               std::to_string(y + i * dy)},
              Env());
    }
    Capture({"xdotool", "mouseup", "1"}, Env());
  }
  void Key(const std::string& key) { Capture({"xdotool", "key", key}, Env()); }
  void Click(const std::string& window, int x, int y) {
    Capture({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y),
             "click", "1"},
            Env());
  }
  // Puts the pointer on (x, y) of `window`, for a click to be timed there.
  void MoveTo(const std::string& window, int x, int y) {
    Capture({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)},
            Env());
  }
  // One click where the pointer is, made as a person makes it: a press, and 50 ms later the
  // release. Answers the moment (SteadyMicros) the X server had the press (`on_release` false:
  // what the position bar acts on) or the release (true: what a button acts on), placed by
  // asking the server for the pointer's buttons while xdotool runs; `within_ms` is how closely
  // (the change lies between that answer and the question before it). Nothing where the server
  // showed no change within 2 s.
  std::optional<int64_t> TimedClick(bool on_release, double* within_ms) {
    PointerButton button(display_);
    std::optional<int64_t> at;
    for (const bool down : {true, false}) {
      const pid_t pid = Spawn({"xdotool", down ? "mousedown" : "mouseup", "1"}, Env());
      if (pid <= 0) return std::nullopt;
      int64_t within_us = 0;
      const auto changed = button.WaitFor(down, 2s, &within_us);
      Child{pid};
      if (!changed) return std::nullopt;
      if (down != on_release) {
        at = changed;
        *within_ms = double(within_us) / 1000;
      }
      if (down) std::this_thread::sleep_for(50ms);
    }
    return at;
  }

 private:
  bool desktop_sound_;
  fs::path home_;
  std::string display_;
  Child x_, wm_, program_;
};

// Stereo, as most commercials are.
const fs::path kSample = fs::path(VANT_SOURCE_DIR) / "resources/samples/commercial-stereo.wav";
// The converter's main window: its base picture and, on it, the volume bar and the play and pause
// buttons.
constexpr int kConverterWidth = 1000;
constexpr int kVolumeX = 768 + 58, kVolumeY = 65 + 12;
constexpr int kPlayX = 658 + 10, kPlayY = 65 + 12;
constexpr int kPauseX = 697 + 10, kPauseY = 65 + 12;
// The item number field of the main page (the page at 15, 123, the field at 638, 16 on it).
constexpr int kFieldX = 15 + 638 + 100, kFieldY = 123 + 16 + 11;
constexpr auto kSampleLength = 10000ms;

// Whether the desktop came up; else the case is skipped with the reason.
bool Ready(benchmark::State& state, const Desktop& d) {
  if (d.Ready()) return true;
  state.SkipWithError("no Xvfb or window manager (scripts/setup-deps installs them)");
  return false;
}

// Starts a program on the desktop and answers its main window; else skips the case.
std::optional<std::string> Start(benchmark::State& state, Desktop& d, std::vector<std::string> argv,
                                 int min_width, const std::string& err = {}) {
  auto window = d.Start(std::move(argv), min_width, err);
  if (!window) state.SkipWithError("the program showed no main window");
  return window;
}

// Reports what the program cost, unless it ended on the way (its figures would be void).
void ReportLiving(benchmark::State& state, const Desktop& d, const Cost& c) {
  if (d.ProgramAlive())
    Report(state, c);
  else
    state.SkipWithError("the program ended during the measurement");
}

// The busy machine every cost case is measured on: twice as many busy processes as cores,
// where a wake-up that a quiet machine hides costs a scheduling round. Its counters go to the
// case when it ends.
class Loaded {
 public:
  explicit Loaded(benchmark::State& state) : state_(state) {}
  ~Loaded() {
    state_.counters["busy_loops"] = double(load_.Size());
    state_.counters["load_average"] = vant::bench::LoadAverage();
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;

 private:
  benchmark::State& state_;
  vant::bench::Load load_;
};

// Lets the program settle, then watches it wait on the busy machine.
void ReportWaiting(benchmark::State& state, Desktop& d) {
  std::this_thread::sleep_for(3s);
  Loaded loaded(state);
  std::this_thread::sleep_for(1s);
  ReportLiving(
      state, d,
      Measure(d.Program(), d.X(), std::chrono::seconds(EnvInt("VANT_BENCH_IDLE_SECONDS", 60))));
}

// The sample copied beside the program's settings.
fs::path Sample(const Desktop& d) {
  const fs::path sample = d.Home() / "commercial.wav";
  fs::copy_file(kSample, sample, fs::copy_options::overwrite_existing);
  return sample;
}

// The reference of the X server: it and its window manager with no program on them.
void BM_DesktopAlone(benchmark::State& state) {
  for (auto _ : state) {
    Desktop d;
    if (!Ready(state, d)) return;
    Loaded loaded(state);
    Report(state, Measure(-1, d.X(), 10s));
  }
}

// The reference of the programs: a plain toolkit window with a focused text field, waiting.
void BM_MinimalWindowWaits(benchmark::State& state) {
  for (auto _ : state) {
    Desktop d;
    if (Ready(state, d) && Start(state, d, {VANT_MINIMAL_WINDOW}, 600)) ReportWaiting(state, d);
  }
}

// The converter playing the sample: from 300 ms after the click on play to 300 ms before the end.
void BM_ConverterPlays(benchmark::State& state) {
  for (auto _ : state) {
    Desktop d;
    if (!Ready(state, d)) return;
    const auto window = Start(state, d, {VANT_ORLUNE, Sample(d).string()}, kConverterWidth);
    if (!window) return;
    std::this_thread::sleep_for(2s);
    d.Click(*window, kVolumeX, kVolumeY);
    Loaded loaded(state);
    Cost total;
    for (int play = 0; play < EnvInt("VANT_BENCH_PLAYS", 3); ++play) {
      std::this_thread::sleep_for(500ms);
      d.Click(*window, kPlayX, kPlayY);
      std::this_thread::sleep_for(300ms);
      total.Add(Measure(d.Program(), d.X(), kSampleLength - 600ms));
      std::this_thread::sleep_for(300ms);
    }
    ReportLiving(state, d, total);
  }
}

// The converter waiting with the sample shown.
void BM_ConverterWaits(benchmark::State& state) {
  for (auto _ : state) {
    Desktop d;
    if (!Ready(state, d)) return;
    const auto window = Start(state, d, {VANT_ORLUNE, Sample(d).string()}, kConverterWidth);
    if (!window) return;
    // Into a field, as the user who reads or edits the data: its text cursor blinks, as the
    // minimal window's does.
    std::this_thread::sleep_for(2s);
    d.Click(*window, kFieldX, kFieldY);
    ReportWaiting(state, d);
  }
}

// The disc viewer waiting with a listing of the sample shown, as many times as the argument says
// (links to one file: a listing of 1,000 costs no disc space). What waiting costs must not grow
// with the listing.
void BM_ViewerWaits(benchmark::State& state) {
  for (auto _ : state) {
    Desktop d;
    if (!Ready(state, d)) return;
    const fs::path disc = d.Home() / "disc";
    fs::create_directories(disc);
    fs::copy_file(kSample, disc / "commercial0000.wav");
    for (int64_t i = 1; i < state.range(0); ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "commercial%04lld.wav", static_cast<long long>(i));
      fs::create_hard_link(disc / "commercial0000.wav", disc / name);
    }
    // The folder the viewer lists, where its folder choice stores it.
    setenv("XDG_CONFIG_HOME", d.Home().c_str(), 1);
    vant::SettingsStore(vant::SettingsStore::DefaultFile())
        .SetString(TSysRegVANT::WorkValueName(100), disc.string());
    if (Start(state, d, {VANT_DESSAN}, 600)) ReportWaiting(state, d);
  }
}

// How soon the disc viewer lists the files on its disc, from its start: the sample whole (the
// reference), a damaged copy of it (its first half, the header promising all), one whose header
// sizes are still 0 and one from a pipe's writer (sizes 0xFFFFFFFF), all whole otherwise. The
// argument is how long the files stood on the disc before the viewer started, in seconds: a
// disc brought from elsewhere (31), or files written just before (0), which the viewer cannot
// tell from a copy that paused. Counters: `<file>_ms`, the time from the start to the first
// listing that holds it (its trace line), -1 where none did within 60 s.
void BM_ViewerListsFilesAtStart(benchmark::State& state) {
  for (auto _ : state) {
    Desktop d;
    if (!Ready(state, d)) return;
    const fs::path disc = d.Home() / "disc";
    fs::create_directories(disc);
    std::ifstream in(kSample, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto write = [&](const char* name, size_t size, uint32_t riff_size) {
      std::vector<char> b(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(size, bytes.size())));
      if (riff_size != 1) std::memcpy(b.data() + 4, &riff_size, 4);
      std::ofstream(disc / name, std::ios::binary).write(b.data(), std::streamsize(b.size()));
    };
    const std::vector<std::string> names = {"whole", "damaged", "zero_sizes", "pipe"};
    write("whole.wav", bytes.size(), 1);
    write("damaged.wav", bytes.size() / 2, 1);
    write("zero_sizes.wav", bytes.size(), 0);
    write("pipe.wav", bytes.size(), 0xFFFFFFFFu);
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    setenv("XDG_CONFIG_HOME", d.Home().c_str(), 1);
    vant::SettingsStore(vant::SettingsStore::DefaultFile())
        .SetString(TSysRegVANT::WorkValueName(100), disc.string());
    setenv("VANT_TRACE", "1", 1);
    const fs::path trace = d.Home() / "trace.txt";
    const int64_t start = SteadyMicros();
    const auto window = Start(state, d, {VANT_DESSAN}, 600, trace.string());
    unsetenv("VANT_TRACE");
    if (!window) return;
    std::map<std::string, double> listed;
    while (listed.size() < names.size() && SteadyMicros() - start < 60'000'000) {
      std::this_thread::sleep_for(50ms);
      std::ifstream t(trace);
      std::string line;
      while (std::getline(t, line)) {
        long long us = 0;
        int n = 0;
        if (std::sscanf(line.c_str(), "viewer: lists %d files at %lld us", &n, &us) != 2) continue;
        for (const std::string& name : names) {
          if (line.find(" " + name + ".wav") != std::string::npos && !listed.count(name))
            listed[name] = double(us - start) / 1000;
        }
      }
    }
    for (const std::string& name : names)
      state.counters[name + "_ms"] = listed.count(name) ? listed[name] : -1;
  }
}

// How far the position the window showed ran ahead of (positive) or behind (negative) what the
// sink had played of that play. The window's trace lines are parted into plays where the shown
// position falls back; each play is set against its onset in the recording.
struct Shown {
  double ahead_ms = 0, behind_ms = 0;
  int plays = 0, readings = 0, over_50ms = 0;
};
Shown CompareShown(const fs::path& trace, const vant::testing::RecordingClock& clock,
                   const std::vector<long>& onsets) {
  Shown r;
  std::ifstream in(trace);
  std::string line;
  int play = -1, previous = 0;
  while (std::getline(in, line)) {
    int ms = 0;
    long long us = 0;
    if (std::sscanf(line.c_str(), "player: shows %d ms at %lld us", &ms, &us) != 2) continue;
    if (play < 0 || ms < previous) ++play;
    previous = ms;
    r.plays = play + 1;
    // The frame the sink played then, placed by the tightest of the recording's readings.
    const long frames = clock.Covers(us) ? clock.FrameAt(us) : -1;
    if (ms <= 0 || frames < 0 || play >= int(onsets.size())) continue;
    const double heard_ms =
        1000.0 * double(std::max(0L, frames - onsets[size_t(play)])) / vant::bench::kHeardRate;
    r.ahead_ms = std::max(r.ahead_ms, ms - heard_ms);
    r.behind_ms = std::max(r.behind_ms, heard_ms - ms);
    if (std::abs(ms - heard_ms) > 50) {
      ++r.over_50ms;
      std::fprintf(stderr, "shown: play %d, %d ms shown, %.1f ms heard\n", play, ms, heard_ms);
    }
    ++r.readings;
  }
  return r;
}

// Records the sink's monitor while `play` runs on a machine loaded with twice as many busy
// processes as cores, looking at how the recording grows (`clock`) where `play` asks; answers
// what was heard.
template <typename Play>
vant::bench::Findings Listen(vant::testing::PulseNullSink& sink, const fs::path& raw,
                             vant::testing::RecordingClock* clock, double* load_average,
                             Play play) {
  if (!sink.StartRecording(raw, vant::bench::kHeardRate, 1)) return {};
  {
    vant::bench::Load load;
    play([&] {
      if (clock) clock->Mark();
    });
    if (load_average) *load_average = vant::bench::LoadAverage();
  }
  sink.StopRecording();
  return vant::bench::Analyse(vant::testing::ReadRecording(raw.string()));
}

// The converter playing the sample VANT_BENCH_GAP_PLAYS times (default 20) through SDL into a
// private sound server's null sink while twice as many busy processes as cores run; the sink's
// monitor recorded; play is clicked again once the last play has ended. Reference, in the same run:
// paplay of the same file through the same server under the same load.
void BM_ConverterGapsUnderLoad(benchmark::State& state) {
  using namespace vant::bench;
  const int plays = EnvInt("VANT_BENCH_GAP_PLAYS", 20);
  constexpr auto kBetween = 1000ms;
  for (auto _ : state) {
    vant::testing::PulseNullSink sink;
    if (const std::string why = sink.Start(kHeardRate, 2); !why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    vant::testing::ScopedEnv server("PULSE_SERVER", sink.Server()),
        driver("SDL_AUDIODRIVER", "pulseaudio"), trace_on("VANT_TRACE", "1");
    Desktop d;
    if (!Ready(state, d)) return;
    const fs::path trace = d.Home() / "trace.txt";
    const auto window =
        Start(state, d, {VANT_ORLUNE, Sample(d).string()}, kConverterWidth, trace.string());
    if (!window) return;
    std::this_thread::sleep_for(2s);
    d.Click(*window, kVolumeX, kVolumeY);
    vant::testing::RecordingClock clock(sink, kHeardRate, 2);
    double load_average = 0;
    const fs::path raw = d.Home() / "heard.raw";
    const Findings heard = Listen(sink, raw, &clock, &load_average, [&](const auto& note) {
      std::ifstream tail;
      for (int p = 0; p < plays && d.ProgramAlive(); ++p) {
        d.Click(*window, kPlayX, kPlayY);
        // Until the play has sounded and ended (a parting's silence after it), at most 30 s: a
        // click that comes late on the loaded machine must not run two plays together.
        bool sounded = false;
        long silent = 0;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!(sounded && silent > kPartFrames) && std::chrono::steady_clock::now() < end) {
          note();
          if (!tail.is_open()) tail.open(raw, std::ios::binary);
          tail.clear();
          int16_t v;
          while (tail.read(reinterpret_cast<char*>(&v), sizeof v)) {
            sounded |= v != 0;
            silent = v == 0 ? silent + 1 : 0;
          }
          // Half a sample written so far: read it whole next time.
          if (tail.gcount() == 1) {
            tail.clear();
            tail.seekg(-1, std::ios::cur);
          }
          std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(kBetween);
      }
    });
    if (!d.ProgramAlive()) {
      state.SkipWithError("the program ended during the measurement");
      return;
    }
    std::string why;
    bool paplay_ok = true;
    const Findings reference =
        Listen(sink, d.Home() / "reference.raw", nullptr, nullptr, [&](const auto&) {
          paplay_ok = PlayWithPaplay(kSample.string(), plays, int(kBetween.count()), &why);
        });
    if (!paplay_ok || heard.plays == 0) {
      state.SkipWithError(paplay_ok ? "nothing was heard" : why.c_str());
      return;
    }
    const Shown shown = CompareShown(trace, clock, heard.onsets);
    for (const auto& g : heard.each)
      std::fprintf(stderr, "gap: play %d, %.0f ms in, %.1f ms long\n", g.play, g.at_ms, g.ms);
    state.counters["plays_heard"] = heard.plays;
    state.counters["gaps"] = heard.gaps;
    state.counters["gaps_per_play"] = heard.plays ? double(heard.gaps) / heard.plays : 0;
    state.counters["gap_ms_longest"] = heard.longest_ms;
    state.counters["gap_ms_total"] = heard.total_ms;
    state.counters["paplay_plays_heard"] = reference.plays;
    state.counters["paplay_gaps"] = reference.gaps;
    state.counters["paplay_gap_ms_longest"] = reference.longest_ms;
    state.counters["load_average"] = load_average;
    state.counters["shown_plays"] = shown.plays;
    state.counters["shown_readings"] = shown.readings;
    state.counters["shown_ahead_ms_max"] = shown.ahead_ms;
    state.counters["shown_behind_ms_max"] = shown.behind_ms;
    state.counters["shown_readings_over_50ms"] = shown.over_50ms;
  }
}

// One play heard in a stereo recording: from its first sound to its last, the runs of 2 ms of
// silence inside, and the samples of the right channel (the sample's 1 kHz tone) that do not go
// on from the two before them (sound cut off, or coming from elsewhere in the file).
struct WholePlay {
  double heard_ms = 0;
  int gaps = 0, jumps = 0;
  // Each gap: where, in ms from the first sound; how long.
  std::vector<std::pair<double, double>> gaps_ms;
};
std::vector<WholePlay> PlaysHeard(const std::vector<int16_t>& rec) {
  using vant::bench::kHeardRate;
  const long frames = long(rec.size() / 2);
  const auto right = [&](long i) { return rec[2 * i + 1]; };
  const auto silent = [&](long i) { return rec[2 * i] == 0 && rec[2 * i + 1] == 0; };
  const double step = 2 * std::cos(2 * M_PI * 1000.0 / kHeardRate);
  int16_t peak = 0;
  for (long i = 0; i < frames; ++i) peak = std::max<int16_t>(peak, std::abs(right(i)));
  std::vector<WholePlay> plays;
  for (long i = 0; i < frames;) {
    while (i < frames && silent(i)) ++i;
    if (i >= frames) break;
    const long first = i;
    long last = i, run = 0;
    WholePlay p;
    const auto ms = [](long frames) { return 1000.0 * double(frames) / kHeardRate; };
    for (; i < frames && run <= vant::bench::kPartFrames; ++i) {
      const long was = run;
      run = silent(i) ? run + 1 : 0;
      if (run == vant::bench::kGapFrames) ++p.gaps;
      if (!run) {
        if (was >= vant::bench::kGapFrames) p.gaps_ms.emplace_back(ms(i - was - first), ms(was));
        last = i;
      }
    }
    // The runs counted inside the play, not the parting after it.
    if (run > vant::bench::kPartFrames) --p.gaps;
    for (long k = first + kHeardRate / 500; k + kHeardRate / 500 <= last; ++k) {
      if (std::abs(right(k) - (step * right(k - 1) - right(k - 2))) > peak / 5) ++p.jumps;
    }
    p.heard_ms = 1000.0 * double(last - first + 1) / kHeardRate;
    plays.push_back(p);
  }
  return plays;
}

// Waits until `done` holds of the recording so far, at most `bound`.
template <typename Done>
void UntilRecorded(const fs::path& raw, std::chrono::seconds bound, Done done) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (done(vant::testing::ReadRecording(raw.string()))) return;
    std::this_thread::sleep_for(100ms);
  }
}

// Waits until the recording holds sound and, after it, `quiet_ms` of silence (a recorder that
// asks no latency writes seconds late), at most `bound`.
void UntilQuietAfterSound(const fs::path& raw, int quiet_ms, std::chrono::seconds bound) {
  const long quiet = vant::bench::kHeardRate * quiet_ms / 1000;
  UntilRecorded(raw, bound, [quiet](const std::vector<int16_t>& rec) {
    long last = long(rec.size() / 2) - 1, run = 0;
    while (last >= 0 && rec[2 * last] == 0 && rec[2 * last + 1] == 0) --last, ++run;
    return last >= 0 && run >= quiet;
  });
}

// Waits until the recording holds sound, which was heard by then (a recorder writes late, never
// early), at most `bound`.
void UntilSound(const fs::path& raw, std::chrono::seconds bound) {
  UntilRecorded(raw, bound, [](const std::vector<int16_t>& rec) {
    return std::any_of(rec.begin(), rec.end(), [](int16_t v) { return v != 0; });
  });
}

// Starts recording the sink's monitor in stereo (`latency_ms` as PulseNullSink takes it); false,
// with the case skipped, when the recorder could not start.
bool Record(benchmark::State& state, vant::testing::PulseNullSink& sink, const fs::path& raw,
            int latency_ms) {
  if (sink.StartRecording(raw, vant::bench::kHeardRate, 2, latency_ms)) return true;
  state.SkipWithError("the recorder could not be started");
  return false;
}

// Lets the play just started run to its end and the recording catch up with it.
void UntilPlayed(const fs::path& raw) {
  std::this_thread::sleep_for(kSampleLength);
  UntilQuietAfterSound(raw, 500, 30s);
}

// Whether the program still runs; else the case is skipped (its figures would be void).
bool StillAlive(benchmark::State& state, const Desktop& d) {
  if (d.ProgramAlive()) return true;
  state.SkipWithError("the program ended during the measurement");
  return false;
}

void ReportPlays(benchmark::State& state, const std::string& prefix,
                 const std::vector<WholePlay>& plays) {
  double shortest = plays.empty() ? 0 : 1e9, longest = 0, sound_total = 0;
  int gaps = 0, jumps = 0;
  for (const WholePlay& p : plays) {
    shortest = std::min(shortest, p.heard_ms);
    longest = std::max(longest, p.heard_ms);
    double sound = p.heard_ms;
    for (const auto& gap : p.gaps_ms) sound -= gap.second;
    sound_total += sound;
    gaps += p.gaps;
    jumps += p.jumps;
    std::fprintf(stderr, "%splay: %.1f ms heard (%.1f of sound), %d gaps, %d jumps\n",
                 prefix.c_str(), p.heard_ms, sound, p.gaps, p.jumps);
    for (const auto& [at, length] : p.gaps_ms) {
      std::fprintf(stderr, "  a gap of %.1f ms at %.1f ms\n", length, at);
    }
  }
  state.counters[prefix + "plays_heard"] = double(plays.size());
  state.counters[prefix + "heard_ms_min"] = shortest;
  state.counters[prefix + "heard_ms_max"] = longest;
  state.counters[prefix + "sound_ms_total"] = sound_total;
  state.counters[prefix + "gaps"] = gaps;
  state.counters[prefix + "jumps"] = jumps;
}

// The converter on a desktop whose sound server (PulseAudio for argument 0, PipeWire for 1) is
// private, its null sink loaded as desktops load it: started with the stereo sample, after a
// click on its volume bar. Where `late` is given, the server answers nothing (it is stopped)
// from before the converter starts until that long after its window came, as one that is slow
// to come up. Where `file` is given, the converter opens it instead of the sample. Its window, or
// nothing when the case was skipped.
std::optional<std::string> ConverterOnServer(benchmark::State& state,
                                             vant::testing::PulseNullSink& sink,
                                             std::unique_ptr<vant::testing::ScopedEnv>& pulse,
                                             Desktop& d, std::chrono::milliseconds late = {},
                                             const fs::path& file = {}) {
  const auto server = state.range(0) ? vant::testing::SoundServer::kPipeWire
                                     : vant::testing::SoundServer::kPulseAudio;
  if (const std::string why = sink.Start(vant::bench::kHeardRate, 2, "", server); !why.empty()) {
    state.SkipWithError(why.c_str());
    return std::nullopt;
  }
  pulse = std::make_unique<vant::testing::ScopedEnv>("PULSE_SERVER", sink.Server());
  if (!Ready(state, d)) return std::nullopt;
  if (late.count() > 0) sink.Signal(SIGSTOP);
  auto window =
      Start(state, d, {VANT_ORLUNE, (file.empty() ? Sample(d) : file).string()}, kConverterWidth);
  if (late.count() > 0) {
    if (window) std::this_thread::sleep_for(late);
    sink.Signal(SIGCONT);
  }
  if (!window) return std::nullopt;
  std::this_thread::sleep_for(2s);
  d.Click(*window, kVolumeX, kVolumeY);
  return window;
}

// One play of the stereo sample by the converter on a desktop's server (see ConverterOnServer,
// which `late` is given to), recorded asking no latency; `during`, when given, runs once play
// was clicked. Reports the play once it was heard to its end.
void ConverterPlaysOnce(
    benchmark::State& state, std::chrono::milliseconds late,
    const std::function<void(Desktop&, const std::string& window, const fs::path& raw)>& during) {
  using namespace vant::bench;
  for (auto _ : state) {
    vant::testing::PulseNullSink sink;
    std::unique_ptr<vant::testing::ScopedEnv> pulse;
    Desktop d(true);
    const auto window = ConverterOnServer(state, sink, pulse, d, late);
    if (!window) return;
    const fs::path raw = d.Home() / "heard.raw";
    if (!Record(state, sink, raw, 0)) return;
    const vant::testing::StallWatch watch;
    d.Click(*window, kPlayX, kPlayY);
    if (during) during(d, *window, raw);
    UntilPlayed(raw);
    sink.StopRecording();
    if (!StillAlive(state, d)) return;
    ReportPlays(state, "", PlaysHeard(vant::testing::ReadRecording(raw.string())));
    state.counters["longest_stall_ms"] = watch.WorstMs();
  }
}

// The converter heard whole: on an idle desktop whose sound server is PulseAudio (argument 0) or
// PipeWire (1), with its null sink loaded as desktops load it and recorded (stereo) by a recorder
// that asks no latency of its own, the converter plays the stereo sample VANT_BENCH_PLAYS times
// (default 3) after a click on its volume bar, one click on play each, with no sound driver
// named. Reference, in the same run: paplay of the same file as often through the same server.
void BM_ConverterHeardWhole(benchmark::State& state) {
  using namespace vant::bench;
  const int plays = EnvInt("VANT_BENCH_PLAYS", 3);
  for (auto _ : state) {
    vant::testing::PulseNullSink sink;
    std::unique_ptr<vant::testing::ScopedEnv> pulse;
    Desktop d(true);
    const auto window = ConverterOnServer(state, sink, pulse, d);
    if (!window) return;
    const fs::path raw = d.Home() / "heard.raw", reference = d.Home() / "reference.raw";
    if (!Record(state, sink, raw, 0)) return;
    const vant::testing::StallWatch watch;
    for (int p = 0; p < plays && d.ProgramAlive(); ++p) {
      d.Click(*window, kPlayX, kPlayY);
      UntilPlayed(raw);
    }
    sink.StopRecording();
    if (!StillAlive(state, d) || !Record(state, sink, reference, 0)) return;
    std::string why;
    for (int p = 0; p < plays; ++p) {
      if (!PlayWithPaplay(kSample.string(), 1, 0, &why)) {
        state.SkipWithError(why.c_str());
        return;
      }
      UntilQuietAfterSound(reference, 500, 30s);
    }
    sink.StopRecording();
    ReportPlays(state, "", PlaysHeard(vant::testing::ReadRecording(raw.string())));
    ReportPlays(state, "paplay_", PlaysHeard(vant::testing::ReadRecording(reference.string())));
    state.counters["longest_stall_ms"] = watch.WorstMs();
  }
}

// The converter playing the stereo sample on an idle desktop's sound server (PulseAudio,
// argument 0, or PipeWire, 1; null sink loaded as desktops load it, recorded in stereo asking no
// latency), while its volume is changed as a person does, once its sound is heard (a sink that
// idled with a long buffer plays that out first): three clicks on the volume bar, then a drag of
// its handle in 3-pixel steps every 40 ms. A change repeats or skips nothing when the play is
// heard for the file's length with no jump in its tone.
void BM_ConverterVolumeChanges(benchmark::State& state) {
  using namespace vant::bench;
  ConverterPlaysOnce(state, {}, [](Desktop& d, const std::string& window, const fs::path& raw) {
    UntilSound(raw, 10s);
    std::this_thread::sleep_for(500ms);
    for (const int x : {kVolumeX - 20, kVolumeX + 25, kVolumeX}) {
      d.Click(window, x, kVolumeY);
      std::this_thread::sleep_for(700ms);
    }
    d.Drag(window, kVolumeX, kVolumeY, 3, 0, 20, 40ms);
  });
}

// The converter playing the stereo sample as in BM_ConverterVolumeChanges, paused and played on
// as a person does, from half a second after its sound is heard: held 30, 60, 120 and 200 ms,
// each 700 ms after the last play. Each pause is one gap (or parts the play, where the silence
// heard is long), and the sound heard (the plays less their gaps) is the file's length where
// every play goes on from the first frame not heard.
void BM_ConverterPausesAndResumes(benchmark::State& state) {
  using namespace vant::bench;
  ConverterPlaysOnce(state, {}, [](Desktop& d, const std::string& window, const fs::path& raw) {
    UntilSound(raw, 10s);
    std::this_thread::sleep_for(500ms);
    for (const int held_ms : {30, 60, 120, 200}) {
      d.Click(window, kPauseX, kPauseY);
      std::this_thread::sleep_for(std::chrono::milliseconds(held_ms));
      d.Click(window, kPlayX, kPlayY);
      std::this_thread::sleep_for(700ms);
    }
  });
}

// The converter started while its sound server answers nothing, which answers 3 s after the
// window came (argument: PulseAudio, 0, or PipeWire's pulse server, 1): a click on play then
// plays the stereo sample whole, heard from its first frame to its last.
void BM_ConverterServerLate(benchmark::State& state) { ConverterPlaysOnce(state, 3s, {}); }

// The converter's sound server killed 2.5 s into a play of the stereo sample and started again
// on the same socket; the error box is answered, and play is clicked again. What was heard
// before the kill and after the new play add up to the file, when the new play goes on from
// what was heard and stops at the end. Argument: PulseAudio (0) or PipeWire's pulse server (1).
void BM_ConverterServerComesBack(benchmark::State& state) {
  using namespace vant::bench;
  for (auto _ : state) {
    vant::testing::PulseNullSink sink;
    std::unique_ptr<vant::testing::ScopedEnv> pulse;
    Desktop d(true);
    const auto window = ConverterOnServer(state, sink, pulse, d);
    if (!window) return;
    // Recorded with the tests' 20 ms: a recorder that asks no latency loses what it holds when
    // the server is killed.
    const fs::path before = d.Home() / "before.raw", after = d.Home() / "after.raw";
    if (!Record(state, sink, before, vant::testing::PulseNullSink::kFragmentMs)) return;
    const vant::testing::StallWatch watch;
    d.Click(*window, kPlayX, kPlayY);
    std::this_thread::sleep_for(2500ms);
    sink.Signal(SIGKILL);
    sink.StopRecording();
    if (const std::string why = sink.Restart(); !why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    std::this_thread::sleep_for(1s);
    d.Key("Return");  // OK on the box that tells of the lost device
    std::this_thread::sleep_for(500ms);
    if (!Record(state, sink, after, vant::testing::PulseNullSink::kFragmentMs)) return;
    d.Click(*window, kPlayX, kPlayY);
    UntilPlayed(after);
    sink.StopRecording();
    if (!StillAlive(state, d)) return;
    const std::vector<WholePlay> first = PlaysHeard(vant::testing::ReadRecording(before.string()));
    const std::vector<WholePlay> second = PlaysHeard(vant::testing::ReadRecording(after.string()));
    ReportPlays(state, "before_", first);
    ReportPlays(state, "after_", second);
    double total = 0;
    for (const auto* plays : {&first, &second})
      for (const WholePlay& p : *plays) total += p.heard_ms;
    state.counters["heard_ms_total"] = total;
    state.counters["longest_stall_ms"] = watch.WorstMs();
  }
}

// Moments placed on a recording's own clock. The frames a recorder has written by a moment had
// all played by then (it writes what the sink played, late, never early), so each look at the
// recording's length bounds when its first frame played, and the tightest of them places every
// moment of the case. A look is taken as each write lands (inotify wakes the watcher) and at
// least every 20 ms; the length is read before the time, so a write landing between the two
// cannot make a bound too early.
class RecordingTimeline {
 public:
  explicit RecordingTimeline(fs::path raw) : raw_(std::move(raw)) {
    watcher_ = std::thread([this] { Watch(); });
  }
  ~RecordingTimeline() {
    stop_ = true;
    watcher_.join();
  }

  RecordingTimeline(const RecordingTimeline&) = delete;
  RecordingTimeline& operator=(const RecordingTimeline&) = delete;

  // The frame of the recording that played at `us` (a SteadyMicros reading).
  long FrameAt(int64_t us) const {
    std::lock_guard lock(mutex_);
    return long((us - origin_us_) * vant::bench::kHeardRate / 1000000);
  }
  // The frames the recording held at `us`: a sink may still change only those after them.
  long HeldAt(int64_t us) const {
    std::lock_guard lock(mutex_);
    long held = 0;
    for (const auto& [at, frames] : grown_) {
      if (at > us) break;
      held = frames;
    }
    return held;
  }
  // The moment the recording was first seen holding `frame`: it was made by then.
  std::optional<int64_t> SeenAt(long frame) const {
    std::lock_guard lock(mutex_);
    for (const auto& [us, frames] : grown_)
      if (frames > frame) return us;
    return std::nullopt;
  }
  // The time from `moment` to the frame `heard` of the recording, in ms. A frame plays at its
  // place on the clock, or where the clock puts that before the moment, when it was made: a
  // sink that can still change what it has not handed the recorder puts a new sound at the
  // first such frame, which the clock places up to a hand-over back (PulseAudio hands a
  // recorder that asks no latency seconds at a time, and at once after such a change). There
  // the time is the first look that saw it written, the latest it can have been made.
  // `how`, when given, tells which, for the listing.
  double MsTo(long heard, int64_t moment, const char** how = nullptr) const {
    const long at = FrameAt(moment);
    if (how) *how = heard >= at ? "placed by the clock" : "seen written";
    if (heard >= at) return 1000.0 * double(heard - at) / vant::bench::kHeardRate;
    const auto seen = SeenAt(heard);
    return seen ? double(*seen - moment) / 1000 : 0;
  }
  // For the listing: the looks taken, and the frames the recording grew by at a write, the
  // middle of them (a recorder that asks no latency of PulseAudio gets seconds at once; the
  // graph of PipeWire writes a period at a time).
  std::string Describe() const {
    std::lock_guard lock(mutex_);
    std::vector<long> writes = writes_;
    std::sort(writes.begin(), writes.end());
    char text[96];
    std::snprintf(text, sizeof text, "%d looks, %zu writes of %ld frames (middle)", looks_,
                  writes.size(), writes.empty() ? 0L : writes[writes.size() / 2]);
    return text;
  }

 private:
  void Watch() {
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd >= 0) inotify_add_watch(fd, raw_.c_str(), IN_MODIFY);
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (fd < 0) {
        std::this_thread::sleep_for(20ms);
      } else if (poll(&p, 1, 20) == 1) {
        char events[4096];
        while (read(fd, events, sizeof events) > 0) {
        }
      }
      Look();
    }
    if (fd >= 0) close(fd);
  }
  void Look() {
    std::error_code ec;
    const auto bytes = fs::file_size(raw_, ec);
    const int64_t now = SteadyMicros();
    if (ec) return;
    const long frames = long(bytes / 4);  // stereo, 16-bit
    std::lock_guard lock(mutex_);
    origin_us_ = std::min(origin_us_, now - int64_t(frames) * 1000000 / vant::bench::kHeardRate);
    ++looks_;
    if (frames > frames_) {
      writes_.push_back(frames - frames_);
      grown_.emplace_back(now, frames);
    }
    frames_ = frames;
  }

  const fs::path raw_;
  mutable std::mutex mutex_;
  int64_t origin_us_ = INT64_MAX;  // when the recording's first frame played, at the latest
  int looks_ = 0;
  long frames_ = 0;
  std::vector<long> writes_;
  std::vector<std::pair<int64_t, long>> grown_;  // each look that found it longer: when, frames
  std::atomic<bool> stop_ = false;
  std::thread watcher_;
};

// The first sounding frame of a stereo recording from `from` on; nothing when none comes.
std::optional<long> FirstSoundFrom(const std::vector<int16_t>& rec, long from) {
  const long frames = long(rec.size() / 2);
  for (long i = std::max(0L, from); i < frames; ++i) {
    if (rec[2 * i] != 0 || rec[2 * i + 1] != 0) return i;
  }
  return std::nullopt;
}

// The smallest, largest and mean of `ms` as counters named `prefix` + "_min" and so on; each
// listed on standard error.
void ReportSpread(benchmark::State& state, const std::string& prefix,
                  const std::vector<double>& ms) {
  double low = ms.empty() ? 0 : 1e9, high = ms.empty() ? 0 : -1e9, sum = 0;
  for (const double v : ms) {
    low = std::min(low, v);
    high = std::max(high, v);
    sum += v;
    std::fprintf(stderr, "%s: %.1f ms\n", prefix.c_str(), v);
  }
  state.counters[prefix + "_min"] = low;
  state.counters[prefix + "_max"] = high;
  state.counters[prefix + "_mean"] = ms.empty() ? 0 : sum / double(ms.size());
}

// How soon a play is heard on a sink that idled: on a desktop's sound server (PulseAudio,
// argument 0, whose idle null sink then runs with its longest buffer; PipeWire's pulse server,
// 1), its null sink loaded as desktops load it and recorded in stereo asking no latency, 6 s of
// silence, then one click on play with the stereo sample open; the time from the click to the
// first frame of its sound in the recording. Reference, in the same run and on the same
// recording: paplay of the same file after another 6 s of silence, from its start to its first
// frame. Three rounds, the two taking turns.
void BM_ConverterStartsAfterSilence(benchmark::State& state) {
  using namespace vant::bench;
  constexpr int kRounds = 3;
  constexpr auto kSilence = 6s;
  for (auto _ : state) {
    vant::testing::PulseNullSink sink;
    std::unique_ptr<vant::testing::ScopedEnv> pulse;
    Desktop d(true);
    const auto window = ConverterOnServer(state, sink, pulse, d);
    if (!window) return;
    const fs::path raw = d.Home() / "heard.raw";
    if (!Record(state, sink, raw, vant::testing::PulseNullSink::kDesktopRecorderMs)) return;
    std::vector<int64_t> clicks, launches;
    double click_within_ms = 0;
    std::string why;
    std::vector<double> starts, paplay_starts, behind;
    {
      RecordingTimeline timeline(raw);
      d.MoveTo(*window, kPlayX, kPlayY);
      for (int round = 0; round < kRounds && d.ProgramAlive() && why.empty(); ++round) {
        std::this_thread::sleep_for(kSilence);
        double within_ms = 0;
        const auto released = d.TimedClick(true, &within_ms);
        if (!released) {
          why = "the click was not seen";
          break;
        }
        clicks.push_back(*released);
        click_within_ms = std::max(click_within_ms, within_ms);
        UntilPlayed(raw);
        std::this_thread::sleep_for(kSilence);
        launches.push_back(SteadyMicros());
        if (PlayWithPaplay(kSample.string(), 1, 0, &why)) UntilQuietAfterSound(raw, 500, 30s);
      }
      sink.StopRecording();
      std::fprintf(stderr, "recording: %s\n", timeline.Describe().c_str());
      // Each play's first frame, looked for from the first frame the recording did not yet
      // hold at the moment (the sink could still change only those).
      const std::vector<int16_t> rec = vant::testing::ReadRecording(raw.string());
      const std::vector<int16_t> sample = vant::bench::WavSamples(kSample);
      std::vector<long> began, paplay_began;
      const auto heard = [&](const std::vector<int64_t>& moments, std::vector<double>& ms,
                             std::vector<long>& at) {
        for (const int64_t us : moments) {
          const auto first = FirstSoundFrom(rec, timeline.HeldAt(us));
          if (!first) continue;
          const char* how = "";
          ms.push_back(timeline.MsTo(*first, us, &how));
          at.push_back(vant::bench::PlayBegan(rec, *first, sample));
          std::fprintf(stderr, "first frame %.1f ms after the moment (%s), %.1f ms of it unheard\n",
                       ms.back(), how, 1000.0 * double(*first - at.back()) / kHeardRate);
        }
      };
      heard(clicks, starts, began);
      heard(launches, paplay_starts, paplay_began);
      // On the sink's own clock, which the recording's frames are: how much later after its
      // click the play began than paplay's after its launch, round by round.
      if (began.size() == clicks.size() && paplay_began.size() == launches.size()) {
        for (size_t i = 0; i < clicks.size(); ++i) {
          behind.push_back(1000.0 * double(began[i] - paplay_began[i]) / kHeardRate -
                           double(clicks[i] - launches[i]) / 1000);
        }
      }
    }
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    if (!StillAlive(state, d)) return;
    ReportSpread(state, "start_ms", starts);
    ReportSpread(state, "paplay_start_ms", paplay_starts);
    state.counters["plays_heard"] = double(starts.size());
    state.counters["paplay_plays_heard"] = double(paplay_starts.size());
    state.counters["start_behind_paplay_ms_max"] =
        state.counters["start_ms_max"] - state.counters["paplay_start_ms_mean"];
    ReportSpread(state, "began_behind_paplay_ms", behind);
    state.counters["click_ms_max"] = click_within_ms;
  }
}

// A stereo file of the sample's length whose every frame tells its number at any volume: the
// left channel climbs 16 a frame from -32,768 and falls back every kTooth frames, the right
// counts the teeth in steps of kToothStep from kFirstTooth (never 0, so no frame is silent).
// The volume the frames were heard at is read from the lowest left sample, -32,768 at full.
constexpr long kTooth = 4096;
constexpr int kToothStep = 400, kFirstTooth = -19900;
constexpr long kCountingFrames = vant::bench::kHeardRate * kSampleLength.count() / 1000;
void WriteCountingFile(const fs::path& file) {
  wavetest::Bytes data;
  for (long n = 0; n < kCountingFrames; ++n) {
    wavetest::Put16(data, uint16_t(int16_t(n % kTooth * 16 - 32768)));
    wavetest::Put16(data, uint16_t(int16_t(n / kTooth * kToothStep + kFirstTooth)));
  }
  wavetest::WriteFile(file, wavetest::Riff({wavetest::Chunk("fmt ", wavetest::Fmt(1, 2, 48000, 16)),
                                            wavetest::Chunk("data", data)}));
}

// The frame of the counting file each frame of a recording holds; -1 where it tells none
// (silence, or a frame the volume ramps through). Frames are told only in runs of a millisecond
// or more that count on one by one, so a ramped frame that happens to read as some frame is
// not taken for one.
// The gain the file was played at is read from the bottoms of its teeth: the median of the
// lowest left sample of each stretch of a tooth's length that holds sound. Not the lowest of
// all: on PulseAudio a seek's new sound is mixed with the last few milliseconds of the old, whose
// sum reaches lower, and a gain read from it told no frame of the whole recording (every seek
// of such a run was reported unheard).
std::vector<long> CountedFrames(const std::vector<int16_t>& rec) {
  const long frames = long(rec.size() / 2);
  std::vector<int> bottoms;
  for (long from = 0; from + kTooth <= frames; from += kTooth) {
    int lowest = 0;
    for (long i = from; i < from + kTooth; ++i) lowest = std::min<int>(lowest, rec[2 * i]);
    if (lowest < -32768 / 20) bottoms.push_back(lowest);
  }
  std::vector<long> read(size_t(frames), -1);
  if (bottoms.empty()) return read;
  std::nth_element(bottoms.begin(), bottoms.begin() + bottoms.size() / 2, bottoms.end());
  const double gain = -bottoms[bottoms.size() / 2] / 32768.0;
  for (long i = 0; i < frames; ++i) {
    const double place = (rec[2 * i] / gain + 32768) / 16;
    const double tooth = (rec[2 * i + 1] / gain - kFirstTooth) / kToothStep;
    const long p = std::lround(place), t = std::lround(tooth);
    if (std::abs(place - double(p)) < 0.25 && std::abs(tooth - double(t)) < 0.05 && p >= 0 &&
        p < kTooth && t >= 0 && t * kTooth + p < kCountingFrames)
      read[size_t(i)] = t * kTooth + p;
  }
  constexpr long kRun = vant::bench::kHeardRate / 1000;
  std::vector<long> told(size_t(frames), -1);
  for (long i = 0; i < frames;) {
    long end = i + 1;
    while (read[size_t(i)] >= 0 && end < frames && read[size_t(end)] == read[size_t(end - 1)] + 1)
      ++end;
    if (read[size_t(i)] >= 0 && end - i >= kRun)
      std::copy(read.begin() + i, read.begin() + end, told.begin() + i);
    i = end;
  }
  return told;
}

// One click on the position bar as heard: the first frame, from `from` (the first the sink
// could still change when the click came) until `until`, of sound that does not go on from what
// played before it (a jump of more than a millisecond); and the place in the file that sound
// began at. Frames ramping up to it from a silence at most 5 ms before belong to it.
struct SeekHeard {
  long first = 0;  // frame of the recording
  long place = 0;  // frame of the file
};
std::optional<SeekHeard> HeardSeek(const std::vector<int16_t>& rec, const std::vector<long>& told,
                                   long from, long until) {
  const long frames = long(told.size());
  from = std::clamp(from, 0L, frames);
  long before = from - 1;  // the last frame told before
  while (before >= 0 && told[size_t(before)] < 0) --before;
  for (long i = from; i < std::min(until, frames); ++i) {
    if (told[size_t(i)] < 0) continue;
    if (before >= 0 &&
        std::abs(told[size_t(i)] - told[size_t(before)] - 1) <= vant::bench::kHeardRate / 1000) {
      before = i;
      continue;
    }
    long first = i;
    const auto sounding = [&](long k) { return rec[2 * k] != 0 || rec[2 * k + 1] != 0; };
    while (first > from && i - first < vant::bench::kHeardRate / 200 && sounding(first - 1) &&
           told[size_t(first - 1)] < 0)
      --first;
    // Ramped frames go back to a silence, or to the old sound.
    if (first > from && sounding(first - 1) && told[size_t(first - 1)] < 0) first = i;
    return SeekHeard{first, told[size_t(i)] - (i - first)};
  }
  return std::nullopt;
}

// The position bar of the converter's main window (233 x 21 at 661, 97 on its base picture,
// which lies at 3, 3): a click at x from its left names the place x / (233 - 23 / 2) of the file
// (the handle, 23 wide, centred on the place). Clicks go below the handle's row (103 to 110 on
// the picture), which would start a drag.
constexpr int kPositionBarX = 3 + 661, kPositionBarY = 3 + 97 + 16;
constexpr double kPositionRange = 233 - 23 / 2;

// Seeks heard: on a desktop's sound server (PulseAudio, argument 0; PipeWire's pulse server, 1),
// its null sink loaded as desktops load it and recorded in stereo asking no latency, the
// converter plays a file whose frames tell their number (WriteCountingFile) after a click on
// its volume bar; from half a second after its sound is heard, four clicks on the position bar,
// 2 s apart, at 70, 20, 55 and 35 % of the file (forward, back, forward, back). For each, the
// time from the click to the first frame of the sound from the clicked place in the recording,
// and how far from that place it began. No other player seeks, so there is no reference.
void BM_ConverterSeeksHeard(benchmark::State& state) {
  using namespace vant::bench;
  constexpr int kPlaces[] = {155, 44, 122, 78};  // x on the bar
  for (auto _ : state) {
    vant::testing::PulseNullSink sink;
    std::unique_ptr<vant::testing::ScopedEnv> pulse;
    Desktop d(true);
    if (!d.Home().empty()) WriteCountingFile(d.Home() / "counting.wav");
    const auto window = ConverterOnServer(state, sink, pulse, d, {}, d.Home() / "counting.wav");
    if (!window) return;
    const fs::path raw = d.Home() / "heard.raw";
    if (!Record(state, sink, raw, vant::testing::PulseNullSink::kDesktopRecorderMs)) return;
    double click_within_ms = 0;
    std::vector<double> heard_ms, off_ms;
    {
      RecordingTimeline timeline(raw);
      d.Click(*window, kPlayX, kPlayY);
      UntilSound(raw, 10s);
      std::this_thread::sleep_for(500ms);
      std::vector<int64_t> clicks;
      for (const int x : kPlaces) {
        d.MoveTo(*window, kPositionBarX + x, kPositionBarY);
        double within_ms = 0;
        const auto pressed = d.TimedClick(false, &within_ms);
        if (!pressed) break;
        clicks.push_back(*pressed);
        click_within_ms = std::max(click_within_ms, within_ms);
        std::this_thread::sleep_for(2s);
      }
      std::this_thread::sleep_for(kSampleLength);
      UntilQuietAfterSound(raw, 500, 30s);
      sink.StopRecording();
      std::fprintf(stderr, "recording: %s\n", timeline.Describe().c_str());
      const std::vector<int16_t> rec = vant::testing::ReadRecording(raw.string());
      const std::vector<long> told = CountedFrames(rec);
      for (size_t k = 0; k < clicks.size(); ++k) {
        const long until =
            k + 1 < clicks.size() ? timeline.HeldAt(clicks[k + 1]) : long(told.size());
        const double place_ms = double(kSampleLength.count()) * kPlaces[k] / kPositionRange;
        const auto seek = HeardSeek(rec, told, timeline.HeldAt(clicks[k]), until);
        if (!seek) {
          std::fprintf(stderr, "seek to %.1f ms: not heard\n", place_ms);
          continue;
        }
        const char* how = "";
        heard_ms.push_back(timeline.MsTo(seek->first, clicks[k], &how));
        off_ms.push_back(1000.0 * double(seek->place) / kHeardRate - place_ms);
        std::fprintf(stderr,
                     "seek to %.1f ms: heard %.1f ms after the click (%s), from %+.1f ms of it\n",
                     place_ms, heard_ms.back(), how, off_ms.back());
      }
    }
    if (!StillAlive(state, d)) return;
    double heard_max = 0, heard_sum = 0, off_max = 0;
    for (const double ms : heard_ms) {
      heard_max = std::max(heard_max, ms);
      heard_sum += ms;
    }
    for (const double ms : off_ms) off_max = std::max(off_max, std::abs(ms));
    const int heard = int(heard_ms.size());
    state.counters["seeks"] = double(std::size(kPlaces));
    state.counters["seeks_heard"] = heard;
    state.counters["seek_heard_ms_max"] = heard_max;
    state.counters["seek_heard_ms_mean"] = heard ? heard_sum / heard : 0;
    state.counters["seek_place_off_ms_max"] = off_max;
    state.counters["click_ms_max"] = click_within_ms;
  }
}

BENCHMARK(BM_DesktopAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MinimalWindowWaits)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ConverterPlays)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ConverterWaits)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ViewerWaits)->Arg(2)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ViewerListsFilesAtStart)
    ->ArgName("on_disc_s")
    ->Arg(31)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ConverterGapsUnderLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ConverterHeardWhole)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ConverterVolumeChanges)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ConverterPausesAndResumes)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ConverterServerLate)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ConverterServerComesBack)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_ConverterStartsAfterSilence)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ConverterSeeksHeard)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
