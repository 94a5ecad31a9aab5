/*
 * Runs one disc eject as a fixed sequence of volume calls and turns their system error numbers
 * into an outcome and a message for the user. EjectVolume checks the drive type, opens the volume,
 * retries the unmount only while the volume reports busy, then ejects the medium. CauseOf maps a
 * failing call's error number to a status, and EjectCause maps the step and error number to
 * Japanese text. EjectJob runs EjectVolume on its own thread and shares a State with it: the
 * abandoned event stops further steps and cuts the job's waits short, and the outcome is stored
 * under the mutex before done is set.
 */
#include "moeject.h"

#include <cerrno>
#include <atomic>
#include <mutex>

#include "dispatch.h"
#include "syncevent.h"

namespace viewer {

using vant::volume::DriveType;
using vant::volume::VolumeHandle;
using vant::volume::VolumeResult;

namespace {

void PrintError(const EjectPrint& print, const VolumeResult& r, const char* what) {
  print("Error " + std::to_string(r.error) + ": " + what +
        (r.text.empty() ? std::string() : " (" + r.text + ")") + "\n");
}

EjectStatus CauseOf(const VolumeResult& r) {
  switch (r.error) {
    case EBUSY:
      return EjectStatus::Busy;
    case EPERM:
    case EACCES:
      return EjectStatus::NotAllowed;
    case ENOSYS:
      return EjectStatus::NoService;
    case ETIMEDOUT:
      return EjectStatus::NoAnswer;
    default:
      return EjectStatus::Failed;
  }
}

}  // namespace

EjectOutcome EjectVolume(vant::volume::VolumeControl& volumes, const std::filesystem::path& root,
                         const EjectDelay& delay, const EjectPrint& print,
                         const std::function<bool()>& goOn) {
  // With no goOn given this is always false, so the eject runs every step.
  auto stopped = [&] { return goOn && !goOn(); };
  const DriveType type = volumes.GetDriveType(root);
  if (type != DriveType::Removable && type != DriveType::CdRom) {
    print("Cannot eject.  Drive type is incorrect.\n");
    return {EjectStatus::WrongDrive, EjectStep::Open, EINVAL};
  }
  VolumeHandle volume;
  if (VolumeResult r = volumes.Open(root, volume); !r) {
    PrintError(print, r, "Open");
    return {CauseOf(r), EjectStep::Open, r.error};
  }
  VolumeResult unmounted;
  for (int attempt = 1; attempt <= kUnmountAttempts; ++attempt) {
    unmounted = volumes.Unmount(volume);
    // With 20 attempts, a volume that stays busy is tried 20 times with 19 pauses. The last
    // attempt breaks out without a pause, so its busy result is the one reported.
    if (unmounted || CauseOf(unmounted) != EjectStatus::Busy || attempt == kUnmountAttempts) break;
    delay(kUnmountPause);
    if (stopped()) return {EjectStatus::Failed, EjectStep::Unmount, ECANCELED};
  }
  if (!unmounted) {
    PrintError(print, unmounted, "Unmount");
    return {CauseOf(unmounted), EjectStep::Unmount, unmounted.error};
  }
  if (stopped()) return {EjectStatus::Failed, EjectStep::Eject, ECANCELED};
  // A medium left in the drive after its file system is gone is not "taken out": report it, as
  // what it is: nothing holds the disc any more.
  if (VolumeResult r = volumes.Eject(volume); !r) {
    PrintError(print, r, "Eject");
    const EjectStatus cause = CauseOf(r);
    const bool user = cause == EjectStatus::NotAllowed || cause == EjectStatus::NoService ||
                      cause == EjectStatus::NoAnswer;
    // The file system is already unmounted here, so any cause other than permission, a missing
    // service or no answer counts as the drive refusing to put the medium out.
    return {user ? cause : EjectStatus::DriveCannotEject, EjectStep::Eject, r.error};
  }
  return {EjectStatus::Ejected};
}

std::string EjectCause(const EjectOutcome& out) {
  // The cause is rebuilt from the stored error number alone, not from the outcome's status. A
  // WrongDrive outcome, for example, has step Open and gets the Open text.
  const EjectStatus cause = CauseOf({false, out.error, {}});
  switch (out.step) {
    case EjectStep::Open:
      return "ドライブを開くことができませんでした";
    case EjectStep::Unmount:
      if (cause == EjectStatus::NoService)
        return "udisks2 が動作していないため、管理者のほかはディスクの使用を終了できません";
      if (cause == EjectStatus::NotAllowed) return "ディスクの使用の終了が許可されませんでした";
      if (cause == EjectStatus::NoAnswer) return "udisks2 がディスクの使用の終了に応答しませんでした";
      return "ディスクの使用を終了できませんでした";
    case EjectStep::Eject:
      if (cause == EjectStatus::NoService)
        return "udisks2 が動作していないため、管理者のほかはディスクを取り出せません";
      if (cause == EjectStatus::NotAllowed) return "ディスクの取り出しが許可されませんでした";
      if (cause == EjectStatus::NoAnswer) return "udisks2 がディスクの取り出しに応答しませんでした";
      if (out.error == ENODEV)
        return "システムにこのディスクのドライブが登録されていないため、取り出しの命令を送れませんでした";
      return "ドライブが取り出しの命令を受け付けませんでした";
    case EjectStep::None:
      break;
  }
  return {};
}

struct EjectJob::State {
  vant::Event abandoned{true};
  std::atomic<bool> done{false};
  std::mutex mutex;
  EjectOutcome outcome;
};

EjectJob::EjectJob(vant::volume::VolumeControl& volumes, std::filesystem::path root,
                   EjectDelay delay, EjectPrint print)
    : state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_, &volumes, root = std::move(root), delay = std::move(delay),
                         print = std::move(print)] {
    // Wait(0) only polls the event: once Abandon has set it, goOn turns false and EjectVolume
    // stops before its next step.
    auto goOn = [&] { return !state->abandoned.Wait(0); };
    auto wait = [&](std::chrono::milliseconds ms) {
      if (delay) return delay(ms);
      // With no delay given, the pause is a wait on the abandoned event, so an abandoned job wakes
      // at once instead of sleeping out the 500 ms.
      state->abandoned.Wait(ms.count());
    };
    const EjectOutcome out = EjectVolume(volumes, root, wait, print, goOn);
    {
      std::lock_guard lock(state->mutex);
      state->outcome = out;
    }
    // The outcome is stored before done turns true, so a caller that sees Done reads the final
    // outcome.
    state->done = true;
    vant::GetDispatcher().Post([] {});  // wakes the window's wait
  });
}

EjectJob::~EjectJob() {
  Abandon();
  // Only a finished thread is joined. An unfinished one is detached, and its lambda's copy of
  // state_ keeps the State alive until the thread ends.
  if (Done()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool EjectJob::Done() const { return state_->done; }

EjectOutcome EjectJob::Outcome() const {
  std::lock_guard lock(state_->mutex);
  return state_->outcome;
}

void EjectJob::Abandon() { state_->abandoned.Set(); }

}  // namespace viewer
