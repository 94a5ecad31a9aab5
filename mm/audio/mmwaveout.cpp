/*
 * Supplies the wave-out device calls that TMMRingWaveOut drives, while the base owns the header
 * ring, the run states and the completions. Device selection stores both the requested number and
 * the one actually usable, and reads the product name and driver version from the device
 * capabilities. A Device* method exists for each base step: open, close, prepare, write, pause,
 * restart, reset and position. Each returns the platform result, and Prefix and FailureText turn a
 * failed one into error text. The sample counter read at each position is watched for wraps, so
 * CounterLost can give back the samples the 32-bit counter dropped.
 */
#include "mmwaveout.h"

#include <algorithm>

#include "mmpcmsup.h"
#include "mmwavefmt.h"
#include "ui_dialogs.h"

namespace audio = vant::audio;

// A global flag read through FixedBuffers each time the base asks for it, so one change reaches
// every TMMWaveOut.
bool FIX_BUFFERS = true;

namespace {

// Loads resource string n as the text for defaults and fallbacks.
std::string Msg(int n) { return LoadResStr(n); }

// The header a completion names: the platform header is the first member of ours.
PMMWaveHdr FromDevice(audio::WaveHdr* h) { return reinterpret_cast<PMMWaveHdr>(h); }

// Waits for the device (the original's 500 polls 10 ms apart) and its thread.
constexpr int kDeviceWaitMs = 5000;
constexpr int kThreadWaitMs = 5000;

}  // namespace

// The device wait and the stop wait share one limit; the thread has a limit of its own.
TMMWaveOut::TMMWaveOut(vant::TComponent* owner)
    : TMMRingWaveOut(owner, Limits{.device_wait_ms = kDeviceWaitMs,
                                   .stop_wait_ms = kDeviceWaitMs,
                                   .thread_wait_ms = kThreadWaitMs,
                                   .min_buffer_size = 32}) {
  // Counted once here; FindDevices counts again only while this is still zero.
  num_devs_ = audio::waveOutGetNumDevs();
  // Picks device 0 and loads its caps; with no devices the usable ID becomes -2.
  SetDeviceID(0);
}

// Called here rather than left to the base destructor, because only here do virtual calls still
// reach this class's Device overrides.
TMMWaveOut::~TMMWaveOut() { Shutdown(); }

// Errors: the device's own text for a failed call.

std::exception_ptr TMMWaveOut::OwnError(const std::string& text) const {
  return std::make_exception_ptr(EMMWaveOutError(text));
}

// Prepare, Unprepare and Write share the write prefix; any other op gets the generic one.
std::string TMMWaveOut::Prefix(Op op) const {
  switch (op) {
    case Op::Open:
      return "WaveOutOpen:\n\r";
    case Op::Close:
      return "WaveOutClose:\n\r";
    case Op::Start:
      return "WaveOutStart:\n\r";
    case Op::Thread:
      return "WaveOut:\n\r";
    case Op::Prepare:
    case Op::Unprepare:
    case Op::Write:
      return "WaveOutWrite:\n\r";
    case Op::Pause:
      return "WaveOutPause:\n\r";
    case Op::Restart:
      return "WaveOutRestart:\n\r";
    case Op::Reset:
      return "WaveOutReset:\n\r";
    case Op::Position:
      return "WaveOutGetPosition:\n\r";
  }
  return "WaveOut:\n\r";
}

std::string TMMWaveOut::FailureText(Op, uint32_t result) const {
  std::string text;
  // Falls back to resource text 86 when the platform lookup fails or returns nothing; the result
  // is capped at 255 characters.
  if (audio::waveOutGetErrorText(result, &text) != audio::MMSYSERR_NOERROR || text.empty()) {
    text = Msg(86);
  }
  return text.substr(0, 255);
}

// Properties.

void TMMWaveOut::SetDeviceID(int32_t value) {
  // Refuses the change while open, so the ID never moves under a live handle.
  CheckClosed();
  asked_device_ = value;
  product_name_ = Msg(161);
  driver_version_ = 0;
  // The accepted range is -1 to num_devs_-1. For example, with 2 devices a request for 5 sets
  // device_id_ to -2, while asked_device_ keeps 5 for FindDevices to try again later.
  if (num_devs_ > 0 && value >= -1 && value < static_cast<int32_t>(num_devs_)) {
    audio::WaveOutCaps caps;
    // When the caps query fails the ID is still taken, with the default name and version 0.
    if (audio::waveOutGetDevCaps(value, &caps) == audio::MMSYSERR_NOERROR) {
      product_name_ = caps.szPname;
      driver_version_ = caps.vDriverVersion;
    }
    device_id_ = value;
  } else {
    device_id_ = -2;
  }
}

bool TMMWaveOut::FindDevices() {
  if (num_devs_ == 0) {
    num_devs_ = audio::waveOutGetNumDevs();
    // Devices that show up after a count of zero get the request stored earlier.
    if (num_devs_ > 0) SetDeviceID(asked_device_);
  }
  return num_devs_ > 0;
}

void TMMWaveOut::SetNumBuffers(int32_t value) {
  // Values of 1 or less are ignored, and larger ones are capped at MAXOUTBUFFERS.
  if (value <= 1) return;
  SetRingSize(std::min(value, MAXOUTBUFFERS));
}

void TMMWaveOut::SetCallBackMode(int value) {
  CheckClosed();
  // Callback mode is refused off _Win95_: the box is shown and the mode stays as it was.
  if (value == cmCallback && !_Win95_) {
    vant::GetDialogAnswerer().MessageBox(
        "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under "
        "Windows 95",
        "TMMWaveOut", vant::MB_OK);
    return;
  }
  SetMode(static_cast<TMMCBMode>(value));
}

void TMMWaveOut::SetPriority(TThreadPriority value) {
  // Kept for the ThreadPriority override and applied to a running thread at once.
  priority_ = value;
  SetThreadPriority(value);
}

bool TMMWaveOut::QueryDevice(int32_t device, const WAVEFORMATEX* format) {
  // A null format or a number outside -1 to num_devs_-1 answers false without asking the device.
  if (!format || device < -1 || device >= static_cast<int32_t>(num_devs_)) return false;
  return audio::waveOutOpen(nullptr, device, format, nullptr, audio::WAVE_FORMAT_QUERY) ==
         audio::MMSYSERR_NOERROR;
}

// The device.

uint32_t TMMWaveOut::DeviceQuery() {
  return audio::waveOutOpen(nullptr, device_id_, GetPWaveFormat(), nullptr,
                            audio::WAVE_FORMAT_QUERY);
}

// The number was one of the outputs listed: a layer that no longer knows it has lost them.
bool TMMWaveOut::MeansNoOutput(uint32_t result) const {
  return result == audio::MMSYSERR_NODRIVER || result == audio::MMSYSERR_BADDEVICEID;
}

uint32_t TMMWaveOut::DeviceOpen() {
  uint32_t flags = audio::CALLBACK_FUNCTION;
  // Mapping is requested only for a numbered device, never for -1.
  if (mapped_ && device_id_ >= 0) flags |= audio::WAVE_MAPPED;
  audio::HWAVEOUT h = nullptr;
  const audio::MMRESULT r = audio::waveOutOpen(
      &h, device_id_, GetPWaveFormat(),
      [this](audio::HWAVEOUT, uint32_t msg, audio::WaveHdr* wh) {
        DriverCallback(msg, FromDevice(wh));
      },
      flags);
  // Whatever the call left in h is stored, nullptr if it set nothing.
  handle_ = h;
  return r;
}

uint32_t TMMWaveOut::DeviceClose() { return audio::waveOutClose(GetHandle()); }
uint32_t TMMWaveOut::DevicePrepare(PMMWaveHdr hdr) {
  return audio::waveOutPrepareHeader(GetHandle(), &hdr->wh);
}
uint32_t TMMWaveOut::DeviceUnprepare(PMMWaveHdr hdr) {
  return audio::waveOutUnprepareHeader(GetHandle(), &hdr->wh);
}
uint32_t TMMWaveOut::DeviceWrite(PMMWaveHdr hdr) {
  return audio::waveOutWrite(GetHandle(), &hdr->wh);
}
uint32_t TMMWaveOut::DevicePause() { return audio::waveOutPause(GetHandle()); }
uint32_t TMMWaveOut::DeviceRestart() { return audio::waveOutRestart(GetHandle()); }
uint32_t TMMWaveOut::DeviceReset() { return audio::waveOutReset(GetHandle()); }
uint32_t TMMWaveOut::DeviceResetGoingOn() { return audio::waveOutResetGoingOn(GetHandle()); }

uint32_t TMMWaveOut::DevicePosition(uint32_t* samples) {
  audio::MMTime t;
  t.wType = audio::TIME_SAMPLES;
  audio::MMRESULT r = audio::waveOutGetPosition(GetHandle(), &t);
  // If the device answers in some other unit, the position is asked again in bytes and converted,
  // and that second result is the one returned.
  if (r == audio::MMSYSERR_NOERROR && t.wType != audio::TIME_SAMPLES) {
    // A device that only counts bytes.
    t.wType = audio::TIME_BYTES;
    r = audio::waveOutGetPosition(GetHandle(), &t);
    t.value =
        static_cast<uint32_t>(wioBytesToSamples(GetPWaveFormat(), static_cast<int32_t>(t.value)));
  }
  *samples = t.value;
  return r;
}

// The device goes through a restart and a pause before the refill, as it always did.
void TMMWaveOut::AfterReset() {
  // Each step reports through Check with its own Op, so a failure carries that step's prefix.
  Check(Op::Restart, DeviceRestart());
  Check(Op::Pause, DevicePause());
}

// The counter wraps at 32 bits or less; the wraps seen since the run began are added back.

void TMMWaveOut::CounterRead(uint32_t position) {
  // Example: previous 0x00FFFFF0 and now 0x10 count as a wrap, with a period of 0x00FFFFFF.
  if (WaveOutCounterWrapped(previous_position_, position, &wrap_period_)) ++wrap_count_;
  previous_position_ = position;
}

// Widened to 64 bits before multiplying, so many wraps of a large period cannot overflow.
int64_t TMMWaveOut::CounterLost() const { return static_cast<int64_t>(wrap_count_) * wrap_period_; }

// Clears the count, the period and the last reading at the start of a run.
void TMMWaveOut::CounterRestarts() { previous_position_ = wrap_count_ = wrap_period_ = 0; }

// Free functions.

bool WaveOutCounterWrapped(uint32_t previous, uint32_t now, uint32_t* period) {
  // A fall of less than 65,535, or any rise, is taken as ordinary movement.
  if (static_cast<uint64_t>(now) + 65535u > previous) return false;
  *period = (previous & 0xFFF00000u) | 0xFFFFFu;
  return true;
}

// Tries a real open with no callback and closes the device at once if it opens.
bool WaveOutReady(int32_t device) {
  const int32_t count = static_cast<int32_t>(audio::waveOutGetNumDevs());
  if (device < -1 || device >= count) return false;
  WAVEFORMATEX f{};
  pcmBuildWaveHeader(f, 8, 1, 22050);
  audio::HWAVEOUT h = nullptr;
  if (audio::waveOutOpen(&h, device, &f, nullptr, audio::CALLBACK_NULL) !=
      audio::MMSYSERR_NOERROR) {
    return false;
  }
  audio::waveOutClose(h);
  return true;
}

std::string WaveOutGetDeviceName(int32_t device) {
  const int32_t count = static_cast<int32_t>(audio::waveOutGetNumDevs());
  // Empty when the number is out of range or the caps query fails.
  if (device < -1 || device >= count) return "";
  audio::WaveOutCaps caps;
  if (audio::waveOutGetDevCaps(device, &caps) != audio::MMSYSERR_NOERROR) return "";
  return caps.szPname;
}
