/*
 * Sends trace lines to stderr when VANT_TRACE is set and into a buffer while a TraceCapture lives;
 * Warn reaches stderr either way. One mutex guards the buffer and each stderr write, so lines from
 * different threads stay whole, while an atomic flag lets TraceOn check for a capture without
 * taking the lock.
 */
#include "trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vant {
namespace {
std::mutex g_mutex;
std::vector<std::string>* g_capture = nullptr;
std::atomic<bool> g_capturing{false};
bool ToStderr() {
  // Read once, on the first call; later changes to the environment are ignored.
  static const bool on = std::getenv("VANT_TRACE") != nullptr;
  return on;
}
}  // namespace

bool TraceOn() { return g_capturing.load(std::memory_order_relaxed) || ToStderr(); }

void Trace(std::string_view line) {
  if (!TraceOn()) return;
  std::lock_guard lock(g_mutex);
  if (g_capture) g_capture->emplace_back(line);
  if (ToStderr()) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void Warn(std::string_view line) {
  std::lock_guard lock(g_mutex);
  if (g_capture) g_capture->emplace_back(line);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void TraceF(const char* format, ...) {
  if (!TraceOn()) return;
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  // vsnprintf truncates to fit buf, so a formatted line keeps at most 1023 characters.
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  Trace(buf);
}

TraceCapture::TraceCapture() {
  std::lock_guard lock(g_mutex);
  g_capture = new std::vector<std::string>;
  g_capturing = true;
}
TraceCapture::~TraceCapture() {
  std::lock_guard lock(g_mutex);
  delete g_capture;
  g_capture = nullptr;
  g_capturing = false;
}
std::vector<std::string> TraceCapture::Lines() const {
  std::lock_guard lock(g_mutex);
  // Returns a copy taken under the lock, so later traces do not change it.
  return g_capture ? *g_capture : std::vector<std::string>{};
}

}  // namespace vant
