/*
 * Implements the wave-out calls the header declares by checking their arguments, turning engine
 * device numbers into backend indexes and handing each handle-based call to the WaveOutDevice the
 * handle names. A registry maps each open handle, which is the device's own address, to a shared
 * pointer that owns it. waveOutOpen adds the device before opening it and removes it again if the
 * open fails; waveOutClose removes it only once the device's Close succeeds. Every other call
 * looks its handle up first and answers MMSYSERR_INVALHANDLE when the handle is not there.
 */
#include "waveout.h"

#include <map>
#include <memory>
#include <mutex>

#include "audiobackend.h"
#include "neverdestroyed.h"
#include "waveoutdevice.h"

namespace vant::audio {
namespace {

// Live handles. A call looks its handle up here and keeps the device alive while it runs, so a
// stale or foreign handle is answered with MMSYSERR_INVALHANDLE instead of touching freed memory.
struct Registry {
  std::mutex mutex;
  std::map<HWAVEOUT, std::shared_ptr<WaveOutDevice>> devices;
};

Registry& Handles() {
  static NeverDestroyed<Registry> registry;  // outlives every static destructor that might close
  return *registry;
}

// The registry lock covers only the lookup. The device call in WithDevice runs without it, holding
// the returned shared pointer.
std::shared_ptr<WaveOutDevice> Find(HWAVEOUT h) {
  Registry& r = Handles();
  std::lock_guard lock(r.mutex);
  auto it = r.devices.find(h);
  return it == r.devices.end() ? nullptr : it->second;
}

template <typename F>
MMRESULT WithDevice(HWAVEOUT h, F&& f) {
  auto device = Find(h);
  return device ? f(*device) : MMSYSERR_INVALHANDLE;
}

// Device numbers as the engine uses them: the mapper is the default output, device 0.
bool ResolveDevice(int device, int* index) {
  // With no outputs, every device number fails, including the mapper. Example with two outputs:
  // WAVE_MAPPER (-1) and 0 both resolve to index 0, 1 resolves to 1, and 2 or -2 are refused.
  const int count = GetBackend().DeviceCount();
  if (count <= 0) return false;
  if (device == WAVE_MAPPER) device = 0;
  if (device < 0 || device >= count) return false;
  *index = device;
  return true;
}

}  // namespace

bool IsPlayableFormat(const WaveFormatEx& f) {
  const bool pcm = f.wFormatTag == WAVE_FORMAT_PCM &&
                   (f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 32);
  const bool flt = f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f.wBitsPerSample == 32;
  if (!pcm && !flt) return false;
  if (f.nChannels < 1 || f.nChannels > 8) return false;
  if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 384000) return false;
  // Example: 16-bit stereo at 44,100 Hz needs a block align of 2 * 16 / 8 = 4 and a byte rate of
  // 44,100 * 4 = 176,400.
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

uint32_t waveOutGetNumDevs() {
  const int n = GetBackend().DeviceCount();
  // A negative count from the backend is reported as zero devices.
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

MMRESULT waveOutGetDevCaps(int device, WaveOutCaps* caps) {
  if (!caps) return MMSYSERR_INVALPARAM;
  int index = 0;
  // Checked before the device number, so a system with no outputs reports MMSYSERR_NODRIVER rather
  // than MMSYSERR_BADDEVICEID.
  if (waveOutGetNumDevs() == 0) return MMSYSERR_NODRIVER;
  if (!ResolveDevice(device, &index)) return MMSYSERR_BADDEVICEID;
  return GetBackend().GetCaps(index, caps) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* out, int device, const WaveFormatEx* format,
                     WaveOutCallback callback, uint32_t flags) {
  const bool query = flags & WAVE_FORMAT_QUERY;
  if (!format || (!query && !out)) return MMSYSERR_INVALPARAM;
  const uint32_t kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  if (kind == CALLBACK_FUNCTION && !callback) return MMSYSERR_INVALPARAM;
  // Cleared after the flag checks, so from here on a failure leaves a non-null `out` pointing at
  // null.
  if (out) *out = nullptr;
  if (waveOutGetNumDevs() == 0) return MMSYSERR_NODRIVER;
  int index = 0;
  if (!ResolveDevice(device, &index)) return MMSYSERR_BADDEVICEID;
  Backend& backend = GetBackend();
  // The layer's own limits are checked first, then whether the backend's chosen output accepts the
  // format.
  if (!IsPlayableFormat(*format) || !backend.Supports(index, *format)) return WAVERR_BADFORMAT;
  // A query ends here without creating a device, which is why `out` may be null for it.
  if (query) return MMSYSERR_NOERROR;

  auto dev = std::make_shared<WaveOutDevice>(
      *format, kind == CALLBACK_FUNCTION ? std::move(callback) : WaveOutCallback());
  {
    // Registered before it opens: the open message may reach the caller, who may then use the
    // handle, before this call returns.
    Registry& r = Handles();
    std::lock_guard lock(r.mutex);
    r.devices[dev.get()] = dev;
  }
  const MMRESULT result = dev->Open(backend, index);
  if (result != MMSYSERR_NOERROR) {
    Registry& r = Handles();
    std::lock_guard lock(r.mutex);
    // On a failed open the handle is withdrawn, so later calls with that address answer
    // MMSYSERR_INVALHANDLE.
    r.devices.erase(dev.get());
    return result;
  }
  *out = dev.get();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT h) {
  auto device = Find(h);
  if (!device) return MMSYSERR_INVALHANDLE;
  const MMRESULT result = device->Close();
  // When Close refuses (for example WAVERR_STILLPLAYING or MMSYSERR_HANDLEBUSY), the handle stays
  // registered and the caller can close it again later.
  if (result == MMSYSERR_NOERROR) {
    Registry& r = Handles();
    std::lock_guard lock(r.mutex);
    r.devices.erase(h);
  }
  return result;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT h, WaveHdr* hdr) {
  return WithDevice(h, [&](WaveOutDevice& d) { return d.Prepare(hdr); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT h, WaveHdr* hdr) {
  return WithDevice(h, [&](WaveOutDevice& d) { return d.Unprepare(hdr); });
}

MMRESULT waveOutWrite(HWAVEOUT h, WaveHdr* hdr) {
  return WithDevice(h, [&](WaveOutDevice& d) { return d.Write(hdr); });
}

MMRESULT waveOutPause(HWAVEOUT h) {
  return WithDevice(h, [](WaveOutDevice& d) { return d.Pause(); });
}

MMRESULT waveOutRestart(HWAVEOUT h) {
  return WithDevice(h, [](WaveOutDevice& d) { return d.Restart(); });
}

MMRESULT waveOutReset(HWAVEOUT h) {
  return WithDevice(h, [](WaveOutDevice& d) { return d.Reset(false); });
}

MMRESULT waveOutResetGoingOn(HWAVEOUT h) {
  // `true` makes the next written sound continue the old sound rather than start a new one.
  return WithDevice(h, [](WaveOutDevice& d) { return d.Reset(true); });
}

MMRESULT waveOutGetPosition(HWAVEOUT h, MMTime* time) {
  return WithDevice(h, [&](WaveOutDevice& d) { return d.GetPosition(time); });
}

MMRESULT waveOutGetErrorText(MMRESULT code, std::string* text) {
  // In the words of the programs' other messages: the user reads them under the call's name.
  static const std::map<MMRESULT, const char*> kTexts = {
      {MMSYSERR_NOERROR, "エラーはありません。"},
      {MMSYSERR_ERROR, "サウンドデバイスで原因不明のエラーが発生しました。"},
      {MMSYSERR_BADDEVICEID, "この番号のサウンド出力デバイスはありません。"},
      {MMSYSERR_NOTENABLED, "サウンドデバイスを開くことができません。"},
      {MMSYSERR_ALLOCATED, "サウンドデバイスは既に使用されています。"},
      {MMSYSERR_INVALHANDLE, "サウンドデバイスのハンドルが無効です。"},
      {MMSYSERR_NODRIVER, "使用できるサウンド出力デバイスがありません。"},
      {MMSYSERR_NOMEM, "サウンドデバイスに必要なメモリーが足りません。"},
      {MMSYSERR_NOTSUPPORTED, "サウンドデバイスはこの操作に対応していません。"},
      {MMSYSERR_BADERRNUM, "不明なエラー番号です。"},
      {MMSYSERR_INVALFLAG, "サウンドデバイスに無効なフラグが渡されました。"},
      {MMSYSERR_INVALPARAM, "サウンドデバイスに無効なパラメーターが渡されました。"},
      {MMSYSERR_HANDLEBUSY, "サウンドデバイスは自身のコールバックの処理中です。"},
      {WAVERR_BADFORMAT, "サウンドデバイスはこのウェーブ形式を再生できません。"},
      {WAVERR_STILLPLAYING, "サウンドデバイスにまだ再生待ちのバッファーがあります。"},
      {WAVERR_UNPREPARED, "バッファーのヘッダーが準備されていません。"},
  };
  auto it = kTexts.find(code);
  // `text` may be null. An unknown code yields an empty text together with MMSYSERR_BADERRNUM.
  if (text) *text = it == kTexts.end() ? std::string() : it->second;
  return it == kTexts.end() ? MMSYSERR_BADERRNUM : MMSYSERR_NOERROR;
}

}  // namespace vant::audio
