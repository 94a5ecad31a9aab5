#pragma once
// Taking a removable disc out of its drive: open the volume, unmount it (while it is busy, 20
// attempts 500 ms apart, since a program that just closed a file may hold the volume for a
// moment), then release and eject the medium. Each failing step prints its line to standard
// output, as the routines always did; the caller shows the user's message. The window runs it as
// an `EjectJob`, on a thread of its own: the system's disc service may take seconds to answer, or
// never answer.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "volumes.h"

namespace viewer {

inline constexpr int kUnmountAttempts = 20;
inline constexpr std::chrono::milliseconds kUnmountPause{500};

// Waits between two unmount attempts; the program lets its message loop run meanwhile.
using EjectDelay = std::function<void(std::chrono::milliseconds)>;
// Receives the printed lines (each ending with "\n").
using EjectPrint = std::function<void(const std::string&)>;

// How a removal ended. Only a busy volume is tried again: the other causes cannot pass by waiting.
enum class EjectStatus {
  Ejected,
  WrongDrive,        // not a removable or CD drive
  Busy,              // another program still holds the volume
  NoService,         // nothing on this machine can unmount it for this user
  NotAllowed,        // this user may not
  DriveCannotEject,  // unmounted, but the drive did not put the medium out
  NoAnswer,          // the disc service did not answer in time; it may still act later
  Failed,            // any other cause
};

// The step that failed.
enum class EjectStep { None, Open, Unmount, Eject };

struct EjectOutcome {
  EjectStatus status = EjectStatus::Failed;
  EjectStep step = EjectStep::None;
  int error = 0;  // the system's error number of the failing step
  explicit operator bool() const { return status == EjectStatus::Ejected; }
};

// The cause of a failed step in the user's words (Japanese, UTF-8); empty where there is none to
// add. The system's own text goes to the printed lines only.
std::string EjectCause(const EjectOutcome& out);

// Ejected only when the volume was unmounted and the medium released and ejected. `goOn`, when
// given, is asked before each step after the first unmount attempt: false ends the eject there.
EjectOutcome EjectVolume(vant::volume::VolumeControl& volumes, const std::filesystem::path& root,
                         const EjectDelay& delay, const EjectPrint& print,
                         const std::function<bool()>& goOn = {});

// One eject on a thread of its own, so that the window never waits on the disc service. Its end
// is posted to the GUI thread's queue (an empty message), which wakes a loop waiting for it.
class EjectJob {
 public:
  // `delay` waits between unmount attempts; when empty, the job waits itself, and an abandoned
  // job stops waiting at once.
  EjectJob(vant::volume::VolumeControl& volumes, std::filesystem::path root, EjectDelay delay,
           EjectPrint print);
  // Leaves a job still under way to end on its own: each of its calls is bounded.
  ~EjectJob();
  EjectJob(const EjectJob&) = delete;
  EjectJob& operator=(const EjectJob&) = delete;

  bool Done() const;
  // How it ended; meaningful once Done.
  EjectOutcome Outcome() const;
  // No further step begins; a step under way ends on its own bound.
  void Abandon();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace viewer
