#include "clock.h"

#include <chrono>

#include "neverdestroyed.h"

namespace vant {
namespace {
// Never destroyed: threads that run on through the program's exit (a sound device's, the sound
// server library's) read the clock then, and found it destroyed.
constinit NeverDestroyed<SystemClock> g_system;
constinit std::atomic<Clock*> g_clock{&g_system.Get()};
}  // namespace

int64_t SystemClock::NowMicros() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Clock& GetClock() { return *g_clock.load(); }
void SetClock(Clock* clock) { g_clock = clock ? clock : &g_system.Get(); }

}  // namespace vant
