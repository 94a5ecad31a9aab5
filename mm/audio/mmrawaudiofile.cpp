/*
 * Reads or writes headerless audio starting at a byte offset, in a named file or in a stream the
 * caller supplies. With an input the component records: each buffer passing through BufferLoad or
 * BufferReady is written at the current position, either as PCM or encoded to µ-law at one byte
 * per sample. Without an input it plays: BufferLoad fills headers from the file, expands µ-law to
 * 16-bit, outputs silence when stopped or disabled, and can loop. Format setters rebuild a PCM
 * WAVEFORMATEX and refuse to run while open. Opened and Closed open and release the stream; a file
 * being replaced is staged and committed on close.
 */
#include "mmrawaudiofile.h"

#include <algorithm>
#include <cstring>

#include "mmdspthread.h"
#include "mmpcmsup.h"
#include "mmulaw.h"
#include "mmutils.h"
#include "mmwavefmt.h"
#include "msgtable.h"
#include "trace.h"

namespace {

// Bytes that must be free on disk beyond each write. If they are not, the recording closes.
constexpr int64_t kSpaceReserve = 10240;
// µ-law output is encoded and written in chunks of this many samples, which is one byte each.
constexpr size_t kScratchSamples = 4096;

[[noreturn]] void Raise(const char* text) { throw EMMRawAudioFileError(text); }

}  // namespace

TMMRawAudioFile::TMMRawAudioFile(vant::TComponent* owner) : TMMDSPComponent(owner) {
  PublishLinks(true, true);
  BuildFormat();
}

TMMRawAudioFile::~TMMRawAudioFile() { Closed(); }

void TMMRawAudioFile::Fire(const vant::TNotifyEvent& event) {
  // Handlers run through GlobalSynchronize; an unassigned event is skipped.
  if (event) GlobalSynchronize([this, &event] { event(this); });
}

void TMMRawAudioFile::CheckClosed() const {
  if (open_) Raise(vant::LibraryMessage(28060));
}

void TMMRawAudioFile::BuildFormat() {
  WAVEFORMATEX f{};
  pcmBuildWaveHeader(f, bits_, channels_, rate_);
  SetPWaveFormat(&f);
}

void TMMRawAudioFile::SetEncoding(TMMRawEncoding value) {
  CheckClosed();
  encoding_ = value;
  // Choosing any encoding resets the width to 16, because SetBitLength refuses 8 bits under µ-law.
  bits_ = 16;
  BuildFormat();
}

void TMMRawAudioFile::SetBitLength(int value) {
  CheckClosed();
  if (value != 8 && value != 16) return;
  if (encoding_ == reuLaw && value != 16) return;
  bits_ = value;
  BuildFormat();
}

void TMMRawAudioFile::SetChannels(int value) {
  CheckClosed();
  if (value != 1 && value != 2) return;
  channels_ = value;
  BuildFormat();
}

void TMMRawAudioFile::SetSampleRate(int value) {
  CheckClosed();
  // Example: 96000 becomes 88200, and 4000 becomes 8000.
  rate_ = std::clamp(value, 8000, 88200);
  BuildFormat();
}

void TMMRawAudioFile::SetOffset(int64_t value) {
  CheckClosed();
  offset_ = std::max<int64_t>(value, 0);
}

void TMMRawAudioFile::SetPWaveFormat(const WAVEFORMATEX* format) {
  if (format != nullptr) {
    // At design time any format is accepted. Otherwise an invalid one raises before rate, bits or
    // channels change.
    if (!HasState(vant::csDesigning) && !pcmIsValidFormat(format)) {
      Raise(vant::LibraryMessage(28062));
    }
    rate_ = static_cast<int>(format->nSamplesPerSec);
    bits_ = format->wBitsPerSample;
    channels_ = format->nChannels;
  }
  TMMDSPComponent::SetPWaveFormat(format);
  const WAVEFORMATEX* held = GetPWaveFormat();
  // 8-bit PCM is unsigned, so its midpoint 128 is silence. Every other format uses 0.
  silence_ = held && held->wFormatTag == WAVE_FORMAT_PCM && held->wBitsPerSample == 8 ? 128 : 0;
}

// ---- the file ----

void TMMRawAudioFile::SetFileName(const std::string& name) {
  // Setting the same name is a no-op even while open. Any other name raises while open.
  if (name == file_name_) return;
  CheckClosed();
  FreeFile();
  file_name_ = name;
  // A size below zero is stored as 0.
  if (!name.empty()) file_size_ = std::max<int64_t>(::GetFileSize(name), 0);
  if (OnChanged) OnChanged(this);
}

void TMMRawAudioFile::LoadFromStream(std::iostream& stream) {
  CheckClosed();
  FreeFile();
  given_ = &stream;
  // The stream is cleared first so tellg works after an earlier end-of-file. The read position is
  // restored after measuring.
  stream.clear();
  const auto at = stream.tellg();
  stream.seekg(0, std::ios::end);
  file_size_ = std::max<int64_t>(static_cast<int64_t>(stream.tellg()), 0);
  stream.seekg(at);
  if (OnChanged) OnChanged(this);
}

void TMMRawAudioFile::FreeFile() {
  // With nothing loaded this returns without firing OnChanged.
  if (file_name_.empty() && given_ == nullptr) return;
  Closed();
  file_name_.clear();
  position_ = 0;
  file_size_ = 0;
  given_ = nullptr;
  if (OnChanged) OnChanged(this);
}

int64_t TMMRawAudioFile::FileBytesToTime(int64_t bytes) const {
  const WAVEFORMATEX* f = GetPWaveFormat();
  if (f == nullptr || bytes <= 0) return 0;
  // Non-µ-law bytes convert through the chain's own format.
  if (encoding_ != reuLaw) return static_cast<int64_t>(wioBytesToTime64(f, uint64_t(bytes)));
  // One µ-law byte per sample, whatever width the samples have in the chain.
  WAVEFORMATEX pcm{};
  pcmBuildWaveHeader(pcm, 16, f->nChannels, static_cast<int>(f->nSamplesPerSec));
  // Example: µ-law, mono, 8000 Hz. 8000 file bytes count as 16000 bytes of 16-bit PCM, which is
  // 1000 ms.
  return static_cast<int64_t>(wioBytesToTime64(&pcm, uint64_t(bytes) * 2));
}

int64_t TMMRawAudioFile::TimeToFileBytes(int64_t ms) const {
  const WAVEFORMATEX* f = GetPWaveFormat();
  if (f == nullptr || ms <= 0) return 0;
  if (encoding_ != reuLaw) return static_cast<int64_t>(wioTimeToBytes64(f, uint64_t(ms)));
  WAVEFORMATEX pcm{};
  pcmBuildWaveHeader(pcm, 16, f->nChannels, static_cast<int>(f->nSamplesPerSec));
  // The reverse: 1000 ms is 16000 PCM bytes, halved to 8000 file bytes.
  return static_cast<int64_t>(wioTimeToBytes64(&pcm, uint64_t(ms))) / 2;
}

int64_t TMMRawAudioFile::GetPlayLength() const {
  if (file_name_.empty() && given_ == nullptr) return 0;
  // Only bytes after the offset count. An offset past the end gives a negative count, which
  // FileBytesToTime turns into 0.
  return FileBytesToTime(file_size_ - offset_);
}

int64_t TMMRawAudioFile::GetPosition() const { return FileBytesToTime(position_); }

void TMMRawAudioFile::SetPosition(int64_t ms) {
  // position_ counts bytes from the offset, not from the start of the file. It is applied to the
  // stream at once only while open.
  position_ = TimeToFileBytes(ms);
  if (stream_) SeekToPosition();
}

void TMMRawAudioFile::SeekToPosition() {
  stream_->clear();
  // Both the read and the write pointer move, since the same stream serves playback or recording.
  stream_->seekg(offset_ + position_);
  stream_->seekp(offset_ + position_);
  if (!*stream_) Raise("Unable to set position");
}

// ---- the chain ----

void TMMRawAudioFile::Opened() {
  TMMDSPComponent::Opened();
  // The base runs first; an already open component stops here.
  if (open_) return;
  if (GetInput()) {
    SetPWaveFormat(GetInput()->GetPWaveFormat());
    // Without a format or a target the component stays closed and open_ remains false.
    if (GetPWaveFormat() == nullptr || (file_name_.empty() && given_ == nullptr)) return;
    if (!file_name_.empty()) {
      const int64_t size = std::max<int64_t>(::GetFileSize(file_name_), 0);
      const bool append = !overwrite_ && size > 0;
      std::string path = file_name_;
      // A recording goes on at the end of the file a link names; a write-protected file is not
      // appended to, as no writer replaces one.
      if (std::filesystem::path named; append && vant::CheckReplaceable(file_name_, named) != 0)
        path.clear();
      if (!append) {
        // The old file stays as it was until the recording closes; a file nobody may write is
        // not replaced.
        staged_ = std::make_unique<vant::ReplacingFile>(file_name_);
        path = staged_->IsOpen() ? staged_->Path().string() : std::string();
      }
      if (!path.empty())
        own_ =
            std::make_unique<std::fstream>(path, std::ios::in | std::ios::out | std::ios::binary);
      // A failed open releases the stream and the staged file and raises, leaving open_ false.
      if (!own_ || !*own_) {
        own_.reset();
        staged_.reset();
        Raise("Unable to open file !");
      }
      file_size_ = append ? size : 0;
      // Recording into a file that holds data goes on at its end.
      position_ = append ? std::max<int64_t>(size - offset_, 0) : 0;
      stream_ = own_.get();
    } else {
      stream_ = given_;
    }
    scratch_.resize(kScratchSamples);
  } else {
    // When GetEmpty holds, the player stays closed.
    if (GetEmpty()) return;
    if (!file_name_.empty()) {
      own_ = std::make_unique<std::fstream>(file_name_, std::ios::in | std::ios::binary);
      if (!*own_) {
        own_.reset();
        Raise("Unable to open file !");
      }
      stream_ = own_.get();
    } else {
      stream_ = given_;
    }
    // The position at open is remembered. Started seeks back to it on each start after a stop.
    start_position_ = GetPosition();
  }
  open_ = true;
  // Moves the stream to offset plus position for either direction.
  SeekToPosition();
  Fire(OnOpen);
}

void TMMRawAudioFile::Closed() {
  if (open_) {
    // Stopping first clears started_, so no buffer is written while the stream is released.
    Stopped();
    position_ = 0;
    open_ = false;
    stream_ = nullptr;
    if (staged_) {
      // The staged file is committed only if the flush succeeded. A failure is traced, not raised.
      const bool written = own_->flush().good();
      own_.reset();
      if (!written || !staged_->Commit()) vant::Trace("raw audio: the recording was not kept");
      staged_.reset();
    }
    own_.reset();
    scratch_.clear();
    scratch_.shrink_to_fit();
    Fire(OnClose);
  }
  TMMDSPComponent::Closed();
}

void TMMRawAudioFile::Started() {
  TMMDSPComponent::Started();
  if (open_ && !started_) {
    started_ = true;
    if (!GetInput()) SetPosition(start_position_);
  }
}

void TMMRawAudioFile::Stopped() {
  started_ = false;
  TMMDSPComponent::Stopped();
}

void TMMRawAudioFile::BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (GetInput()) {
    // The base fills the header from the input, then the filled bytes are written, so the header
    // also travels on down the chain.
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    WriteBuffer(lpWaveHdr);
    return;
  }
  auto& wh = lpWaveHdr->wh;
  if (GetEmpty()) {
    wh.dwBytesRecorded = 0;
    return;
  }
  // Not started, disabled or without a stream: the whole buffer is filled with silence and
  // MoreBuffers is set so playback carries on.
  if (!started_ || !enabled_ || !stream_) {
    std::memset(wh.lpData, silence_, wh.dwBufferLength);
    wh.dwBytesRecorded = wh.dwBufferLength;
    MoreBuffers = true;
    return;
  }
  const bool ulaw = encoding_ == reuLaw;
  // Each µ-law byte expands to two, so only half the buffer is read. Example: a 4096-byte header
  // reads 2048 bytes.
  const int64_t want = ulaw ? wh.dwBufferLength / 2 : wh.dwBufferLength;
  stream_->read(wh.lpData, want);
  int64_t got = std::max<int64_t>(stream_->gcount(), 0);
  position_ += got;
  if (ulaw) {
    // In place, from the last byte to the first, so no byte is overwritten before it is read.
    auto* data = reinterpret_cast<uint8_t*>(wh.lpData);
    for (int64_t i = got - 1; i >= 0; --i) {
      const auto s = static_cast<uint16_t>(uLaw2Linear(data[i]));
      data[2 * i] = static_cast<uint8_t>(s);
      data[2 * i + 1] = static_cast<uint8_t>(s >> 8);
    }
    got *= 2;
  }
  wh.dwBytesRecorded = static_cast<uint32_t>(got);
  // Nothing read: dwBytesRecorded is 0 and MoreBuffers is left untouched.
  if (got == 0) return;
  // Bytes remain after the position, so more buffers follow.
  if (file_size_ - offset_ - position_ >= 1) {
    MoreBuffers = true;
    return;
  }
  TMMLoopRec& loop = lpWaveHdr->LoopRec;
  if (loop.dwLooping == 0) return;
  // dwLoopCount 0 loops endlessly. Otherwise dwLoopsLeft counts down, and looping continues while
  // it stays at or above 0: 1 goes to 0 and loops, 0 goes to -1 and stops.
  if (loop.dwLoopCount > 0) --loop.dwLoopsLeft;
  if (loop.dwLoopCount == 0 || loop.dwLoopsLeft >= 0) {
    SetPosition(0);
    if (OnLooping) OnLooping(this);
    MoreBuffers = true;
    loop.dwLooped = -1;
  }
}

void TMMRawAudioFile::BufferReady(PMMWaveHdr lpWaveHdr) {
  // The buffer is written before being passed on, so later components cannot alter what is stored.
  WriteBuffer(lpWaveHdr);
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMRawAudioFile::WriteBuffer(PMMWaveHdr lpWaveHdr) {
  const auto& wh = lpWaveHdr->wh;
  if (!GetInput() || !started_ || !enabled_ || !stream_ || wh.dwBytesRecorded == 0) return;
  const int64_t bytes = wh.dwBytesRecorded;
  // Only a named file is checked for disk space; a caller's stream is not.
  if (!file_name_.empty() && !GetDiskFree(file_name_, bytes + kSpaceReserve)) {
    // Too little space closes the recording, which also commits a staged file.
    Closed();
    return;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(wh.lpData);
  if (encoding_ == reuLaw) {
    const bool eight = GetBitLength() == 8;
    const int64_t samples = eight ? bytes : bytes / 2;
    for (int64_t done = 0; done < samples;) {
      const int64_t n = std::min<int64_t>(samples - done, kScratchSamples);
      for (int64_t i = 0; i < n; ++i) {
        const int64_t k = done + i;
        // 8-bit unsigned samples map to signed 16-bit by (x-128)*256, so 0 becomes -32768 and 255
        // becomes 32512.
        const int v = eight ? (data[k] - 128) * 256
                            : static_cast<int16_t>(data[2 * k] | data[2 * k + 1] << 8);
        scratch_[static_cast<size_t>(i)] = Linear2uLaw(v, false);
      }
      stream_->write(reinterpret_cast<const char*>(scratch_.data()), n);
      // A failed write closes the recording; position_ has not counted that chunk.
      if (!*stream_) {
        Closed();
        return;
      }
      position_ += n;
      done += n;
    }
  } else {
    stream_->write(wh.lpData, bytes);
    if (!*stream_) {
      Closed();
      return;
    }
    position_ += bytes;
  }
  // The size grows to cover the last written byte and never shrinks here.
  file_size_ = std::max(file_size_, offset_ + position_);
}
