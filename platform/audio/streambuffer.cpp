/*
 * Keeps a ring of sound frames that the caller fills through Lock and Unlock and that the
 * backend's thread reads through Render, which copies or resamples from the fractional ring
 * position pos_ and applies per-channel gains. Each render records in map_ which output frames
 * carried which ring frames, so the heard position is found from the output frames rendered less
 * those the backend still holds. Create opens and starts the backend stream, which renders silence
 * until Play. Stop and a change of gains drop what the backend holds, and its answer comes back
 * through TakeBack, which moves pos_ back. mutex_ guards all state, and the backend is called
 * outside it.
 */
#include "streambuffer.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>

namespace vant::audio {
namespace {

// Hundredths of a decibel to an amplitude factor, 10^(dB/20): -600 gives 10^-0.3, about 0.5. At
// the minimum or below it mutes.
double Gain(int32_t hundredths_db) {
  if (hundredths_db <= STREAM_VOLUME_MIN) return 0.0;
  return std::pow(10.0, hundredths_db / 2000.0);
}

// One sample of the format as a value in -1..1, and back (rounded, clipped).
double Decode(const uint8_t* p, const WaveFormatEx& f) {
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  switch (f.wBitsPerSample) {
    case 8:
      // Eight-bit samples are unsigned around 128: byte 0 gives -1.0, 255 gives about 0.992.
      return (p[0] - 128) / 128.0;
    case 16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v / 32768.0;
    }
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v / 2147483648.0;
    }
  }
}

void Encode(double v, uint8_t* p, const WaveFormatEx& f) {
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    const float x = static_cast<float>(v);
    std::memcpy(p, &x, 4);
    return;
  }
  switch (f.wBitsPerSample) {
    case 8:
      // The clamp keeps full scale in range: 1.0 gives 128+128 = 256, stored as 255.
      p[0] = static_cast<uint8_t>(std::clamp(std::lround(v * 128.0) + 128, 0L, 255L));
      return;
    case 16: {
      // 1.0 rounds to 32768 and is clipped to 32767.
      const auto x = static_cast<int16_t>(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
      std::memcpy(p, &x, 2);
      return;
    }
    default: {
      // llround, because the product exceeds a 32-bit long where long has 32 bits.
      const auto x = static_cast<int32_t>(
          std::clamp(std::llround(v * 2147483648.0), -2147483648LL, 2147483647LL));
      std::memcpy(p, &x, 4);
      return;
    }
  }
}

int64_t Wrap(double frame, int64_t frames) {
  // The remainder of a negative frame is negative, so it is moved up: frame -1.5 in 100 floors to
  // -2, which becomes 98.
  const int64_t f = static_cast<int64_t>(std::floor(frame)) % frames;
  return f < 0 ? f + frames : f;
}

}  // namespace

std::vector<StreamDriver> ListStreamDrivers() {
  Backend& backend = GetBackend();
  std::vector<StreamDriver> drivers;
  const int count = backend.DeviceCount();
  for (int i = 0; i < count; ++i) {
    WaveOutCaps caps;
    if (!backend.GetCaps(i, &caps)) continue;
    // Device 0 is given an empty name, which stands for the backend's default output.
    drivers.push_back({caps.szPname, i == 0 ? std::string() : caps.szPname});
  }
  return drivers;
}

// The size is rounded down to whole frames, with at least one frame: 1000 bytes at a 4-byte block
// give 250 frames, and 2 bytes give one frame of 4 bytes.
StreamBuffer::StreamBuffer(const WaveFormatEx& format, uint32_t bytes)
    : format_(format),
      size_(std::max<uint32_t>(bytes / format.nBlockAlign, 1) * format.nBlockAlign),
      frames_(size_ / format.nBlockAlign),
      silence_(format.wFormatTag == WAVE_FORMAT_PCM && format.wBitsPerSample == 8 ? 128 : 0),
      ring_(size_, silence_) {}

std::unique_ptr<StreamBuffer> StreamBuffer::Create(int driver, const WaveFormatEx& format,
                                                   uint32_t bytes, MMRESULT* error) {
  Backend& backend = GetBackend();
  // The checks run in this order, so a bad format is reported before a bad device.
  if (!IsPlayableFormat(format)) {
    *error = WAVERR_BADFORMAT;
    return nullptr;
  }
  if (driver < 0 || driver >= backend.DeviceCount()) {
    *error = MMSYSERR_BADDEVICEID;
    return nullptr;
  }
  if (!backend.Supports(driver, format)) {
    *error = WAVERR_BADFORMAT;
    return nullptr;
  }
  std::unique_ptr<StreamBuffer> buffer(new StreamBuffer(format, bytes));
  *error = MMSYSERR_NOERROR;
  // The error is preset so that a backend returning null without setting it still yields
  // MMSYSERR_ERROR.
  buffer->stream_ = backend.Open(driver, format, buffer.get(), error);
  if (!buffer->stream_) {
    if (*error == MMSYSERR_NOERROR) *error = MMSYSERR_ERROR;
    return nullptr;
  }
  // The renderer runs from now on; it renders silence until Play.
  buffer->stream_->Start();
  return buffer;
}

// The stream goes first, so the backend's renderer, which reads this buffer, is let go before any
// member is destroyed.
StreamBuffer::~StreamBuffer() { stream_.reset(); }

uint8_t* StreamBuffer::Lock(uint32_t offset, uint32_t bytes) {
  std::lock_guard lock(mutex_);
  if (locked_ || bytes > size_) return nullptr;
  // The caller writes into scratch space filled with silence, not into the ring. Only one lock may
  // be open at a time.
  scratch_.assign(bytes, silence_);
  lock_offset_ = offset % size_;
  locked_ = true;
  return scratch_.data();
}

bool StreamBuffer::Unlock() {
  std::lock_guard lock(mutex_);
  if (!locked_) return false;
  locked_ = false;
  const uint32_t first =
      std::min<uint32_t>(static_cast<uint32_t>(scratch_.size()), size_ - lock_offset_);
  std::memcpy(ring_.data() + lock_offset_, scratch_.data(), first);
  std::memcpy(ring_.data(), scratch_.data() + first, scratch_.size() - first);
  return true;
}

void StreamBuffer::Clear() {
  std::lock_guard lock(mutex_);
  std::fill(ring_.begin(), ring_.end(), silence_);
}

void StreamBuffer::Play() {
  {
    std::lock_guard lock(mutex_);
    if (playing_) return;
    playing_ = true;
  }
  // Outside the lock: the backend renders at once, and Render takes this lock.
  stream_->Resume();
  stream_->Kick();
}

void StreamBuffer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!playing_) return;
    playing_ = false;
  }
  // Where the backend cannot discard, what it holds plays out, and Render then yields silence.
  if (stream_->CanDiscard()) stream_->Discard(true);
}

void StreamBuffer::TakeBack(int64_t bytes) {
  std::lock_guard lock(mutex_);
  // The backend knows what it dropped better than our estimate of what was unheard: the
  // position stands where its answer places it.
  const int64_t frames = std::clamp<int64_t>(bytes / format_.nBlockAlign, 0, rendered_);
  rendered_ -= frames;
  latency_ = std::max<int64_t>(latency_ - frames, 0);
  // The ring frames those output frames carried are read again by the next Play.
  if (const auto reached = map_.TakeBack(rendered_)) pos_ = std::min(pos_, *reached);
  heard_max_ = std::min(heard_max_, pos_);
}

bool StreamBuffer::IsPlaying() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

double StreamBuffer::HeardLocked() const {
  const int64_t align = format_.nBlockAlign;
  // Bytes the backend reports heard since its last render, in frames, capped at what it still
  // holds.
  const int64_t since = stream_ ? std::min(stream_->HeardSinceRender() / align, latency_) : 0;
  // Silence rendered while stopped follows a render: it moves nothing.
  const double heard = map_.Advance(rendered_ - latency_ + since).value_or(heard_max_);
  // The heard position never moves back between calls and never passes the read position.
  heard_max_ = std::clamp(heard, heard_max_, pos_);
  return heard_max_;
}

void StreamBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
  std::lock_guard lock(mutex_);
  const int64_t align = format_.nBlockAlign;
  if (play) *play = static_cast<uint32_t>(Wrap(HeardLocked(), frames_) * align);
  // The read position is fractional when resampling, so the write cursor is rounded up to a whole
  // frame.
  if (write) *write = static_cast<uint32_t>(Wrap(std::ceil(pos_), frames_) * align);
}

void StreamBuffer::GetStreamPosition(int64_t* play, int64_t* write) const {
  std::lock_guard lock(mutex_);
  const int64_t align = format_.nBlockAlign;
  if (play) *play = static_cast<int64_t>(std::floor(HeardLocked())) * align;
  if (write) *write = static_cast<int64_t>(std::ceil(pos_)) * align;
}

int StreamBuffer::QueueMs() const {
  const uint64_t rate = std::max<uint32_t>(format_.nAvgBytesPerSec, 1);
  // 40 % of the ring's length in milliseconds, rounded: 176400 bytes at 176400 bytes a second give
  // 400.
  const auto most = static_cast<int>((uint64_t{size_} * 400 + rate / 2) / rate);
  return std::max(std::min(DeepQueueMs(), most), 1);
}

void StreamBuffer::SetCurrentPosition(uint32_t offset) {
  std::lock_guard lock(mutex_);
  // A partial frame in the offset is dropped. -1 lifts the streaming limit, and the map of past
  // renders no longer applies.
  pos_ = static_cast<double>((offset % size_) / format_.nBlockAlign);
  heard_max_ = pos_;
  written_to_ = -1;
  map_.Clear();
}

void StreamBuffer::NewSoundNext() { stream_->NewSoundNext(); }

void StreamBuffer::SetWrittenTo(int64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    written_to_ = std::max<int64_t>(bytes / format_.nBlockAlign, 0);
    // Kicks only if the renderer ran short since the last call and the buffer is playing.
    if (!std::exchange(starved_, false) || !playing_) return;
  }
  // The renderer waits for this: outside our lock, as the backend renders at once.
  stream_->Kick();
}

template <typename T>
MMRESULT StreamBuffer::Store(T value, int64_t low, int64_t high, T& field) {
  // Checked before the lock. For a rate of 0 the range is 0..0.
  if (value < low || value > high) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(mutex_);
  field = value;
  return MMSYSERR_NOERROR;
}

template <typename T>
T StreamBuffer::Load(const T& field) const {
  std::lock_guard lock(mutex_);
  return field;
}

MMRESULT StreamBuffer::SetVolume(int32_t volume) {
  const MMRESULT r = Store(volume, STREAM_VOLUME_MIN, STREAM_VOLUME_MAX, volume_);
  if (r == MMSYSERR_NOERROR) GainsChanged();
  return r;
}
int32_t StreamBuffer::GetVolume() const { return Load(volume_); }
MMRESULT StreamBuffer::SetPan(int32_t pan) {
  const MMRESULT r = Store(pan, STREAM_PAN_LEFT, STREAM_PAN_RIGHT, pan_);
  if (r == MMSYSERR_NOERROR) GainsChanged();
  return r;
}

void StreamBuffer::GainsChanged() {
  {
    std::lock_guard lock(mutex_);
    const double gain = Gain(volume_);
    Gains gains;
    gains.fill(gain);
    // A pan to one side attenuates the other.
    if (format_.nChannels > 1) {
      // A positive pan attenuates the left: pan 600 gives left Gain(-600), about 0.5, and right
      // Gain(0) = 1. Further channels keep the volume gain alone.
      gains[0] = gain * Gain(std::min(-pan_, 0));
      gains[1] = gain * Gain(std::min(pan_, 0));
    }
    // Unchanged gains discard nothing.
    if (gains == gains_) return;
    gains_ = gains;
    if (!playing_ || !stream_->CanDiscard()) return;
  }
  // What the backend holds was rendered with the old gains: it is dropped and rendered again from
  // the first frame not heard (the answer comes as TakeBack), so the change is heard at once
  // however deep the queue. Outside our lock: the backend's renderer holds its own lock while it
  // takes ours.
  stream_->Discard(true);
  stream_->Resume();
}
int32_t StreamBuffer::GetPan() const { return Load(pan_); }

MMRESULT StreamBuffer::SetFrequency(uint32_t rate) {
  // 0 stands for the format's own rate.
  return rate == 0 ? Store(rate, 0, 0, rate_)
                   : Store(rate, STREAM_RATE_MIN, STREAM_RATE_MAX, rate_);
}

uint32_t StreamBuffer::GetFrequency() const {
  const uint32_t rate = Load(rate_);
  return rate == 0 ? format_.nSamplesPerSec : rate;
}

// Rendering (the backend's thread).

size_t StreamBuffer::Render(uint8_t* out, size_t bytes, int64_t latency_bytes, bool sound_only) {
  const int64_t align = format_.nBlockAlign;
  const int64_t frames = static_cast<int64_t>(bytes) / align;
  std::lock_guard lock(mutex_);
  if (!playing_) {
    std::memset(out, silence_, bytes);
    // Played only where the backend plays silence it is handed.
    latency_ = std::max<int64_t>((latency_bytes - (sound_only ? bytes : 0)) / align, 0);
    // Unplayed silence adds no output frames.
    if (!sound_only) rendered_ += frames;
    return 0;
  }
  // Ring frames per output frame: 22050 against a 44100 format gives 0.5.
  const double step = rate_ == 0 ? 1.0 : static_cast<double>(rate_) / format_.nSamplesPerSec;
  // A streaming writer's ring is read no further than written (a resampled frame also needs
  // the one after it).
  int64_t sound = frames;
  if (written_to_ >= 0) {
    // Room up to the written frame: written_to_ 1000 and pos_ 900 give 100 frames at step 1. At
    // step 0.5 the frame after is kept back, so 99 of room gives 198 output frames.
    const double room = static_cast<double>(written_to_) - pos_ - (step == 1.0 ? 0.0 : 1.0);
    sound = std::clamp<int64_t>(static_cast<int64_t>(std::floor(room / step)), 0, frames);
    starved_ = sound < frames;
  }
  // Only the sound is played where the backend plays only what it is answered.
  const int64_t output = sound_only ? sound : frames;
  latency_ = std::max<int64_t>((latency_bytes - (frames - output) * align) / align, 0);
  map_.Append(rendered_, sound, pos_, step);
  // Volume 0 and pan 0 give gain 1 on every channel, so bytes are copied as they are.
  if (step == 1.0 && volume_ == 0 && pan_ == 0) {
    CopyOutLocked(out, sound);
  } else {
    ResampleLocked(out, sound, step);
  }
  // The rest of the output is silence, and only the sound's bytes are returned.
  std::memset(out + sound * align, silence_, static_cast<size_t>((frames - sound) * align));
  pos_ += static_cast<double>(sound) * step;
  rendered_ += output;
  return static_cast<size_t>(sound * align);
}

void StreamBuffer::CopyOutLocked(uint8_t* out, int64_t frames) {
  const int64_t align = format_.nBlockAlign;
  int64_t at = Wrap(pos_, frames_);
  // At most two copies: up to the ring's end, then from its start.
  while (frames > 0) {
    const int64_t n = std::min(frames, frames_ - at);
    std::memcpy(out, ring_.data() + at * align, static_cast<size_t>(n * align));
    out += n * align;
    frames -= n;
    at = 0;
  }
}

void StreamBuffer::ResampleLocked(uint8_t* out, int64_t frames, double step) {
  const int channels = format_.nChannels;
  const int width = format_.nBlockAlign / channels;
  double src = pos_;
  for (int64_t i = 0; i < frames; ++i, src += step) {
    const int64_t a = Wrap(src, frames_);
    // Linear interpolation between a frame and the next, wrapping at the ring's end. A whole
    // position skips the second decode.
    const int64_t b = (a + 1) % frames_;
    const double frac = src - std::floor(src);
    const uint8_t* pa = ring_.data() + a * format_.nBlockAlign;
    const uint8_t* pb = ring_.data() + b * format_.nBlockAlign;
    for (int c = 0; c < channels; ++c) {
      double v = Decode(pa + c * width, format_);
      if (frac != 0.0) v += (Decode(pb + c * width, format_) - v) * frac;
      Encode(v * gains_[c], out + c * width, format_);
    }
    out += format_.nBlockAlign;
  }
}

}  // namespace vant::audio
