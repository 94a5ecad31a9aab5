// The sound server's client library refusing a call the backend makes, or late to tell it that
// its stream ran dry. No real server does either on demand, so it is made at the library's
// boundary: this executable defines the calls below, and each hands on to the library's own
// unless a test armed a refusal or holds a notice back. The backend is linked in statically, so
// its calls bind to these definitions (the counts below show that they reached them). A private
// server the test starts (never the desktop's) answers the rest.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audiobackend.h"
#include "pulsebackend.h"
#include "pulsesink.h"
#include "scratchfolder.h"
#include "soundcheck.h"
#include "timekept.h"
#include "waveout.h"

namespace {

enum ListingFault { kListingAnswered, kListingRefused, kListingFailed };
// How the next subscription to the server's news, or question of its name, is answered (once:
// the one after is answered).
enum NewsFault { kNewsAnswered, kNewsRefused, kNewsFailed };

// What a test armed, and what reached the library's boundary. Read and written on the library's
// thread and the test's.
struct Boundary {
  std::atomic<int> refuse_writes{0};  // the next so many writes are refused
  std::atomic<int> refuse_uncorks{0};
  std::atomic<int> refuse_buffers{0};  // the next so many write buffers asked for are refused
  std::atomic<int> listing{kListingAnswered};
  std::atomic<int> news{kNewsAnswered};
  std::atomic<int> server_name{kNewsAnswered};
  std::atomic<int> writes{0};  // calls that came here
  std::atomic<int> uncorks{0};
  std::atomic<int> listings{0};
  std::atomic<int> subscriptions{0};
  std::atomic<int> server_names{0};
  std::atomic<int> refused{0};
  std::atomic<int64_t> taken{0};             // bytes of the writes the library took
  std::atomic<bool> playing{false};          // the library took an uncork
  std::atomic<bool> hold_underflows{false};  // notices that a stream ran dry are held back
  std::atomic<int> underflows{0};            // such notices that came here

  void Clear() {
    for (auto* n : {&refuse_writes, &refuse_uncorks, &refuse_buffers, &listing, &news,
                    &server_name, &writes, &uncorks, &listings, &subscriptions, &server_names,
                    &refused}) {
      *n = 0;
    }
    taken = 0;
    playing = false;
    hold_underflows = false;
    underflows = 0;
  }
  // Sound the server could have played: what it took into a stream it was told to play.
  int64_t Playable() const { return playing ? taken.load() : 0; }
};

Boundary g_boundary;

// Uses up one armed refusal, if there is one.
bool Refuse(std::atomic<int>& armed) {
  for (int n = armed.load(); n > 0;) {
    if (armed.compare_exchange_weak(n, n - 1)) {
      ++g_boundary.refused;
      return true;
    }
  }
  return false;
}

template <typename F>
F* Library(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

// A listing answered with an error: its first answer becomes the failure, the rest is dropped.
struct FailedListing {
  pa_sink_info_cb_t cb;
  void* userdata;
  bool told = false;
};

}  // namespace

extern "C" int pa_stream_write(pa_stream* s, const void* data, size_t nbytes, pa_free_cb_t free_cb,
                               int64_t offset, pa_seek_mode_t seek) {
  static auto* const library = Library<decltype(pa_stream_write)>("pa_stream_write");
  ++g_boundary.writes;
  if (Refuse(g_boundary.refuse_writes)) return -PA_ERR_BADSTATE;
  const int result = library(s, data, nbytes, free_cb, offset, seek);
  if (result >= 0) g_boundary.taken += static_cast<int64_t>(nbytes);
  return result;
}

extern "C" int pa_stream_begin_write(pa_stream* s, void** data, size_t* nbytes) {
  static auto* const library = Library<decltype(pa_stream_begin_write)>("pa_stream_begin_write");
  if (Refuse(g_boundary.refuse_buffers)) return -PA_ERR_BADSTATE;
  return library(s, data, nbytes);
}

extern "C" pa_operation* pa_stream_cork(pa_stream* s, int b, pa_stream_success_cb_t cb,
                                        void* userdata) {
  static auto* const library = Library<decltype(pa_stream_cork)>("pa_stream_cork");
  if (b) return library(s, b, cb, userdata);
  ++g_boundary.uncorks;
  if (Refuse(g_boundary.refuse_uncorks)) return nullptr;
  pa_operation* op = library(s, b, cb, userdata);
  if (op) g_boundary.playing = true;
  return op;
}

// The backend's notice that its stream ran dry, held back where a test asks: as a client whose
// thread was late reads it only after it wrote more. One stream at a time.
struct UnderflowNotice {
  pa_stream_notify_cb_t cb = nullptr;
  void* userdata = nullptr;
};
UnderflowNotice g_underflow;

extern "C" void pa_stream_set_underflow_callback(pa_stream* s, pa_stream_notify_cb_t cb,
                                                 void* userdata) {
  static auto* const library =
      Library<decltype(pa_stream_set_underflow_callback)>("pa_stream_set_underflow_callback");
  g_underflow = {cb, userdata};
  if (!cb) return library(s, nullptr, nullptr);
  library(
      s,
      [](pa_stream* stream, void*) {
        ++g_boundary.underflows;
        if (!g_boundary.hold_underflows) g_underflow.cb(stream, g_underflow.userdata);
      },
      nullptr);
}

extern "C" pa_operation* pa_context_get_sink_info_list(pa_context* c, pa_sink_info_cb_t cb,
                                                       void* userdata) {
  static auto* const library =
      Library<decltype(pa_context_get_sink_info_list)>("pa_context_get_sink_info_list");
  ++g_boundary.listings;
  switch (g_boundary.listing.load()) {
    case kListingRefused:
      return nullptr;
    case kListingFailed: {
      auto* failed = new FailedListing{cb, userdata};
      pa_operation* op = library(
          c,
          [](pa_context* context, const pa_sink_info*, int eol, void* f) {
            auto* failed = static_cast<FailedListing*>(f);
            if (!failed->told) {
              failed->told = true;
              failed->cb(context, nullptr, -1, failed->userdata);
            }
            if (eol) delete failed;
          },
          failed);
      if (!op) delete failed;
      return op;
    }
    default:
      return library(c, cb, userdata);
  }
}

// A subscription the server took, answered to the caller as failed.
struct FailedSubscription {
  pa_context_success_cb_t cb;
  void* userdata;
};

extern "C" pa_operation* pa_context_subscribe(pa_context* c, pa_subscription_mask_t m,
                                              pa_context_success_cb_t cb, void* userdata) {
  static auto* const library = Library<decltype(pa_context_subscribe)>("pa_context_subscribe");
  ++g_boundary.subscriptions;
  switch (g_boundary.news.exchange(kNewsAnswered)) {
    case kNewsRefused:
      return nullptr;
    case kNewsFailed: {
      auto* failed = new FailedSubscription{cb, userdata};
      pa_operation* op = library(
          c, m,
          [](pa_context* context, int, void* f) {
            auto* failed = static_cast<FailedSubscription*>(f);
            if (failed->cb) failed->cb(context, 0, failed->userdata);
            delete failed;
          },
          failed);
      if (!op) delete failed;
      return op;
    }
    default:
      return library(c, m, cb, userdata);
  }
}

// A question of the server's name the server took, answered to the caller with none, as the
// library answers one that failed.
struct FailedServerInfo {
  pa_server_info_cb_t cb;
  void* userdata;
};

extern "C" pa_operation* pa_context_get_server_info(pa_context* c, pa_server_info_cb_t cb,
                                                    void* userdata) {
  static auto* const library =
      Library<decltype(pa_context_get_server_info)>("pa_context_get_server_info");
  ++g_boundary.server_names;
  switch (g_boundary.server_name.exchange(kNewsAnswered)) {
    case kNewsRefused:
      return nullptr;
    case kNewsFailed: {
      auto* failed = new FailedServerInfo{cb, userdata};
      pa_operation* op = library(
          c,
          [](pa_context* context, const pa_server_info*, void* f) {
            auto* failed = static_cast<FailedServerInfo*>(f);
            if (failed->cb) failed->cb(context, nullptr, failed->userdata);
            delete failed;
          },
          failed);
      if (!op) delete failed;
      return op;
    }
    default:
      return library(c, cb, userdata);
  }
}

namespace vant::audio {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr WaveFormatEx kFormat{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
constexpr int kBuffers = 8;
constexpr int kBufferMs = 250;
// Bound of every wait for what must come: far beyond what the behaviour needs.
constexpr auto kSafety = 10s;

class LibraryRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    START_OR_SKIP(sink_.Start(kRate, 2));
    setenv("PULSE_SERVER", sink_.Server().c_str(), 1);
    unsetenv("VANT_AUDIO_BACKEND");
    unsetenv("VANT_AUDIO_QUEUE_MS");
    g_boundary.Clear();
  }
  void TearDown() override {
    if (h_) {
      waveOutReset(h_);
      waveOutClose(h_);
    }
    SetBackend(nullptr);
    backend_.reset();
    g_boundary.Clear();
  }

  testing::PulseNullSink sink_;
  testing::ScratchFolder dir_;
  std::unique_ptr<PulseBackend> backend_;
  HWAVEOUT h_ = nullptr;
  std::deque<std::vector<char>> data_;
  std::deque<WaveHdr> headers_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int done_ = 0;
};

// A call on the stream the library refuses, before the first write or while the stream plays.
struct StreamCase {
  const char* name;
  std::atomic<int> Boundary::*refusal;
  int armed_at_ms;  // the position at which the refusal is armed; 0: before the first write
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamRefusal : public LibraryRefusal, public ::testing::WithParamInterface<StreamCase> {};

// The stream is lost: every buffer comes back and the device answers with its error, as when
// the server goes away; until then the position never counts sound the server could not play.
TEST_P(StreamRefusal, LosesTheStreamAndCountsOnlyWhatTheServerTook) {
  const StreamCase& c = GetParam();
  backend_ = PulseBackend::Connect();
  ASSERT_TRUE(backend_) << "the server does not answer the library";
  SetBackend(backend_.get());
  const WaveOutCallback callback = [this](HWAVEOUT, uint32_t msg, WaveHdr*) {
    if (msg != MM_WOM_DONE) return;
    std::lock_guard lock(mutex_);
    ++done_;
    cv_.notify_all();
  };
  ASSERT_EQ(waveOutOpen(&h_, WAVE_MAPPER, &kFormat, callback, CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  // All queued while paused, before the first write: the loss cannot come between two of them.
  ASSERT_EQ(waveOutPause(h_), MMSYSERR_NOERROR);
  for (int i = 0; i < kBuffers; ++i) {
    std::vector<char>& bytes = data_.emplace_back(kFormat.nAvgBytesPerSec * kBufferMs / 1000);
    WaveHdr& hdr = headers_.emplace_back();
    hdr.lpData = bytes.data();
    hdr.dwBufferLength = static_cast<uint32_t>(bytes.size());
    ASSERT_EQ(waveOutPrepareHeader(h_, &hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h_, &hdr), MMSYSERR_NOERROR);
  }
  bool armed = c.armed_at_ms == 0;
  if (armed) ++(g_boundary.*c.refusal);
  ASSERT_EQ(waveOutRestart(h_), MMSYSERR_NOERROR);

  // Looks at the position until every buffer came back (or the bound passed).
  uint32_t passed = 0;  // a position beyond what the server could play, in bytes
  int64_t playable = 0;
  const auto bound = std::chrono::steady_clock::now() + kSafety;
  std::unique_lock lock(mutex_);
  while (done_ < kBuffers && std::chrono::steady_clock::now() < bound) {
    cv_.wait_for(lock, 2ms, [this] { return done_ == kBuffers; });
    lock.unlock();
    MMTime t;
    t.wType = TIME_BYTES;
    if (waveOutGetPosition(h_, &t) == MMSYSERR_NOERROR) {
      // Read after the position: what the server took only grows.
      if (t.value > g_boundary.Playable() && !passed) {
        passed = t.value;
        playable = g_boundary.Playable();
      }
      if (!armed && t.value * 1000 >= uint64_t{kFormat.nAvgBytesPerSec} * c.armed_at_ms) {
        armed = true;
        ++(g_boundary.*c.refusal);
      }
    }
    lock.lock();
  }
  EXPECT_EQ(done_, kBuffers) << "buffers that came back";
  lock.unlock();
  EXPECT_TRUE(armed) << "the play ended before the refusal was armed";
  EXPECT_EQ(g_boundary.refused, 1) << "the backend's call did not come to this executable";
  EXPECT_EQ(passed, 0u) << "the position passed what the server could play (" << playable
                        << " bytes)";
  MMTime t;
  t.wType = TIME_BYTES;
  EXPECT_EQ(waveOutGetPosition(h_, &t), MMSYSERR_NODRIVER)
      << "the device played on at byte " << t.value << ", of which the server took "
      << g_boundary.taken;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StreamRefusal,
    ::testing::Values(StreamCase{"FirstWrite", &Boundary::refuse_writes, 0},
                      StreamCase{"WriteWhilePlaying", &Boundary::refuse_writes, 300},
                      StreamCase{"Uncork", &Boundary::refuse_uncorks, 0},
                      StreamCase{"WriteBufferWhilePlaying", &Boundary::refuse_buffers, 300}),
    [](const auto& info) { return std::string(info.param.name); });

// The listing of the outputs, which a connection waits for before its first device is opened.
struct ListingCase {
  const char* name;
  ListingFault fault;
  int devices;  // the default output, and the server's one sink where it was listed
};
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class SinkListing : public LibraryRefusal, public ::testing::WithParamInterface<ListingCase> {};

// A listing that failed ends the wait for it at once: the connection is ready with the default
// output only.
TEST_P(SinkListing, AFailedOneEndsTheWaitWithTheDefaultOutput) {
  g_boundary.listing = GetParam().fault;
  const auto began = std::chrono::steady_clock::now();
  backend_ = PulseBackend::Connect();
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(backend_) << "the connection waited out its bound for the listing";
  EXPECT_GE(g_boundary.listings, 1) << "the backend's call did not come to this executable";
  EXPECT_EQ(backend_->DeviceCount(), GetParam().devices);
  // A bound on the behaviour, not a speed target: the connection gives a listing up to 3 s,
  // and a failed one must not be waited for so long; a local server answers in milliseconds.
  EXPECT_LT(took, 1500ms) << std::chrono::duration<double, std::milli>(took).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Answers, SinkListing,
                         ::testing::Values(ListingCase{"Listed", kListingAnswered, 2},
                                           ListingCase{"RefusedAtOnce", kListingRefused, 1},
                                           ListingCase{"AnsweredWithAnError", kListingFailed, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The subscription to the server's news of its outputs, which keeps the devices listed as the
// server has them, and the question of its name, which tells how its streams play.
struct NewsCase {
  const char* name;
  NewsFault fault;
  bool of_the_name;  // the fault is the name's, not the news'
};
void PrintTo(const NewsCase& c, std::ostream* os) { *os << c.name; }

class OutputNews : public LibraryRefusal, public ::testing::WithParamInterface<NewsCase> {};

// An output the server gains is listed. A connection that cannot have the news is given up as
// one that failed (it would keep the outputs as first listed), and so is one that cannot have
// the server's name (its streams would play PipeWire's server as PulseAudio's), so the next use
// connects anew.
TEST_P(OutputNews, AnOutputTheServerGainsIsListed) {
  constexpr int kWaitMs = std::chrono::milliseconds(kSafety).count();
  const bool given_up = GetParam().fault != kNewsAnswered;
  (GetParam().of_the_name ? g_boundary.server_name : g_boundary.news) = GetParam().fault;
  backend_ = PulseBackend::Start();
  ASSERT_TRUE(backend_);
  EXPECT_EQ(backend_->WaitReady(kWaitMs), !given_up) << "whether the connection became ready";
  EXPECT_GE(GetParam().of_the_name ? g_boundary.server_names : g_boundary.subscriptions, 1)
      << "the backend's call did not come to this executable";
  EXPECT_EQ(backend_->Alive(), !given_up) << "whether the connection was kept";
  if (!backend_->Alive()) {
    // As the next use does.
    backend_->Reconnect();
    ASSERT_TRUE(backend_->WaitReady(kWaitMs)) << "the new connection did not become ready";
  }
  EXPECT_EQ(backend_->DeviceCount(), 2);
  sink_.LoadModule("module-null-sink");
  const auto bound = std::chrono::steady_clock::now() + kSafety;
  while (backend_->DeviceCount() < 3 && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(backend_->DeviceCount(), 3) << "the output the server gained";
}

INSTANTIATE_TEST_SUITE_P(Answers, OutputNews,
                         ::testing::Values(NewsCase{"Subscribed", kNewsAnswered, false},
                                           NewsCase{"RefusedAtOnce", kNewsRefused, false},
                                           NewsCase{"AnsweredWithAnError", kNewsFailed, false},
                                           NewsCase{"NameRefusedAtOnce", kNewsRefused, true},
                                           NewsCase{"NameAnsweredWithNone", kNewsFailed, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Parameter: whether the notice that the stream ran dry is read late, after the next sound was
// written (a loaded machine's client thread is late to it).
class RanDry : public LibraryRefusal, public ::testing::WithParamInterface<bool> {
 protected:
  // Plays 500 ms, waits 200 ms (the stream runs dry), plays 500 ms more, and compares what the
  // sink played with the whole.
  void PlayTwiceAround() {
    ASSERT_TRUE(sink_.StartRecording(dir_.path() / "heard.raw", kRate, 2,
                                     testing::PulseNullSink::kDesktopRecorderMs));
    const std::vector<int16_t> music = SweepAndTone(kRate, 1000);
    ASSERT_EQ(waveOutOpen(&h_, WAVE_MAPPER, &kFormat, nullptr, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::deque<WaveHdr> headers;
    const auto play = [&](size_t from_ms, size_t ms) {
      WaveHdr& hdr = headers.emplace_back();
      hdr.lpData =
          reinterpret_cast<char*>(const_cast<int16_t*>(music.data()) + 2 * from_ms * kRate / 1000);
      hdr.dwBufferLength = static_cast<uint32_t>(ms * kRate / 1000 * 4);
      ASSERT_EQ(waveOutPrepareHeader(h_, &hdr), MMSYSERR_NOERROR);
      ASSERT_EQ(waveOutWrite(h_, &hdr), MMSYSERR_NOERROR);
      const auto bound = std::chrono::steady_clock::now() + kSafety;
      while (!(hdr.dwFlags & WHDR_DONE) && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(2ms);
      }
      ASSERT_TRUE(hdr.dwFlags & WHDR_DONE) << "the sound never came back";
    };
    g_boundary.hold_underflows = GetParam();
    play(0, 500);
    std::this_thread::sleep_for(200ms);
    ASSERT_GE(g_boundary.underflows, 1) << "the stream did not run dry";
    play(500, 500);
    const std::vector<int16_t> heard =
        testing::HeardToTheEnd(sink_, dir_.path() / "heard.raw", kRate);
    EXPECT_NEAR(static_cast<double>(SoundingFrames(heard)) * 1000 / kRate, 1000, 2) << "ms heard";
    EXPECT_EQ(waveOutClose(h_), MMSYSERR_NOERROR);
    h_ = nullptr;
  }
};

// Sound written 200 ms after the stream ran dry, past the silence that followed the last sound
// (and past the pad written at the notice, where it came in time): heard whole, late. A
// rewinding sink takes back the first of what fills a stream that ran dry.
TEST_P(RanDry, TheSoundAfterItIsHeardWhole) {
  backend_ = PulseBackend::Connect();
  ASSERT_TRUE(backend_) << "the server does not answer the library";
  SetBackend(backend_.get());
  testing::JudgedWhereTimeWasKept([&] { PlayTwiceAround(); });
}

INSTANTIATE_TEST_SUITE_P(Notices, RanDry, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "ReadLate" : "ReadInTime");
});

}  // namespace
}  // namespace vant::audio
