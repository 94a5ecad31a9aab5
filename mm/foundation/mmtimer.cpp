#include "mmtimer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "critsect.h"
#include "neverdestroyed.h"
#include "timerservice.h"

namespace vant {

struct TMMTimeEvent {
  int32_t Interval;
  void* UserData;
  TMMTimeCallback Callback;
  int32_t SuspendCount;
  // While it runs: the 25 ms tick it fires on next, on the service's clock (microseconds).
  int64_t Due;
  uint64_t Serial;  // tells a live record from a freed one whose address came back
};

namespace {

constexpr int64_t kTickMicros = int64_t{kMMTimerPeriod} * 1000;

// Every event fires on the ticks of one 25 ms grid on the service's clock, so events that share
// ticks wake the timer thread once, and each keeps its place on the grid whatever the others do.
int64_t NextTick(int64_t now) {
  const int64_t q = now / kTickMicros - (now % kTickMicros < 0 ? 1 : 0);
  return (q + 1) * kTickMicros;
}

// The interval in whole ticks: an interval of 40 fires every second tick.
int64_t PeriodMicros(const TMMTimeEvent& e) {
  return (int64_t{e.Interval} + kMMTimerPeriod - 1) / kMMTimerPeriod * kTickMicros;
}

bool Running(const TMMTimeEvent& e) { return e.SuspendCount == 0; }

// The count of an interval starts afresh at `now`: the event fires on the interval's last tick
// after it, as a count of handled ticks from there would.
void CountFrom(TMMTimeEvent& e, int64_t now) {
  e.Due = NextTick(now) + PeriodMicros(e) - kTickMicros;
}

class SharedTimer {
 public:
  // Lives as long as the process: handles are only ever looked up in the list, so a stale one
  // (or a call after every event is gone) finds nothing and changes nothing.
  static SharedTimer& Get() {
    static vant::NeverDestroyed<SharedTimer> instance;
    return *instance;
  }

  PMMTimeEvent SetEvent(int32_t interval, bool suspended, TMMTimeCallback callback,
                        void* user_data) {
    Stopped stopped;
    PMMTimeEvent handle = nullptr;
    {
      std::lock_guard lock(lock_);
      events_.push_back(std::make_shared<TMMTimeEvent>(
          TMMTimeEvent{std::max(interval, kMMTimerPeriod), user_data, std::move(callback),
                       suspended ? 1 : 0, 0, ++last_serial_}));
      CountFrom(*events_.back(), Now());
      // A running event needs the platform timer now; without one it is refused. A suspended
      // one waits for its resume to start it.
      if (Retune(stopped)) {
        ++event_count_;
        handle = events_.back().get();
      } else {
        events_.pop_back();
      }
    }
    stopped.Kill();
    return handle;
  }

  // Runs `change` on the suspend count of a live event under the lock. Suspended time does not
  // count: a resumed event counts its interval from the resume.
  template <typename Change>
  void Suspend(PMMTimeEvent handle, Change change) {
    Update(handle, [&](TMMTimeEvent& e) {
      const bool was_running = Running(e);
      change(e);
      if (!was_running && Running(e)) CountFrom(e, Now());
    });
  }

  // Runs `change` on the event under the lock when the handle is alive.
  template <typename Change>
  void Update(PMMTimeEvent handle, Change change) {
    if (!handle) return;
    Stopped stopped;
    {
      std::lock_guard lock(lock_);
      auto it = Find(handle);
      if (it == events_.end()) return;
      change(**it);
      Retune(stopped);
    }
    stopped.Kill();
  }

  // Sets the interval and counts it from now.
  void SetInterval(PMMTimeEvent handle, int32_t interval) {
    Update(handle, [&](TMMTimeEvent& e) {
      e.Interval = std::max(interval, kMMTimerPeriod);
      CountFrom(e, Now());
    });
  }

  void KillEvent(PMMTimeEvent handle) {
    if (!handle) return;
    Stopped stopped;
    {
      std::lock_guard lock(lock_);
      auto it = Find(handle);
      if (it == events_.end()) return;
      events_.erase(it);
      --event_count_;
      Retune(stopped);
    }
    stopped.Kill();
  }

  // Stops a platform timer still running when the program ends.
  static void Finalize() {
    SharedTimer& t = Get();
    Stopped stopped;
    {
      std::lock_guard lock(t.lock_);
      stopped = t.TakeTimer();
      t.events_.clear();
      t.event_count_ = 0;
    }
    stopped.Kill();
  }

 private:
  friend class vant::NeverDestroyed<SharedTimer>;
  SharedTimer() = default;

  // A platform timer taken out of service under the lock, killed after it is left: a tick that
  // waits for the lock must be let through before the kill returns. From the timer's own tick
  // (a callback suspending or killing the last running event) the kill only ends that tick.
  struct Stopped {
    TimerService* service = nullptr;
    TimerId timer = 0;
    void Kill() {
      if (!service) return;
      service->Kill(timer);
      service->EndPeriod(kMMTimerPeriod);
    }
  };
  Stopped TakeTimer() {
    period_ = armed_at_ = 0;
    return {std::exchange(service_, nullptr), std::exchange(timer_id_, 0)};
  }

  // The clock the running events' ticks are kept on.
  int64_t Now() const { return (service_ ? *service_ : GetTimerService()).NowMicros(); }

  // Every tick wakes the timer thread, so the platform timer ticks only when some running event
  // is due, and a change of the others never moves an event's tick. A periodic platform timer
  // is kept while its next tick is the one wanted (an event that fires on every tick, or events
  // due at even steps, need no restart); otherwise it is started anew one gap before that tick.
  // The one it replaces goes into `stopped`. False when a timer is needed and cannot be started,
  // when the running one, if any, stays.
  bool Retune(Stopped& stopped) {
    int64_t want = INT64_MAX;
    for (const auto& e : events_)
      if (Running(*e)) want = std::min(want, e->Due);
    if (want == INT64_MAX) {
      stopped = TakeTimer();
      return true;
    }
    // A tick that the callbacks ran past is lost: what fell due goes at the next one.
    auto reachable = [](int64_t want, int64_t now) { return want > now ? want : NextTick(now); };
    if (service_) {
      const int64_t now = service_->NowMicros();
      const int64_t next = armed_at_ + ((now - armed_at_) / period_ + 1) * period_;
      // The platform timer counts from its own reading of the clock, a moment after ours.
      const int64_t at = reachable(want, now);
      if (next >= at && next - at < 1000) return true;
    }
    TimerService& service = GetTimerService();
    const int64_t now = service.NowMicros();
    const int64_t gap_ms = std::max<int64_t>((reachable(want, now) - now + 999) / 1000, 1);
    service.BeginPeriod(kMMTimerPeriod);
    const TimerId id = service.StartPeriodic(static_cast<int>(std::min<int64_t>(gap_ms, INT_MAX)),
                                             [this](TimerId id) { Tick(id); });
    if (id == 0) {
      service.EndPeriod(kMMTimerPeriod);
      return false;
    }
    stopped = TakeTimer();
    service_ = &service;
    timer_id_ = id;
    armed_at_ = now;
    period_ = gap_ms * 1000;
    return true;
  }

  // Shared, so a tick can hold the record of the callback it runs: a callback may kill its own
  // event, and must not free the function it is running.
  using List = std::vector<std::shared_ptr<TMMTimeEvent>>;
  List::iterator Find(PMMTimeEvent handle) {
    return std::find_if(events_.begin(), events_.end(),
                        [&](const auto& e) { return e.get() == handle; });
  }
  std::shared_ptr<TMMTimeEvent> FindLive(PMMTimeEvent handle, uint64_t serial) {
    auto it = Find(handle);
    return it != events_.end() && (*it)->Serial == serial ? *it : nullptr;
  }

  void Tick(TimerId id) {
    // A tick that arrives while the previous one is still being handled is lost for everyone.
    Stopped stopped;
    if (busy_.fetch_add(1) == 0) {
      std::lock_guard lock(lock_);
      if (id == timer_id_) {
        RunEvents(service_->NowMicros());
        Retune(stopped);
      }
    }
    busy_.fetch_sub(1);
    stopped.Kill();
  }

  void RunEvents(int64_t now) {
    // Callbacks may create and kill events, so walk a snapshot and look each record up again.
    snapshot_.clear();
    for (const auto& e : events_) snapshot_.push_back({e.get(), e->Serial});
    for (const auto& [handle, serial] : snapshot_) {
      const std::shared_ptr<TMMTimeEvent> event = FindLive(handle, serial);
      if (!event || !Running(*event) || event->Due > now) continue;
      // Its next tick on its own beat, past those lost; set first, so that a callback that
      // changes its own event counts from the change.
      const int64_t period = PeriodMicros(*event);
      event->Due += ((now - event->Due) / period + 1) * period;
      if (event->Callback) event->Callback(handle, event->UserData);
    }
  }

  CriticalSection lock_;             // re-entrant: callbacks may change events
  TimerService* service_ = nullptr;  // the one the running timer was started on
  TimerId timer_id_ = 0;
  List events_;  // in creation order
  int32_t event_count_ = 0;
  // The running platform timer's period and the clock's reading when it was started (it ticks
  // at that reading plus whole periods); 0 when none runs.
  int64_t period_ = 0;
  int64_t armed_at_ = 0;
  std::atomic<int32_t> busy_{0};
  uint64_t last_serial_ = 0;
  std::vector<std::pair<PMMTimeEvent, uint64_t>> snapshot_;
};

struct FinalizeAtExit {
  ~FinalizeAtExit() { SharedTimer::Finalize(); }
} finalize_at_exit;

}  // namespace

PMMTimeEvent MMTimeSetEvent(int32_t interval, bool suspended, TMMTimeCallback callback,
                            void* user_data) {
  return SharedTimer::Get().SetEvent(interval, suspended, std::move(callback), user_data);
}

void MMTimeSetInterval(PMMTimeEvent handle, int32_t interval) {
  SharedTimer::Get().SetInterval(handle, interval);
}

void MMTimeSuspendEvent(PMMTimeEvent handle) {
  SharedTimer::Get().Suspend(handle, [](TMMTimeEvent& e) { ++e.SuspendCount; });
}

void MMTimeResumeEvent(PMMTimeEvent handle) {
  SharedTimer::Get().Suspend(handle, [](TMMTimeEvent& e) {
    if (e.SuspendCount > 0) --e.SuspendCount;
  });
}

void MMTimeSetSuspended(PMMTimeEvent handle, bool suspended) {
  SharedTimer::Get().Suspend(handle,
                             [suspended](TMMTimeEvent& e) { e.SuspendCount = suspended ? 1 : 0; });
}

void MMTimeKillEvent(PMMTimeEvent handle) { SharedTimer::Get().KillEvent(handle); }

}  // namespace vant
