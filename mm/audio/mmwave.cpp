/*
 * Holds one wave, either a file on disc or, when built as a memory wave, a whole file image in
 * memory. Every load yields a TWAVEIOCB block; TakeBlock copies its bounds and InitRegionList
 * turns the start and end samples, minus the cut list, into play regions. OpenFile, SeekToSample
 * and ReadDataBytes walk those regions in order and skip the cuts. Changed notifies observers,
 * except during Assign, which holds back the notification until it ends. Saving, converting and
 * importing stream chunks through CopyToFile into a staged replacing file, reaching the disc only
 * through the current file layer.
 */
#include "mmwave.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>

#include "clock.h"
#include "dispatch.h"
#include "mmpcmsup.h"
#include "msgtable.h"
#include "replacingfile.h"
#include "simplesound.h"
#include "ui_application.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// File layer

int64_t TMMWaveFileLayer::WriteData(TWAVEIOCB* block, const void* data, int64_t bytes) {
  // Each call of the real layer goes straight to its wio or file function. CopyToFile reaches
  // writes, closes, commits and free-space checks only through GetWaveFileLayer, so a layer set
  // with SetWaveFileLayer receives all of them.
  return wioWaveWriteData(block, data, bytes);
}

int TMMWaveFileLayer::CloseWave(TWAVEIOCB* block) { return wioWaveClose(block); }

bool TMMWaveFileLayer::Commit(vant::ReplacingFile& file, int mode) { return file.Commit(mode); }

bool TMMWaveFileLayer::DiskFree(const std::string& path, int64_t needed) {
  return GetDiskFree(path, needed);
}

namespace {

TMMWaveFileLayer g_real_layer;
// Null means the real layer is in use.
TMMWaveFileLayer* g_layer = nullptr;

// The hourglass while a large image is copied, on the GUI thread only (the player window loads
// its memory wave on a worker).
class BusyCursor {
 public:
  // show_ is true only on the GUI thread, so a load on a worker never touches the screen cursor.
  // The destructor restores the saved cursor, which also happens when the copy throws.
  explicit BusyCursor(bool show) : show_(show && vant::GetDispatcher().IsGuiThread()) {
    if (show_) {
      saved_ = vant::Screen->GetCursor();
      vant::Screen->SetCursor(vant::crHourGlass);
    }
  }
  ~BusyCursor() {
    if (show_) vant::Screen->SetCursor(saved_);
  }

 private:
  bool show_;
  vant::TCursor saved_ = vant::crDefault;
};

// SetIOBufSize raises any smaller size to this one.
constexpr int64_t kMinIOBuffer = 8192;
// Only images larger than this show the hourglass while loading.
constexpr int64_t kBusyImageBytes = 500000;
// CopyToFile asks for this much free space on top of each chunk and the I/O buffer.
constexpr int64_t kSpaceReserve = 10240;

// "InfoChunk %s not found" with the id.
std::string InfoNotFound(const std::string& id) {
  // Only the first "%s" is replaced; a message without one is returned unchanged.
  std::string text = vant::LibraryMessage(28132);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, id);
  return text;
}

bool SameFile(const std::string& a, const std::string& b) {
  // Empty names never match. Equal strings match without touching the disc. Otherwise
  // filesystem::equivalent decides, and the error_code turns a missing file into false instead of
  // an exception.
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

}  // namespace

// Setting a null layer through SetWaveFileLayer goes back to the real one.
TMMWaveFileLayer& GetWaveFileLayer() { return g_layer ? *g_layer : g_real_layer; }
void SetWaveFileLayer(TMMWaveFileLayer* layer) { g_layer = layer; }

// ---------------------------------------------------------------------------------------------
// Construction and identity

TMMWave::TMMWave(bool memoryWave) {
  // Only a memory wave owns an image vector. A file wave keeps image_ null for its whole life.
  if (memoryWave) image_ = std::make_unique<std::vector<uint8_t>>();
}

TMMWave::~TMMWave() {
  // With assigning_ set, Changed only records the change, so tearing the wave down notifies no
  // observer.
  assigning_ = true;  // no notifications from a dying wave
  ClearWave();
}

void TMMWave::Fail(int message) const { throw EMMWaveError(vant::LibraryMessage(message)); }

TMMWave::FileStamp TMMWave::StampOf(const std::string& name) {
  struct stat st {};
  // An empty name or a file stat cannot reach gives the default stamp. mtime is folded into
  // nanoseconds, so 5 s and 200 ns become 5000000200.
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return {};
  return {static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

WAVEFORMATEX* TMMWave::GetPWaveFormat() const { return block_ ? block_->wfx.get() : nullptr; }

void TMMWave::Changed() {
  // During Assign the change is only noted; Assign fires one notification at its end if any was
  // noted.
  if (assigning_) {
    changed_while_assigning_ = true;
    return;
  }
  changed_while_assigning_ = false;
  TMMObject::Changed();
  observable_.NotifyObservers(this);
}

void TMMWave::ClearWave() {
  // Clears everything, but a memory wave keeps its empty image vector and so stays a memory wave.
  StopSound();
  if (block_) wioWaveClose(block_.get());
  opened_ = false;
  file_name_.clear();
  stamp_ = {};
  block_.reset();
  regions_.clear();
  region_ = 0;
  region_bytes_ = 0;
  start_sample_ = end_sample_ = position_ = bytes_left_ = total_play_bytes_ = 0;
  if (image_) image_->clear();
}

void TMMWave::TakeBlock(PWAVEIOCB block) {
  // The wave's own sample bounds, position and bytes left start from the block's values.
  block_ = std::move(block);
  start_sample_ = block_->dwFirstSample;
  end_sample_ = block_->dwLastSample;
  position_ = block_->dwPosition;
  bytes_left_ = block_->dwBytesLeft;
}

void TMMWave::FreeWave() {
  // An already empty wave is not cleared again and fires no notification.
  if (!file_name_.empty() || block_ || (image_ && !image_->empty())) {
    ClearWave();
    Changed();
  }
}

void TMMWave::SetPWaveFormat(const WAVEFORMATEX* format) {
  if (format == nullptr) return;
  PWAVEIOCB block;
  // When no block can be built for the format, the wave is left as it was, without an error.
  if (wioCreateFileInfo(block, format) != kWioOk) return;
  SetPWaveIOCB(std::move(block));
}

void TMMWave::SetPWaveIOCB(PWAVEIOCB block) {
  // A memory wave gets its block only from its image, so a block handed in from outside is
  // refused.
  if (IsMemWave()) Fail(28131);
  if (block && block.get() == block_.get()) {
    (void)block.release();  // the caller handed back the block already held
    return;
  }
  ClearWave();
  if (block) {
    // The flag is read before the move empties `block`. A raw block carries its own file name.
    const bool raw = block->dwFlags == kWioRaw;
    TakeBlock(std::move(block));
    if (raw) file_name_ = block_->lpFileName;
  }
  InitRegionList();
  Changed();
}

const uint8_t* TMMWave::GetPWaveData() const {
  if (!IsMemWave()) throw EMMWaveError(vant::LibraryMessage(28063));
  if (image_->empty() || !block_) return nullptr;
  // The sound data starts dwDataOffset bytes into the image, not at its first byte.
  return image_->data() + block_->dwDataOffset;
}

bool TMMWave::IsOwnFile(const std::string& full) const {
  return !IsMemWave() && SameFile(full, file_name_);
}

// ---------------------------------------------------------------------------------------------
// Loading

void TMMWave::LoadFromStream(std::istream& stream) {
  // A file wave ignores streams. The new image and block are fully built before ClearWave, so a
  // stream that fails to load leaves the old wave in place.
  if (!IsMemWave()) return;
  auto image = std::make_unique<std::vector<uint8_t>>();
  stream.clear();
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  stream.seekg(0);
  {
    BusyCursor busy(size > kBusyImageBytes);
    if (size > 0) {
      image->resize(static_cast<size_t>(size));
      stream.read(reinterpret_cast<char*>(image->data()), size);
      // A stream that delivers fewer bytes than it reported shrinks the image to what was actually
      // read.
      image->resize(static_cast<size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
    } else {
      // A stream that cannot tell its size is read to its end.
      stream.clear();
      image->assign(std::istreambuf_iterator<char>(stream), {});
    }
  }
  PWAVEIOCB block;
  if (image->empty() || wioBuildFileInfoFromMem(block, image->data(),
                                                static_cast<int64_t>(image->size())) != kWioOk) {
    Fail(28130);
  }
  ClearWave();
  // The block points into the image's buffer. Moving the unique_ptr moves only the owner, not the
  // buffer.
  image_ = std::move(image);  // the block points into the image, which does not move
  TakeBlock(std::move(block));
  position_ = 0;
  InitRegionList();
  Changed();
}

void TMMWave::SaveToStream(std::ostream& stream) {
  // Writes nothing for a file wave or for an empty memory wave.
  if (!image_ || image_->empty()) return;
  BusyCursor busy(true);
  stream.write(reinterpret_cast<const char*>(image_->data()),
               static_cast<std::streamsize>(image_->size()));
}

void TMMWave::SetFileName(const std::string& name) {
  std::string full = name;
  // Names are compared and stored as full paths, so two spellings of one file count as the same
  // name.
  if (!full.empty()) wioGetFullPathName(full);
  if (IsMemWave()) {
    // An empty name leaves a memory wave unchanged. A file is loaded whole into the image, and the
    // message for a failure depends on whether the file exists.
    if (full.empty()) return;
    std::ifstream file(full, std::ios::binary);
    if (!file) Fail(wioFileExists(full) ? 28133 : 28130);
    try {
      LoadFromStream(file);
    } catch (const EMMWaveError&) {
      Fail(wioFileExists(full) ? 28133 : 28130);
    }
    file_name_ = full;
    return;
  }
  // Naming the current file again does nothing, as long as its size and mtime on disc are
  // unchanged.
  if (!full.empty() && full == file_name_ && StampOf(full) == stamp_) return;
  if (full.empty()) {
    FreeWave();
    return;
  }
  const bool exists = wioFileExists(full);
  PWAVEIOCB block;
  if (exists && wioReadFileInfo(block, full, kWaveForm, kWioFile) == kWioOk) {
    ClearWave();
    TakeBlock(std::move(block));
    file_name_ = full;
    stamp_ = StampOf(full);
    InitRegionList();
    Changed();
    return;
  }
  // A name that exists but does not read as a wave always fails. A missing file fails only when
  // file_must_exist_ is set; otherwise the name is kept with no block, for a file created later.
  if (exists || file_must_exist_) Fail(exists ? 28133 : 28130);
  ClearWave();
  file_name_ = full;  // a file to be made later
  Changed();
}

void TMMWave::ReloadIfReplaced(bool byPath) {
  // Only a file wave that reads an existing file it has neither created nor written is checked.
  // For example, a file made by CreateFile is never reloaded from under its writer.
  if (!block_ || IsMemWave() || block_->dwFlags != kWioFile || block_->created || block_->dirty ||
      file_name_.empty()) {
    return;
  }
  const int64_t now_ms = vant::GetClock().NowMillis();
  // Without byPath, the disc is asked at most once per kWaveFileCheckMillis, since ReadDataBytes
  // calls this for every read.
  if (!byPath && now_ms - stamp_asked_ms_ < kWaveFileCheckMillis) return;
  stamp_asked_ms_ = now_ms;
  if (!byPath && block_->hmmio) {
    // The open file itself tells whether it was changed in place or lost its name.
    vant::riff::FileStamp open;
    // The file that is open still having a name, and the recorded size and mtime, means it was
    // neither replaced nor rewritten.
    if (block_->hmmio->Stamp(open) && open.links > 0 && open.size == stamp_.size &&
        open.mtimeNs == stamp_.mtime) {
      return;
    }
  }
  const FileStamp now = StampOf(file_name_);
  if (now == stamp_) return;
  stamp_ = now;
  PWAVEIOCB fresh;
  const bool wasOpen = opened_;
  // The played position is taken in samples before the old block goes. For example, with 40000
  // play bytes and 10000 left, 30000 bytes are converted.
  const int64_t played = wasOpen ? BytesToSamples(total_play_bytes_ - bytes_left_)
                                 : TimeFormatToSamples(GetPosition());
  if (now.size < 0 || wioReadFileInfo(fresh, file_name_, kWaveForm, kWioFile) != kWioOk) {
    // Gone, or no longer a wave: nothing more is read from it.
    wioWaveClose(block_.get());
    bytes_left_ = 0;
    region_bytes_ = 0;
    return;
  }
  // An end at the last data sample follows the new file's length. An end set earlier keeps its
  // place, clamped to the new data, and start is kept at or before it.
  const bool wholeData = end_sample_ >= block_->dwDataSamples;
  wioWaveClose(block_.get());
  block_ = std::move(fresh);
  end_sample_ = wholeData ? block_->dwLastSample : std::min(end_sample_, block_->dwLastSample);
  start_sample_ = std::min(start_sample_, end_sample_);
  InitRegionList();
  if (!wasOpen) return;
  // A wave that was open is reopened and sent back to the sample it had played up to.
  if (wioWaveOpen(block_.get()) != kWioOk) {
    opened_ = false;
    bytes_left_ = 0;
    region_bytes_ = 0;
    return;
  }
  SeekToSample(played);
}

void TMMWave::Assign(const vant::TPersistent* source) {
  // Assigning null empties the wave and drops its cut list.
  if (source == nullptr) {
    FreeWave();
    SetCutList(nullptr);
    return;
  }
  const auto* src = dynamic_cast<const TMMWave*>(source);
  // A source that is not a TMMWave, or a memory wave assigned into a file wave, goes to the base
  // class Assign.
  if (src == nullptr || (src->IsMemWave() && !IsMemWave())) {
    TMMObject::Assign(source);
    return;
  }
  if (src == this) return;
  assigning_ = true;
  changed_while_assigning_ = false;
  try {
    ClearWave();
    // Because assigning_ is set, this call only records a change. The end of Assign therefore
    // always fires exactly one notification.
    Changed();
    file_must_exist_ = src->file_must_exist_;
    if (IsMemWave()) {
      if (src->IsMemWave() && !src->image_->empty()) {
        std::vector<uint8_t> copy(*src->image_);
        auto image = std::make_unique<std::vector<uint8_t>>(std::move(copy));
        PWAVEIOCB block;
        if (wioBuildFileInfoFromMem(block, image->data(), static_cast<int64_t>(image->size())) !=
            kWioOk) {
          Fail(28130);
        }
        image_ = std::move(image);
        TakeBlock(std::move(block));
        file_name_ = src->file_name_;
      } else if (!src->file_name_.empty()) {
        SetFileName(src->file_name_);
      }
    } else if (!src->file_name_.empty()) {
      SetFileName(src->file_name_);
    } else if (src->GetPWaveFormat()) {
      SetPWaveFormat(src->GetPWaveFormat());
    }
    time_format_ = src->time_format_;
    if (block_) {
      // The copied bounds are clamped to this wave's own data, which may be shorter than the
      // source's, keeping start ≤ end ≤ data samples.
      end_sample_ = std::clamp<int64_t>(src->end_sample_, 0, block_->dwDataSamples);
      start_sample_ = std::clamp<int64_t>(src->start_sample_, 0, end_sample_);
    }
    position_ = src->position_;
    io_buffer_size_ = src->io_buffer_size_;
    cut_list_ = src->cut_list_;
    InitRegionList();
  } catch (...) {
    // Even a failed Assign fires the change it held back, then passes the exception on.
    assigning_ = false;
    if (changed_while_assigning_) Changed();
    throw;
  }
  assigning_ = false;
  if (changed_while_assigning_) Changed();
}

// ---------------------------------------------------------------------------------------------
// Time units and read-only values

int64_t TMMWave::SamplesToBytes(int64_t samples) const {
  // With no format, both conversions answer 0.
  return GetPWaveFormat() ? wioSamplesToBytesEx(block_.get(), samples) : 0;
}

int64_t TMMWave::BytesToSamples(int64_t bytes) const {
  return GetPWaveFormat() ? wioBytesToSamplesEx(block_.get(), bytes) : 0;
}

int64_t TMMWave::SamplesToTimeFormat(int64_t samples) const {
  if (!GetPWaveFormat()) return 0;
  // Milliseconds and bytes are converted; any other time format is taken as samples.
  switch (time_format_) {
    case tfMillisecond:
      return wioSamplesToTimeEx(block_.get(), samples);
    case tfByte:
      return wioSamplesToBytesEx(block_.get(), samples);
    default:
      return samples;
  }
}

int64_t TMMWave::TimeFormatToSamples(int64_t t) const {
  if (!GetPWaveFormat()) return 0;
  switch (time_format_) {
    case tfMillisecond:
      return wioTimeToSamplesEx(block_.get(), t);
    case tfByte:
      return wioBytesToSamplesEx(block_.get(), t);
    default:
      return t;
  }
}

void TMMWave::SetTimeFormat(TMMTimeFormats f) {
  time_format_ = f;
  InitRegionList();
}

int TMMWave::GetBitLength() const {
  const WAVEFORMATEX* f = GetPWaveFormat();
  return f ? f->wBitsPerSample : 0;
}

TMMMode TMMWave::GetMode() const {
  const WAVEFORMATEX* f = GetPWaveFormat();
  if (!f || f->nChannels <= 1) return mMono;
  return f->nChannels == 2 ? mStereo : mMultiChannel;
}

int TMMWave::GetFormatTag() const {
  const WAVEFORMATEX* f = GetPWaveFormat();
  return f ? f->wFormatTag : 0;
}

std::string TMMWave::GetFormatString() const {
  if (!GetPWaveFormat()) return vant::LibraryMessage(28006);
  std::string text;
  wioGetFormatName(GetPWaveFormat(), text);
  return text;
}

int TMMWave::GetSampleRate() const {
  const WAVEFORMATEX* f = GetPWaveFormat();
  // Without a format, the rate reported is 11025.
  return f ? static_cast<int>(f->nSamplesPerSec) : 11025;
}

int64_t TMMWave::GetFileSize() const { return block_ ? block_->dwFileSize : 0; }

int64_t TMMWave::GetDataSize() const {
  // The full data length in the current time format, which ignores the start, end and cuts.
  return block_ ? SamplesToTimeFormat(block_->dwDataSamples) : 0;
}

// ---------------------------------------------------------------------------------------------
// Play regions and position

void TMMWave::SetCutList(TMMCutList* list) {
  cut_list_ = list;
  InitRegionList();
}

// Each region keeps its start and length both in samples and in bytes. The walk takes the cuts in
// list order. For example, with a=0, b=1000 and cuts (100,50) and (500,100), the regions are
// (0,100), (150,350) and (600,400).
void TMMWave::InitRegionList() {
  regions_.clear();
  region_ = 0;
  region_bytes_ = 0;
  if (!GetPWaveFormat()) return;
  int64_t a = RealSamplesToSamples(start_sample_);
  const int64_t b = RealSamplesToSamples(end_sample_);
  const auto add = [this](int64_t from, int64_t length) {
    regions_.push_back({from, SamplesToBytes(from), length, SamplesToBytes(length)});
  };
  const std::vector<std::pair<int64_t, int64_t>> cuts = CutRegions();
  if (cuts.empty()) {
    add(a, b - a);
    return;
  }
  size_t i = 0;
  while (i < cuts.size() && cuts[i].first + cuts[i].second < a) ++i;
  if (i < cuts.size() && cuts[i].first <= a && a < cuts[i].first + cuts[i].second) {
    a = std::max(a, cuts[i].first + cuts[i].second);
  }
  for (;; ++i) {
    if (i < cuts.size() && cuts[i].first < b) {
      if (cuts[i].first - a > 0) add(a, cuts[i].first - a);
      a = cuts[i].first + cuts[i].second;
    } else {
      if (b - a > 0) add(a, b - a);
      break;
    }
  }
  // When cuts cover the whole range, one empty region at `a` is left, so a wave with a format
  // always has at least one region.
  if (regions_.empty()) add(a, 0);
}

void TMMWave::SetStartPos(int64_t t) {
  if (!block_) return;
  // Start is kept in [0, end] and end in [start, data samples], so setting one never pushes the
  // other.
  start_sample_ = std::clamp<int64_t>(TimeFormatToSamples(t), 0, end_sample_);
  InitRegionList();
}

void TMMWave::SetEndPos(int64_t t) {
  if (!block_) return;
  end_sample_ = std::clamp<int64_t>(TimeFormatToSamples(t), start_sample_, block_->dwDataSamples);
  InitRegionList();
}

// -1 means no block.
int64_t TMMWave::GetStartPos() const { return block_ ? SamplesToTimeFormat(start_sample_) : -1; }
int64_t TMMWave::GetEndPos() const { return block_ ? SamplesToTimeFormat(end_sample_) : -1; }

int64_t TMMWave::GetLengthSamples() const {
  if (!block_) return 0;
  // The sum of the regions' lengths, which is the playable length with the cuts removed.
  if (regions_.empty()) return end_sample_ - start_sample_;
  int64_t sum = 0;
  for (const Region& r : regions_) sum += r.lengthSamples;
  return sum;
}

int64_t TMMWave::GetPosition() const { return block_ ? SamplesToTimeFormat(position_) : -1; }

void TMMWave::SetPosition(int64_t t) {
  if (!block_) return;
  SeekToSample(TimeFormatToSamples(t));
}

void TMMWave::SeekToSample(int64_t sample) {
  position_ = sample;
  // A closed wave only records the position. OpenFile seeks it again once the file is open.
  if (!opened_) return;
  const int64_t p = std::clamp<int64_t>(position_, 0, GetLengthSamples());
  position_ = p;
  total_play_bytes_ = GetLengthBytes();
  bytes_left_ = std::max<int64_t>(total_play_bytes_ - SamplesToBytes(p), 0);
  region_ = 0;
  region_bytes_ = 0;
  InitPlayFadeList(true);
  int64_t sum = 0;
  size_t i = 0;
  // Finds the first region whose running sum reaches p. With regions (0,100) and (150,350) and
  // p=120, i is 1 and sum is 450, so the file sample is 150+350-330=170 and 330 samples remain in
  // that region.
  for (; i < regions_.size(); ++i) {
    sum += regions_[i].lengthSamples;
    if (sum >= p) break;
  }
  // Only possible when there are no regions, i.e. the wave has no format.
  if (i == regions_.size()) Fail(28147);
  const Region& r = regions_[i];
  const int64_t fileSample = SamplesToRealSamples(r.startSample + r.lengthSamples - (sum - p));
  // The file seek is tried a second time before the seek fails.
  if (wioWaveSetPosition(block_.get(), fileSample) != kWioOk &&
      wioWaveSetPosition(block_.get(), fileSample) != kWioOk) {
    Fail(28147);
  }
  region_ = i;
  region_bytes_ = SamplesToBytes(sum - p);
}

void TMMWave::InitPlayFadeList(bool) {}

std::vector<std::pair<int64_t, int64_t>> TMMWave::CutRegions() const {
  std::vector<std::pair<int64_t, int64_t>> cuts;
  if (cut_list_ == nullptr) return cuts;
  for (int32_t i = 0; i < cut_list_->Count(); ++i) {
    const TMMCutRegion& r = cut_list_->Get(i);
    cuts.emplace_back(r.dwStartSample, r.dwLengthSamples);
  }
  return cuts;
}

void TMMWave::ApplyPlayFades(uint8_t* data, int64_t bytes) {
  const WAVEFORMATEX* f = GetPWaveFormat();
  // Fades are applied only to PCM data, only when they are not ignored, and only when the list has
  // more than one point.
  if (play_fade_list_ && play_fade_list_->Count() > 1 && !ignore_fades_ &&
      f->wFormatTag == WAVE_FORMAT_PCM) {
    pcmVolumeFade(f, data, bytes, *play_fade_list_);
  }
}

void TMMWave::SetIOBufSize(int64_t n) {
  if (n == io_buffer_size_) return;
  // For example, 1000 becomes 8192. A file that is open takes the new size at once.
  io_buffer_size_ = std::max(n, kMinIOBuffer);
  if (block_ && block_->hmmio) ApplyIOBufferSize(28137);
}

void TMMWave::ApplyIOBufferSize(int message) {
  if (wioSetIOBufferSize(block_.get(), io_buffer_size_) != kWioOk) Fail(message);
}

void TMMWave::SetIgnoreFades(bool b) {
  // Fades are fixed while the file is open, because OpenFile builds the fade list.
  if (opened_) throw EMMWaveError("Change to property while file was open");
  ignore_fades_ = b;
}

void TMMWave::OpenFile() {
  if (!block_) return;
  // The disc is checked without the time throttle, so opening always reads the current file.
  ReloadIfReplaced(true);
  if (wioWaveOpen(block_.get()) != kWioOk) Fail(28138);
  ApplyIOBufferSize(28137);
  InitRegionList();
  InitPlayFadeList(false);
  // opened_ must be true before SetPosition. Otherwise SeekToSample would only store the position
  // and leave bytes_left_ and the region unset.
  opened_ = true;
  SetPosition(GetPosition());
}

void TMMWave::CloseFile() {
  if (block_) {
    const bool wrote = block_->dirty;
    wioWaveClose(block_.get());
    // Our own writes are no replacement of the file.
    if (wrote) stamp_ = StampOf(file_name_);
  }
  opened_ = false;
  position_ = 0;
  bytes_left_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing

int64_t TMMWave::ReadInternal(void* buffer, int64_t bytes) {
  return wioWaveReadData(block_.get(), buffer, bytes);
}

int64_t TMMWave::ReadDataBytes(void* buffer, int64_t bytes) {
  end_block_ = false;
  // Answers -1 when nothing is left to read, or when no buffer or no room is given.
  if (!block_ || bytes_left_ <= 0 || buffer == nullptr || bytes <= 0) return -1;
  ReloadIfReplaced(false);
  if (bytes_left_ <= 0) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t want = std::min(bytes, bytes_left_);
  int64_t got = 0;
  while (want > 0) {
    // Reads within the current region. When that region is used up, reading moves to the next
    // region and seeks the file to that region's real start, which skips the cut between them.
    if (region_bytes_ > 0) {
      const int64_t n = ReadInternal(out + got, std::min(want, region_bytes_));
      if (n <= 0) break;
      got += n;
      want -= n;
      region_bytes_ -= n;
    } else {
      if (region_ + 1 >= regions_.size()) {
        bytes_left_ = 0;
        break;
      }
      ++region_;
      region_bytes_ = regions_[region_].lengthBytes;
      if (wioWaveSetPosition(block_.get(), SamplesToRealSamples(regions_[region_].startSample)) !=
          kWioOk) {
        break;
      }
    }
  }
  // When no byte could be read, up to 4 zero bytes are returned and end_block_ is set. The caller
  // gets data once more, and the reader in SavePlayingPart drops it.
  if (got == 0) {
    // One block of silence ends the data for a reader that waits for bytes.
    const int64_t n = std::min<int64_t>(bytes, 4);
    std::memset(out, 0, static_cast<size_t>(n));
    bytes_left_ = 0;
    region_bytes_ = 0;
    position_ = GetLengthSamples();
    end_block_ = true;
    return n;
  }
  ApplyPlayFades(out, got);
  bytes_left_ = std::max<int64_t>(bytes_left_ - got, 0);
  // The position follows the bytes consumed in play order, not the file offset.
  position_ = BytesToSamples(total_play_bytes_ - bytes_left_);
  return got;
}

int64_t TMMWave::ReadDataSamples(void* buffer, int64_t samples) {
  const int64_t got = ReadDataBytes(buffer, SamplesToBytes(samples));
  // The silence block still counts as data here, converted to samples.
  return got <= 0 ? -1 : BytesToSamples(got);
}

int64_t TMMWave::WriteDataBytes(const void* data, int64_t bytes) {
  if (IsMemWave()) Fail(28131);
  if (!block_) return -1;
  const int64_t got = wioWaveWriteData(block_.get(), data, bytes);
  // The end follows the written data, and the regions are rebuilt to reach it.
  end_sample_ = block_->dwLastSample;
  InitRegionList();
  return got;
}

int64_t TMMWave::WriteDataSamples(const void* data, int64_t samples) {
  if (IsMemWave()) Fail(28131);
  if (!block_) return -1;
  const int64_t got = wioWaveWriteSamples(block_.get(), data, samples);
  end_sample_ = block_->dwLastSample;
  InitRegionList();
  return got;
}

// ---------------------------------------------------------------------------------------------
// Whole files

void TMMWave::CreateFile(const std::string& name, const WAVEFORMATEX* format) {
  // A memory wave cannot create files. A null format or an empty name is ignored without an error.
  if (IsMemWave()) Fail(28131);
  if (format == nullptr || name.empty()) return;
  std::string full = name;
  wioGetFullPathName(full);
  // The file this wave has open is not pulled away from under it.
  if (IsOwnFile(full) && block_ && block_->hmmio) Fail(28139);
  // The new file takes the name's place in one step, as every replacing write does: through a
  // link it is the file the link names, a loop or a write-protected file is refused, and a hard
  // link's other names keep the old file.
  vant::ReplacingFile made(full);
  PWAVEIOCB block;
  if (!made.Commit() || wioCreateFileInfo(block, format) != kWioOk ||
      wioWriteFileInfo(block.get(), made.Target().string()) != kWioOk) {
    Fail(28139);
  }
  // SetPWaveIOCB clears the wave and sets a name only for raw blocks, so the name and stamp are
  // set after it.
  SetPWaveIOCB(std::move(block));
  file_name_ = full;
  stamp_ = StampOf(full);
  ApplyIOBufferSize(28137);
}

void TMMWave::CopyToFile(const std::string& target, TWAVEIOCB* block, int64_t chunk, int64_t total,
                         const ChunkReader& read, const ChunkConverter& convert, int failMessage,
                         int abortMessage) {
  // Writes, the close, the commit and the free-space checks go through the current layer. The
  // header write and the reads go straight to their functions.
  TMMWaveFileLayer& layer = GetWaveFileLayer();
  bool cancel = false;
  // Staged beside the file the target names (its disc: the free space checked is that disc's).
  vant::ReplacingFile staged(target);
  const std::string tmp = staged.Path().string();
  bool ok = staged.IsOpen();
  try {
    ok = ok && wioWriteFileInfo(block, tmp) == kWioOk;
    std::vector<uint8_t> buffer(ok ? static_cast<size_t>(chunk) : 0);
    int64_t done = 0;
    // `done` counts source bytes as read, so progress and the stop at `total` ignore the size
    // change from conversion. A read answering 0 or less ends the loop without failing.
    while (ok && done < total) {
      const int64_t n = read(buffer.data(), chunk);
      if (n <= 0) break;
      const uint8_t* out = buffer.data();
      int64_t outBytes = n;
      if (convert) {
        uint8_t* converted = nullptr;
        outBytes = convert(buffer.data(), n, converted);
        out = converted;
        if (outBytes <= 0) ok = false;
      }
      // Free space is checked before every chunk on the staging file's own disc, for the output
      // bytes plus the I/O buffer plus kSpaceReserve.
      ok = ok && layer.DiskFree(tmp, outBytes + io_buffer_size_ + kSpaceReserve) &&
           layer.WriteData(block, out, outBytes) == outBytes;
      if (!ok) break;
      done += n;
      WinYield(nullptr);
      if (OnProgress) OnProgress(this, done, total, cancel);
      // A progress handler that sets cancel makes the copy fail with abortMessage.
      if (cancel) ok = false;
    }
    ok = ok && layer.CloseWave(block) == kWioOk;
    // The new file gets the mode the target has, else what a plain create would give it.
    ok = ok && layer.Commit(staged, -1);
  } catch (...) {
    block->hmmio.reset();
    throw;
  }
  if (!ok) {
    block->hmmio.reset();  // drop the unfinished file without writing its sizes
    Fail(cancel ? abortMessage : failMessage);
  }
}

void TMMWave::SaveToFile(const std::string& name) {
  // No block or an empty name fails. The source's own format pointer is passed, so SavePlayingPart
  // copies without converting.
  if (!block_ || name.empty()) Fail(28134);
  SavePlayingPart(name, GetPWaveFormat(), 28140, 28141);
}

void TMMWave::ConvertFile(const std::string& name, const WAVEFORMATEX* format) {
  if (format == nullptr || name.empty() || !block_) Fail(28134);
  // Both formats must pass pcmIsValidFormat before any file is touched.
  if (!pcmIsValidFormat(GetPWaveFormat()) || !pcmIsValidFormat(format)) Fail(28144);
  SavePlayingPart(name, format, 28142, 28143);
}

void TMMWave::SavePlayingPart(const std::string& name, const WAVEFORMATEX* format, int failMessage,
                              int abortMessage) {
  std::string full = name;
  wioGetFullPathName(full);
  // A wave never saves over the file it reads.
  if (IsOwnFile(full)) Fail(failMessage);
  const WAVEFORMATEX* source = GetPWaveFormat();
  // Pointers are compared, not contents: only the wave's own format pointer skips conversion.
  const bool convert = format != source;
  try {
    SetPosition(0);
    OpenFile();
    // Seeking to 0 before OpenFile makes bytes_left_ the whole play length with the cuts removed.
    const int64_t total = bytes_left_;
    PWAVEIOCB out;
    if (wioCreateFileInfo(out, format) != kWioOk ||
        wioCopyFileInfo(out.get(), block_.get()) != kWioOk) {
      Fail(failMessage);
    }
    // One second of the source, in whole blocks.
    const int64_t chunk = std::max<int64_t>(
        source->nAvgBytesPerSec / source->nBlockAlign * source->nBlockAlign, source->nBlockAlign);
    // A conversion may give one frame more than the exact ratio; room for a few more.
    std::vector<uint8_t> converted(
        convert ? static_cast<size_t>(
                      std::max<int64_t>(PCMCONVERTSIZEOUTPUTDATA(format, source, chunk), 0) +
                      4 * int64_t{format->nBlockAlign})
                : 0);
    ChunkConverter converter;
    if (convert) {
      converter = [&](const uint8_t* in, int64_t n, uint8_t*& result) {
        result = converted.data();
        return PCMCONVERT(format, converted.data(), source, in, n);
      };
    }
    CopyToFile(
        full, out.get(), chunk, total,
        [this](uint8_t* buffer, int64_t n) {
          const int64_t got = ReadDataBytes(buffer, n);
          // The silence block that ends ReadDataBytes is reported as 0, so it ends the copy
          // without being written.
          return end_block_ ? 0 : got;
        },
        converter, failMessage, abortMessage);
  } catch (...) {
    // The file is closed on both paths, which resets the position to 0.
    CloseFile();
    throw;
  }
  CloseFile();
}

void TMMWave::ImportFromRaw(const std::string& name, int bits, int channels, int rate) {
  // Only 8 or 16 bits and 1 or 2 channels are accepted, and pcmBuildWaveHeader must give a block
  // size and a rate.
  if (name.empty() || (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) Fail(28134);
  WAVEFORMATEX f{};
  pcmBuildWaveHeader(f, bits, channels, rate);
  if (f.nBlockAlign == 0 || f.nSamplesPerSec == 0) Fail(28134);
  std::string source = name;
  wioGetFullPathName(source);
  // The target is the source path with a .WAV extension. A source already named so would overwrite
  // itself, and is refused.
  const std::string target = fs::path(source).replace_extension(".WAV").string();
  if (SameFile(target, source) || IsOwnFile(target)) Fail(28135);
  auto raw = vant::riff::RiffFile::Open(source, vant::riff::Mode::kRead);
  if (!raw || raw->Size() == 0) Fail(28135);
  PWAVEIOCB out;
  if (wioCreateFileInfo(out, &f) != kWioOk) Fail(28135);
  const int64_t chunk = std::max<int64_t>(f.nAvgBytesPerSec, f.nBlockAlign);
  CopyToFile(
      target, out.get(), chunk, static_cast<int64_t>(raw->Size()),
      [&raw](uint8_t* buffer, int64_t n) { return raw->Read(buffer, static_cast<size_t>(n)); }, {},
      28135, 28136);
  // The raw file is closed before the new wave file is loaded by name.
  raw.reset();
  SetFileName(target);
}

// ---------------------------------------------------------------------------------------------
// INFO and DISP

void TMMWave::GetInfoChunk(const std::string& id, std::string& text) const {
  // Without a block or an INFO list, the text is left as it was and no error is raised. An id the
  // list lacks does raise.
  if (!block_ || !block_->lpInfo) return;
  TInfoData* e = RiffFindPIINFO(block_->lpInfo.get(), vant::riff::StringToFourCC(id));
  if (e == nullptr) throw EMMWaveError(InfoNotFound(id));
  text = RiffInfoText(*block_->lpInfo, *e);
}

void TMMWave::SetInfoChunk(const std::string& id, const std::string& text) {
  if (!block_ || !block_->lpInfo) return;
  TInfoData* e = RiffFindPIINFO(block_->lpInfo.get(), vant::riff::StringToFourCC(id));
  if (e == nullptr) throw EMMWaveError(InfoNotFound(id));
  RiffModifyINFO(block_->lpInfo.get(), e, kRiffChanged, e->offset, text);
}

void TMMWave::SetDispChunk(const std::string& text, const void* bitmap) {
  if (!block_) return;
  // The DISP list is made on first use. Entries are found by format and changed in place, or
  // inserted when there is none.
  if (!block_->lpDisp) RiffInitDISP(block_->lpDisp);
  TDispList* list = block_->lpDisp.get();
  const auto find = [list](uint32_t format) -> TDisp* {
    for (auto& e : list->entries)
      if (e->format == format) return e.get();
    return nullptr;
  };
  if (!text.empty()) {
    std::vector<uint8_t> data(text.begin(), text.end());
    // The text is stored with a terminating zero byte.
    data.push_back(0);
    if (TDisp* e = find(kDispText)) {
      RiffModifyDISP(list, e, kRiffChanged, std::move(data));
    } else {
      RiffInsertDISP(list, RiffCreateDISP(kRiffChanged, kDispText, std::nullopt, std::move(data)));
    }
  }
  if (bitmap != nullptr) {
    if (TDisp* e = find(kDispDIB)) {
      RiffModifyDISP(list, e, kRiffChanged, std::nullopt);
    } else {
      RiffInsertDISP(list, RiffCreateDISP(kRiffChanged, kDispDIB, std::nullopt, std::nullopt));
    }
  }
}

bool TMMWave::PlaySound(TMMPlayMode mode) {
  // Any earlier sound of this wave is stopped first. Only PCM with data is played; everything else
  // answers false.
  StopSound();
  const WAVEFORMATEX* format = GetPWaveFormat();
  if (!block_ || !format || format->wFormatTag != WAVE_FORMAT_PCM || block_->dwDataBytes <= 0)
    return false;
  std::vector<uint8_t> pcm(static_cast<size_t>(block_->dwDataBytes));
  if (IsMemWave()) {
    const uint8_t* data = GetPWaveData();
    if (!data) return false;
    std::memcpy(pcm.data(), data, pcm.size());
  } else {
    std::ifstream in(file_name_, std::ios::binary);
    // A file wave's data is read from the file at the data offset, into one buffer holding the
    // whole data.
    in.seekg(block_->dwDataOffset);
    if (!in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size())))
      return false;
  }
  const vant::audio::WaveFormatEx wfx{format->wFormatTag,     format->nChannels,
                                      format->nSamplesPerSec, format->nAvgBytesPerSec,
                                      format->nBlockAlign,    format->wBitsPerSample, 0};
  // Any mode that is neither sync nor async plays as a loop.
  const auto how = mode == pmSync    ? vant::audio::SoundMode::Sync
                   : mode == pmAsync ? vant::audio::SoundMode::Async
                                     : vant::audio::SoundMode::Loop;
  // A sync play is finished when the call returns, so only async and looped plays are remembered
  // for StopSound.
  if (mode == pmSync) return vant::audio::PlaySimpleSound(wfx, std::move(pcm), how);
  sound_started_ = vant::audio::PlaySimpleSound(wfx, std::move(pcm), how);
  return sound_started_;
}

void TMMWave::StopSound() {
  // Stops only a sound this wave started, so a wave with no sound leaves other sounds playing.
  if (!sound_started_) return;
  sound_started_ = false;
  vant::audio::StopSimpleSound();
}
