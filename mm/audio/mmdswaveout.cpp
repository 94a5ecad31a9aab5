/*
 * Connects the stream-buffer layer to TMMRingWaveOut. Each Device* hook forwards to one DSWaveOut
 * call on the current handle and returns that call's result code for the base class to judge.
 * Error texts are built from a prefix naming the layer call plus a library message picked per
 * operation. Volume, pan and rate live in fields: they are clamped when set and sent to the stream
 * whenever a handle exists. After every successful open they are sent again, because the layer
 * opens streams muted and at the format's own rate.
 */
#include "mmdswaveout.h"

#include <algorithm>

#include "ui_dialogs.h"

namespace audio = vant::audio;

// A writable global rather than a constant. ThreadPriority() reads it each time, so a change takes
// effect for completion threads created afterwards.
TThreadPriority DSWAVEOUT_PRIORITY = tpHigher;

namespace {

std::string Msg(int n) { return LoadResStr(n); }

}  // namespace

TMMDSWaveOut::TMMDSWaveOut(vant::TComponent* owner)
    // Waits for the layer (100 polls 10 ms apart), the stop (500 ms) and the thread.
    : TMMRingWaveOut(owner, Limits{.device_wait_ms = 1000,
                                   .stop_wait_ms = 500,
                                   .thread_wait_ms = 1000,
                                   .min_buffer_size = 256}) {
  // The drivers are listed before SetDeviceID so that device 0 resolves to a real entry and its
  // description. With no drivers the id becomes -2 and the product name becomes the library
  // message.
  drivers_ = DSWaveOutGetDrivers();
  SetDeviceID(0);
}

// Shutdown is called from this destructor so that the Device* overrides still dispatch to this
// class while the stream is torn down.
TMMDSWaveOut::~TMMDSWaveOut() { Shutdown(); }

// Errors: a prefix and a library message, never the platform's text; only an open without an
// output is told as on the wave-out device (TMMRingWaveOut::NoOutput).

std::exception_ptr TMMDSWaveOut::OwnError(const std::string& text) const {
  // Wrapping the text in this class's exception type is what lets IsOwnError, through
  // Holds<EMMDSWaveOutError>, recognise the error later.
  return std::make_exception_ptr(EMMDSWaveOutError(text));
}

// Each operation maps to the name of the layer call it uses. The trailing return covers values
// outside the enum.
std::string TMMDSWaveOut::Prefix(Op op) const {
  switch (op) {
    case Op::Open:
      return "DSWaveOutOpen:\n\r";
    case Op::Close:
      return "DSWaveOutClose:\n\r";
    case Op::Start:
      return "DSWaveOutStarted:\n\r";
    case Op::Thread:
      return "DSWaveOut:\n\r";
    case Op::Prepare:
      return "DSWaveOutPrepareHeader:\n\r";
    case Op::Unprepare:
      return "DSWaveOutUnprepareHeader:\n\r";
    case Op::Write:
      return "DSWaveOutWrite:\n\r";
    case Op::Pause:
      return "DSWaveOutPause:\n\r";
    case Op::Restart:
      return "DSWaveOutRestart:\n\r";
    case Op::Reset:
      return "DSWaveOutReset:\n\r";
    case Op::Position:
      return "DSWaveOutGetPosition:\n\r";
  }
  return "DSWaveOut:\n\r";
}

// The result code is ignored: the text depends only on the operation. Start, Thread and any
// unlisted value all share one message.
std::string TMMDSWaveOut::FailureText(Op op, uint32_t) const {
  switch (op) {
    case Op::Open:
      return Msg(71);
    case Op::Close:
      return Msg(72);
    case Op::Prepare:
      return Msg(67);
    case Op::Unprepare:
      return Msg(68);
    case Op::Write:
      return Msg(69);
    case Op::Pause:
      return Msg(78);
    case Op::Restart:
      return Msg(79);
    case Op::Reset:
      return Msg(77);
    case Op::Position:
      return Msg(66);
    case Op::Start:
    case Op::Thread:
      break;
  }
  return Msg(86);
}

void TMMDSWaveOut::CheckStream(const char* prefix, uint32_t result, int message) {
  // Error raises, so a failure never returns here. Any calls queued after this one in the same
  // method are skipped.
  if (result != DSWAVE_OK) Error(prefix + Msg(message));
}

// Properties.

void TMMDSWaveOut::SetDeviceID(int32_t value) {
  CheckClosed();
  // The requested id is kept even when it is out of range, so FindDevices can apply it again once
  // drivers appear.
  asked_device_ = value;
  // Example: with three drivers, 2 selects the third driver, while 3 or -1 are stored as -2.
  if (value >= 0 && value < static_cast<int32_t>(drivers_.size())) {
    device_id_ = value;
    product_name_ = drivers_[value].description;
  } else {
    device_id_ = -2;
    product_name_ = Msg(50);
  }
}

bool TMMDSWaveOut::FindDevices() {
  // Only an empty list is read again. A listed driver that has since gone is found when the open
  // answers DSWAVE_NOOUTPUT, which MeansNoOutput recognises.
  if (drivers_.empty()) {
    drivers_ = DSWaveOutGetDrivers();
    if (!drivers_.empty()) SetDeviceID(asked_device_);
  }
  return !drivers_.empty();
}

void TMMDSWaveOut::SetNumBuffers(int32_t value) {
  // Values outside 2..MAXOUTBUFFERS are ignored without any error.
  if (value < 2 || value > MAXOUTBUFFERS) return;
  SetRingSize(value);
}

void TMMDSWaveOut::SetCallBackMode(int value) {
  CheckClosed();
  // cmCallback is refused with a message box, and the mode stays as it was. Every other value goes
  // to SetMode unchanged.
  if (value == cmCallback) {
    vant::GetDialogAnswerer().MessageBox("\"CallBacks\" are not supported with DirectSound",
                                         "TMMDSWaveOut", vant::MB_OK);
    return;
  }
  SetMode(static_cast<TMMCBMode>(value));
}

void TMMDSWaveOut::SetVolume(int32_t value) {
  // Example: 500 becomes STREAM_VOLUME_MAX. While no stream is open the value is only stored;
  // DeviceOpen sends it later.
  volume_ = std::clamp(value, audio::STREAM_VOLUME_MIN, audio::STREAM_VOLUME_MAX);
  if (handle_) CheckStream("DSWaveOutSetVolume:\n\r", DSWaveOutSetVolume(GetHandle(), volume_), 74);
}

int32_t TMMDSWaveOut::GetVolume() {
  // The layer's answer is ignored here, so volume_ is returned whatever the call did.
  if (handle_) DSWaveOutGetVolume(GetHandle(), &volume_);
  return volume_;
}

void TMMDSWaveOut::SetPan(int32_t value) {
  pan_ = std::clamp(value, audio::STREAM_PAN_LEFT, audio::STREAM_PAN_RIGHT);
  if (handle_) CheckStream("DSWaveOutSetPan:\n\r", DSWaveOutSetPan(GetHandle(), pan_), 75);
}

int32_t TMMDSWaveOut::GetPan() {
  if (handle_) DSWaveOutGetPan(GetHandle(), &pan_);
  return pan_;
}

void TMMDSWaveOut::SetRate(int32_t value) {
  // Below the layer's lowest rate only 0 (the format's own) makes sense.
  rate_ = std::clamp<int32_t>(value, 0, audio::STREAM_RATE_MAX);
  // Example: 50 becomes STREAM_RATE_MIN, -5 becomes 0, and 0 stays 0, meaning the format's own
  // rate.
  if (rate_ > 0 && rate_ < static_cast<int32_t>(audio::STREAM_RATE_MIN)) {
    rate_ = audio::STREAM_RATE_MIN;
  }
  if (handle_) {
    CheckStream("DSWaveOutSetPlayBackRate:\n\r", DSWaveOutSetPlayBackRate(GetHandle(), rate_), 76);
  }
}

int32_t TMMDSWaveOut::GetRate() {
  if (handle_) {
    uint32_t rate = 0;
    // rate_ is overwritten only on success, so a failed query returns the last value set.
    if (DSWaveOutGetPlayBackRate(GetHandle(), &rate) == DSWAVE_OK) {
      rate_ = static_cast<int32_t>(rate);
    }
  }
  return rate_;
}

void TMMDSWaveOut::ApplyStreamSettings() {
  // The order is volume, then pan, then rate. If volume fails, the raise means pan and rate are
  // never sent.
  CheckStream("DSWaveOutSetVolume:\n\r", DSWaveOutSetVolume(GetHandle(), volume_), 74);
  CheckStream("DSWaveOutSetPan:\n\r", DSWaveOutSetPan(GetHandle(), pan_), 75);
  CheckStream("DSWaveOutSetPlayBackRate:\n\r", DSWaveOutSetPlayBackRate(GetHandle(), rate_), 76);
}

// The layer.

uint32_t TMMDSWaveOut::DeviceQuery() {
  // No handle and no callback are passed, only WAVE_FORMAT_QUERY, so nothing is opened; only the
  // answer matters.
  return DSWaveOutOpen(nullptr, device_id_, GetPWaveFormat(), nullptr, audio::WAVE_FORMAT_QUERY);
}

uint32_t TMMDSWaveOut::DeviceOpen() {
  const uint32_t flags =
      audio::CALLBACK_FUNCTION | DSWAVE_CTRLVOLUME | DSWAVE_CTRLPAN | DSWAVE_CTRLFREQUENCY;
  HDSWAVEOUT h = nullptr;
  const uint32_t r = DSWaveOutOpen(
      &h, device_id_, GetPWaveFormat(),
      [this](HDSWAVEOUT, uint32_t msg, PMMWaveHdr hdr) { DriverCallback(msg, hdr); }, flags);
  // handle_ takes whatever the layer left in h, whether or not the open succeeded.
  handle_ = h;
  // The stream opens muted at its format's rate: it takes the device's settings at once.
  if (r == DSWAVE_OK) ApplyStreamSettings();
  return r;
}

uint32_t TMMDSWaveOut::DeviceClose() { return DSWaveOutClose(GetHandle()); }
uint32_t TMMDSWaveOut::DevicePrepare(PMMWaveHdr hdr) {
  return DSWaveOutPrepareHeader(GetHandle(), hdr);
}
uint32_t TMMDSWaveOut::DeviceUnprepare(PMMWaveHdr hdr) {
  return DSWaveOutUnprepareHeader(GetHandle(), hdr);
}
uint32_t TMMDSWaveOut::DeviceWrite(PMMWaveHdr hdr) { return DSWaveOutWrite(GetHandle(), hdr); }
uint32_t TMMDSWaveOut::DevicePause() { return DSWaveOutPause(GetHandle()); }
uint32_t TMMDSWaveOut::DeviceRestart() { return DSWaveOutRestart(GetHandle()); }
uint32_t TMMDSWaveOut::DeviceReset() { return DSWaveOutReset(GetHandle()); }
uint32_t TMMDSWaveOut::DeviceResetGoingOn() { return DSWaveOutResetGoingOn(GetHandle()); }

uint32_t TMMDSWaveOut::DevicePosition(uint32_t* samples) {
  audio::MMTime t;
  t.wType = audio::TIME_SAMPLES;
  // Only TIME_SAMPLES is asked for. For any other unit the layer switches the unit and fails, and
  // t.value is copied out regardless of the result.
  const uint32_t r = DSWaveOutGetPosition(GetHandle(), &t);
  *samples = t.value;
  return r;
}
