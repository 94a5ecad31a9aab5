#pragma once
// A private sound server with one null sink, for tests that play real sound and record what the
// server mixed from the sink's monitor. Nothing of the desktop's own server is touched: the
// daemons live in a temporary folder and listen on sockets there. Either server desktops run:
// PulseAudio, or PipeWire with its pulse server and session manager. The sink is loaded as a
// desktop loads it (rewinds allowed, its latency left to the server) unless asked otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace vant::testing {

enum class SoundServer { kPulseAudio, kPipeWire };

inline const char* ServerName(SoundServer server) {
  return server == SoundServer::kPipeWire ? "PipeWire" : "PulseAudio";
}
// How a test's parameter shows the server.
inline void PrintTo(SoundServer server, std::ostream* out) { *out << ServerName(server); }
// The name of a case whose parameter is the server.
inline std::string ServerCaseName(const ::testing::TestParamInfo<SoundServer>& info) {
  return ServerName(info.param);
}

class PulseNullSink {
 public:
  // The recorder takes the sink's sound in fragments of this many milliseconds, so a moment
  // placed by the recording is known to within one fragment.
  static constexpr int kFragmentMs = 20;
  // What a recorder of a desktop's sink asks where no moment is placed by the recording: no
  // latency, so that the sink keeps what the playing stream lets it.
  static constexpr int kDesktopRecorderMs = 0;
  // The most a PulseAudio sink mixes in one piece (its memory pool's block, less its header).
  static constexpr int kMemoryBlockBytes = 65472;

  PulseNullSink() = default;
  PulseNullSink(const PulseNullSink&) = delete;
  PulseNullSink& operator=(const PulseNullSink&) = delete;
  ~PulseNullSink() {
    StopRecording();
    if (fifo_ >= 0) close(fifo_);
    SignalSessionManager(SIGCONT);  // a stopped process ends only once continued
    if (graph_ > 0) kill(graph_, SIGCONT);
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      WaitGone(daemon_, 5000);
      waitpid(daemon_, nullptr, WNOHANG);
    }
    for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) {
      kill(*it, SIGTERM);
      if (!WaitGone(*it, 5000)) kill(*it, SIGKILL);
      waitpid(*it, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Starts the server, with `daemon_conf` lines in PulseAudio's configuration; with `norewinds`
  // its sink cannot call back what it took. Returns why it could not (empty on success).
  std::string Start(int rate, int channels, const std::string& daemon_conf = "",
                    SoundServer server = SoundServer::kPulseAudio, bool norewinds = false) {
    char pattern[] = "/tmp/vant-pulse-XXXXXX";
    if (!mkdtemp(pattern)) return "no temporary folder";
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::create_directories(dir_ / "state");
    std::filesystem::create_directories(dir_ / ".config" / "pulse");
    rate_ = rate;
    channels_ = channels;
    if (server == SoundServer::kPipeWire) return StartPipeWire(rate, channels);
    std::ofstream(dir_ / ".config" / "pulse" / "daemon.conf") << daemon_conf << "\n";
    {
      std::ofstream script(dir_ / "script.pa");
      script << "load-module module-null-sink sink_name=vanttest" << (norewinds ? " norewinds=1" : "")
             << " rate=" << rate << " channels=" << channels << "\n"
             << "load-module module-native-protocol-unix socket=" << (dir_ / "native").string()
             << " auth-anonymous=1\n"
             << "set-default-sink vanttest\n";
    }
    return StartPulseAudio();
  }

  // After Signal(SIGKILL): the server started again on the same socket, as a desktop's comes
  // back; its sink is loaded as before. Returns why it could not (empty on success).
  std::string Restart() {
    if (daemon_ > 0) return "the server still runs";
    // What the killed server left behind: its socket and its process id.
    std::error_code ec;
    std::filesystem::remove(dir_ / "native", ec);
    std::filesystem::remove(dir_ / "run" / "pulse" / "pid", ec);
    if (pipewire_) {
      daemon_ = Spawn({"pipewire-pulse"}, Env());
      if (daemon_ <= 0) return "pipewire-pulse could not be started";
      return WaitForDefaultSink() ? "" : "pipewire's pulse server has no default sink";
    }
    return StartPulseAudio();
  }

  // Sends `sig` to the server the clients talk to (SIGSTOP and SIGCONT stall it); SIGKILL also
  // waits until it is gone and forgets it. Where PipeWire serves, that is its pulse server: the
  // graph, its sink and the session manager go on, as when a desktop's pulse server fails.
  void Signal(int sig) {
    if (daemon_ <= 0) return;
    kill(daemon_, sig);
    if (sig != SIGKILL) return;
    WaitGone(daemon_, 5000);
    waitpid(daemon_, nullptr, WNOHANG);  // our child where PipeWire serves
    daemon_ = -1;
  }

  // Sends `sig` to PipeWire's session manager, which links each new stream into the graph
  // (SIGSTOP and SIGCONT: as busy as a loaded machine makes it, for as long as it is stopped).
  void SignalSessionManager(int sig) {
    if (manager_ > 0) kill(manager_, sig);
  }

  // Stops the sink mixing (`stop`) or lets it go on, while the server the clients talk to goes
  // on answering them: PulseAudio's sink suspended; where PipeWire serves, its graph stopped.
  void StopMixing(bool stop) {
    if (!pipewire_) {
      Ask({"pactl", "suspend-sink", "vanttest", stop ? "1" : "0"});
    } else if (graph_ > 0) {
      kill(graph_, stop ? SIGSTOP : SIGCONT);
    }
  }

  // For the clients of this process (SDL's pulse driver reads it when it starts).
  const std::string& Server() const { return server_; }
  // Starts another client playing silence on the sink asking `latency_ms`, as a call or a game
  // does beside: the sink then mixes that often. False where it could not be started.
  bool PlayBeside(int latency_ms) {
    return StartClient(
               {"pacat", "--raw", "--latency-msec=" + std::to_string(latency_ms), "/dev/zero"}) > 0;
  }
  // Starts the server's own client `args` (paplay, pacat: it is told the server), without
  // waiting; its process, or -1. It ends by itself, by a signal (Signal's of a client), or with
  // the sink.
  pid_t StartClient(std::vector<std::string> args) {
    args.insert(args.begin() + 1, "--server=" + server_);
    const pid_t pid = Spawn(args, Env());
    if (pid > 0) helpers_.push_back(pid);
    return pid;
  }
  // What the server logged so far (a PulseAudio server's).
  std::string Log() const {
    std::ifstream in(dir_ / "log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Returns once the recorder writes (the monitor of a null sink gives silence while nothing
  // plays), so what is played after it is recorded from its first sample. The recorder asks
  // `latency_ms` of the server, which holds the sink's latency down to it and lets a moment be
  // placed by the recording; 0 asks nothing, as a recorder that leaves the sink alone.
  // Where PipeWire serves, the graph records the sink itself (see StartTaking), in its format,
  // not a client of its pulse server: when a loaded machine stalls that server for a few
  // periods, its streams are heard late, but a recorder it serves loses what the sink played
  // meanwhile, which would read as sound left out. A recorder that asks a latency is started
  // too, as a client of the graph, for the period it holds the graph to; what it records is
  // not read.
  bool StartRecording(const std::filesystem::path& raw, int rate, int channels,
                      int latency_ms = kFragmentMs) {
    std::vector<std::string> env = Env();
    env.push_back("PULSE_SERVER=" + server_);
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0) return false;
    inotify_add_watch(watch, raw.parent_path().c_str(), IN_MODIFY);
    const bool taken = pipewire_ && rate == rate_ && channels == channels_;
    std::vector<std::string> args;
    if (pipewire_) {
      // Raw samples, as the file's name ends in .raw.
      args = {"pw-record", "--target=vanttest", "--properties={ stream.capture.sink = true }",
              "--format=s16", "--rate=" + std::to_string(rate),
              "--channels=" + std::to_string(channels)};
      if (latency_ms > 0) args.push_back("--latency=" + std::to_string(latency_ms) + "ms");
    } else {
      args = {"parec", "--device=vanttest.monitor", "--format=s16le",
              "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels), "--raw"};
      if (latency_ms > 0) args.push_back("--latency-msec=" + std::to_string(latency_ms));
    }
    args.push_back(taken ? (dir_ / "held.raw").string() : raw.string());
    if (!taken || latency_ms > 0) recorder_ = Spawn(args, env);
    if (taken) taker_ = Take(raw);
    bool writing = false;
    for (int events = 0; (taken ? taker_ : recorder_) > 0 && !writing && events < 1000; ++events) {
      pollfd p{watch, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) break;
      char buffer[4096];
      if (read(watch, buffer, sizeof buffer) <= 0) break;
      std::error_code ec;
      writing = std::filesystem::file_size(raw, ec) > 0 && !ec;
    }
    close(watch);
    if (writing) recording_ = raw;
    // A PulseAudio sink left alone mixes up to 2 s ahead, in memory blocks of 64 KiB, and
    // hands a recorder that asks no latency the first block it mixed at once: a sound that
    // starts while the sink plays that block (paplay's too) is mixed over frames the recorder
    // holds already, and the recording lacks its start, up to 341 ms at 48 kHz. The recorder's
    // first write comes as the sink mixes: what is played next starts once that block played.
    if (writing && !pipewire_ && latency_ms == 0 && rate_ > 0 && channels_ > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(
          kMemoryBlockBytes * 1000 / (rate_ * channels_ * 2) + kFragmentMs));
    }
    return writing;
  }

  // Bytes the recorder has written so far.
  int64_t RecordedBytes() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(recording_, ec);
    return ec ? 0 : static_cast<int64_t>(size);
  }

  // The sink's volume in percent as the server reports it (its first channel); -1 when it
  // cannot be read. Set with SetVolumePercent, as a user would in the desktop's mixer.
  int VolumePercent() const {
    return FirstPercent(Ask({"pactl", "get-sink-volume", "vanttest"}), 0);
  }
  bool SetVolumePercent(int percent) const {
    Ask({"pactl", "set-sink-volume", "vanttest", std::to_string(percent) + "%"});
    return VolumePercent() == percent;
  }
  // The same for the first stream playing to the sink (-1: none), as the desktop's mixer shows
  // and sets the level of one program.
  int StreamVolumePercent() const {
    const std::string out = Ask({"pactl", "list", "sink-inputs"});
    const size_t volume = out.find("\tVolume:");
    return volume == std::string::npos ? -1 : FirstPercent(out, volume);
  }
  bool SetStreamVolumePercent(int percent) const {
    const std::string out = Ask({"pactl", "list", "sink-inputs"});
    const size_t hash = out.find("Sink Input #");
    if (hash == std::string::npos) return false;
    const std::string index = std::to_string(std::atoi(out.c_str() + hash + 12));
    Ask({"pactl", "set-sink-input-volume", index, std::to_string(percent) + "%"});
    return StreamVolumePercent() == percent;
  }
  // Loads a module into the running server, as the desktop's configuration would.
  void LoadModule(const std::string& name) const { Ask({"pactl", "load-module", name}); }

  void StopRecording() {
    for (pid_t* recorder : {&taker_, &recorder_}) {
      if (*recorder <= 0) continue;
      kill(*recorder, SIGTERM);
      if (!WaitGone(*recorder, 5000)) kill(*recorder, SIGKILL);
      waitpid(*recorder, nullptr, 0);
      *recorder = -1;
    }
  }

  // Runs a client of the server to its end; answers what it printed.
  std::string Ask(const std::vector<std::string>& args) const {
    std::vector<std::string> env = Env();
    env.push_back("PULSE_SERVER=" + server_);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "";
    const pid_t pid = Spawn(args, env, fds[1]);
    close(fds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, n);
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return out;
  }

 private:
  std::string StartPulseAudio() {
    // Daemonised, the first process returns only once the server is up (or failed).
    const pid_t starter =
        Spawn({"pulseaudio", "--daemonize=yes", "--system=false", "-n", "--exit-idle-time=-1",
               "--use-pid-file=yes", "--log-target=file:" + (dir_ / "log").string(), "-F",
               (dir_ / "script.pa").string()},
              Env());
    if (starter <= 0) return "pulseaudio could not be started";
    int status = 0;
    if (waitpid(starter, &status, 0) != starter || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return "pulseaudio did not come up";
    }
    std::ifstream pid_file(dir_ / "run" / "pulse" / "pid");
    if (!(pid_file >> daemon_)) return "pulseaudio left no pid file";
    server_ = "unix:" + (dir_ / "native").string();
    return "";
  }


  std::vector<std::string> Env() const {
    return {"HOME=" + dir_.string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            "XDG_CONFIG_HOME=" + (dir_ / ".config").string(),
            "PIPEWIRE_RUNTIME_DIR=" + (dir_ / "run").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "bus").string(),
            "PULSE_RUNTIME_PATH=" + (dir_ / "run" / "pulse").string(),
            "PULSE_STATE_PATH=" + (dir_ / "state").string(),
            "PATH=/usr/bin:/bin"};
  }

  // PipeWire as a desktop session runs it: a session bus, the graph, its session manager and
  // its pulse server, each a process of its own; the sink is a null sink of the graph.
  std::string StartPipeWire(int rate, int channels) {
    const auto conf = dir_ / ".config" / "pipewire";
    std::filesystem::create_directories(conf / "pipewire.conf.d");
    std::filesystem::create_directories(conf / "pipewire-pulse.conf.d");
    std::ofstream(conf / "pipewire.conf.d" / "vanttest.conf")
        << "context.objects = [ { factory = adapter args = {\n"
        << "  factory.name = support.null-audio-sink node.name = \"vanttest\"\n"
        << "  media.class = \"Audio/Sink\" object.linger = true\n"
        << "  audio.rate = " << rate << " audio.channels = " << channels << "\n"
        << "  audio.position = [ " << (channels == 1 ? "MONO" : "FL FR") << " ] } } ]\n"
        << "context.properties = { default.clock.rate = " << rate << " }\n"
        << "context.modules = [ { name = libpipewire-module-pipe-tunnel args = {\n"
        << "  tunnel.mode = capture pipe.filename = \"" << Fifo().string() << "\"\n"
        << "  audio.format = S16LE audio.rate = " << rate << " audio.channels = " << channels
        << "\n  audio.position = [ " << (channels == 1 ? "MONO" : "FL FR") << " ]\n"
        << "  target.object = \"vanttest\"\n"
        << "  stream.props = { stream.capture.sink = true node.name = \"vanttest-heard\" } } } ]\n";
    std::ofstream(conf / "pipewire-pulse.conf.d" / "vanttest.conf")
        << "pulse.properties = { server.address = [ \"unix:" << (dir_ / "native").string()
        << "\" ] }\n";
    const std::vector<std::string> env = Env();
    const pid_t bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=" + (dir_ / "bus").string()},
                            env);
    if (bus <= 0) return "dbus-daemon could not be started";
    helpers_.push_back(bus);
    if (!WaitForPath(dir_ / "bus")) return "the session bus did not come up";
    const pid_t graph = Spawn({"pipewire"}, env);
    if (graph <= 0) return "pipewire could not be started";
    helpers_.push_back(graph);
    graph_ = graph;
    if (!WaitForPath(dir_ / "run" / "pipewire-0")) return "pipewire did not come up";
    if (!StartTaking()) return "pipewire records no sound of its sink";
    manager_ = Spawn({"wireplumber"}, env);
    if (manager_ <= 0) return "wireplumber could not be started";
    helpers_.push_back(manager_);
    daemon_ = Spawn({"pipewire-pulse"}, env);
    if (daemon_ <= 0) return "pipewire-pulse could not be started";
    pipewire_ = true;
    server_ = "unix:" + (dir_ / "native").string();
    return WaitForDefaultSink() ? "" : "pipewire's pulse server has no default sink";
  }

  // The graph writes what its sink mixed into a pipe, every period, from a node in its own
  // process: a recorder that is a client of the graph (pw-record) lost whole periods now and
  // then beside a parallel run of the suite (1,024 to 4,096 frames, which a second recorder
  // beside it had, and the other way round). The pipe holds seconds, so a late turn of what
  // reads it loses nothing; between recordings the graph finds it full and drops what it mixed.
  std::filesystem::path Fifo() const { return dir_ / "heard.fifo"; }
  bool StartTaking() {
    if (!WaitForPath(Fifo())) return false;
    fifo_ = open(Fifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo_ < 0) return false;
    fcntl(fifo_, F_SETPIPE_SZ, 1 << 20);
    return true;
  }
  // Drops what waits in the pipe (mixed before now) and starts a process that copies the rest
  // into `raw`. Everything in the pipe is whole frames: the graph writes whole frames into a
  // pipe whose size is a multiple of a frame.
  pid_t Take(const std::filesystem::path& raw) const {
    char buffer[65536];
    while (read(fifo_, buffer, sizeof buffer) > 0) {
    }
    // The copy reads as it comes, so it waits where the pipe is empty.
    const int in = open(Fifo().c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = in < 0 || out < 0 ? -1 : Spawn({"cat"}, Env(), out, in);
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return pid;
  }

  // Up once the session manager has made the sink the default.
  bool WaitForDefaultSink() const {
    for (int i = 0; i < 100; ++i) {
      if (Ask({"pactl", "get-default-sink"}).rfind("vanttest", 0) == 0) return true;
      usleep(50'000);
    }
    return false;
  }

  // Waits up to 5 s for `path` to appear (a server's socket).
  static bool WaitForPath(const std::filesystem::path& path) {
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (std::filesystem::exists(path, ec)) return true;
      usleep(10'000);
    }
    return false;
  }

  // `out_fd` and `in_fd`, when given, become the process's standard output and input.
  static pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     int out_fd = -1, int in_fd = -1) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
  }

  // The number before the first '%' of `text` from `from` on; -1 when there is none.
  static int FirstPercent(const std::string& text, size_t from) {
    const size_t percent = text.find('%', from);
    if (percent == std::string::npos) return -1;
    size_t begin = percent;
    while (begin > from && std::isdigit(static_cast<unsigned char>(text[begin - 1]))) --begin;
    return begin < percent ? std::stoi(text.substr(begin, percent - begin)) : -1;
  }

  // Waits, without polling a clock, until the process has ended; false after `timeout_ms`.
  static bool WaitGone(pid_t pid, int timeout_ms) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return true;  // gone already
    pollfd p{fd, POLLIN, 0};
    const bool gone = poll(&p, 1, timeout_ms) == 1;
    close(fd);
    return gone;
  }

  std::filesystem::path dir_;
  std::filesystem::path recording_;
  std::string server_;
  bool pipewire_ = false;
  int rate_ = 0;
  int channels_ = 0;
  int fifo_ = -1;      // the pipe the graph writes its sink's sound into (PipeWire)
  pid_t taker_ = -1;   // the process that copies it into the recording
  pid_t daemon_ = -1;  // the server's process (pipewire-pulse for PipeWire)
  pid_t manager_ = -1;          // PipeWire's session manager
  pid_t graph_ = -1;            // PipeWire's graph, its sink's mixer
  std::vector<pid_t> helpers_;  // PipeWire's bus, graph and session manager, in start order;
                                // clients playing beside
  pid_t recorder_ = -1;
};

// Maps a moment to the frame of a recording the sink mixed then. The recorder writes what the
// sink mixed a little later, never earlier, so each look at how much it wrote bounds when the
// recording began; looked at often, the tightest bound is within a few milliseconds.
class RecordingClock {
 public:
  RecordingClock(const PulseNullSink& sink, int rate, int frame_bytes)
      : sink_(sink), rate_(rate), frame_bytes_(frame_bytes) {}

  static int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Looks at the recording now.
  void Mark() {
    const int64_t now = NowMicros();
    const int64_t frames = sink_.RecordedBytes() / frame_bytes_;
    origin_us_ = std::min(origin_us_, now - frames * 1000000 / rate_);
    first_us_ = std::min(first_us_, now);
    last_us_ = now;
  }

  // The frame mixed at `us` (a NowMicros reading).
  long FrameAt(int64_t us) const { return static_cast<long>((us - origin_us_) * rate_ / 1000000); }
  // Whether `us` lies between the first and the last look.
  bool Covers(int64_t us) const { return us >= first_us_ && us <= last_us_; }

 private:
  const PulseNullSink& sink_;
  const int rate_;
  const int frame_bytes_;
  int64_t origin_us_ = INT64_MAX;
  int64_t first_us_ = INT64_MAX;
  int64_t last_us_ = INT64_MIN;
};

// Normalised correlation of `frames` first-channel frames of the source from `src` and the
// recording from `rec`; 0 where either is silent or out of range.
inline double Correlation(const std::vector<int16_t>& source, long src,
                          const std::vector<int16_t>& heard, long rec, long frames) {
  if (src < 0 || rec < 0 || 2 * (src + frames) > static_cast<long>(source.size()) ||
      2 * (rec + frames) > static_cast<long>(heard.size())) {
    return 0;
  }
  double xy = 0, xx = 0, yy = 0;
  for (long i = 0; i < frames; ++i) {
    const double x = source[2 * (src + i)], y = heard[2 * (rec + i)];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// The samples of a raw recording (16-bit, as the recorder writes them); empty where there is none.
inline std::vector<int16_t> ReadRecording(const std::filesystem::path& raw) {
  std::ifstream in(raw, std::ios::binary | std::ios::ate);
  std::vector<int16_t> samples(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)) / 2);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  return samples;
}

// What the sink played, once the play is over. A recorder that asks no latency is handed the
// sink's sound seconds late: it is ended once its recording holds half a second of quiet after
// the sound (or after a safety bound).
inline std::vector<int16_t> HeardToTheEnd(PulseNullSink& sink, const std::filesystem::path& raw,
                                          int rate) {
  const auto quiet = [](const std::vector<int16_t>& v, long i) {
    return std::abs(v[2 * i]) <= 64 && std::abs(v[2 * i + 1]) <= 64;
  };
  for (int i = 0; i < 200; ++i) {
    const std::vector<int16_t> so_far = ReadRecording(raw);
    const long frames = static_cast<long>(so_far.size() / 2);
    long last = frames - 1;
    while (last >= 0 && quiet(so_far, last)) --last;
    if (last >= 0 && frames - 1 - last >= rate / 2) break;
    usleep(50'000);
  }
  sink.StopRecording();
  return ReadRecording(raw);
}

}  // namespace vant::testing

// A private server that cannot start fails the test where one must (CI=true), and skips it
// elsewhere.
#define START_OR_SKIP(start)                            \
  if (const std::string why = (start); !why.empty()) {  \
    const char* ci = std::getenv("CI");                 \
    if (ci && std::string(ci) == "true") FAIL() << why; \
    GTEST_SKIP() << why;                                \
  }
