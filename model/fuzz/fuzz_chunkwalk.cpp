// Arbitrary bytes through every reader that looks for a wave's samples: the model's readers (the
// disc viewer lists files through them), the chunk scan the save rests on, and the audio engine's
// parse. They walk the chunks alike, so they must agree on where the samples lie and how many
// bytes they hold, and on the answer: a file the model opens as PCM with a sound format is not
// refused by the parse for its format, and a format the parse accepts is the one the model read.
// A disagreement aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bwfchunk.h"
#include "bwfwalk.h"
#include "fuzzinput.h"
#include "mmwaveio.h"

namespace {

struct Samples {
  bool found = false;
  uint64_t offset = 0;
  uint64_t size = 0;
  bool operator==(const Samples&) const = default;
};

void Disagree(const char* who, const Samples& a, const Samples& b) {
  std::fprintf(stderr, "model: found %d at %llu, %llu bytes; %s: found %d at %llu, %llu bytes\n",
               a.found, static_cast<unsigned long long>(a.offset),
               static_cast<unsigned long long>(a.size), who, b.found,
               static_cast<unsigned long long>(b.offset), static_cast<unsigned long long>(b.size));
  std::abort();
}

[[noreturn]] void DisagreeOnFormat(const char* what, int result, const TWaveFormatRecord& f) {
  std::fprintf(stderr, "%s: parse answered %d; model's format: tag %u, %u channels, %u Hz, "
               "block %u, %u bits\n", what, result, f.wFormatTag, f.nChannels, f.nSamplesPerSec,
               f.nBlockAlign, f.wBitsPerSample);
  std::abort();
}

// The model's first `fmt ` chunk: found, the size its header states, whether the file holds it
// whole, and the record the model reads from it.
struct ModelFormat {
  bool found = false, whole = false;
  uint32_t size = 0;
  TWaveFormatRecord record;
};

ModelFormat FormatOf(TBWFChunck& m, const uint8_t* data, size_t bytes) {
  ModelFormat out;
  out.found = m.GetFmtChunk(out.record) == 1;
  if (out.found && m.BeginRead()) {
    vant::riff::ChunkInfo form, ck;
    if (bwf::FindWaveForm(*m.File(), form) &&
        bwf::FindEither(*m.File(), form, form.dataOffset + 4, bwf::kFmt, bwf::kFmt, ck) &&
        ck.dataOffset >= 4 && ck.dataOffset <= bytes) {
      const uint8_t* h = data + ck.dataOffset - 4;
      out.size = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
      out.whole = ck.dataOffset + uint64_t{out.size} <= bytes;
    }
    m.EndRead();
  }
  return out;
}

// PCM as every writer lays it out, in a chunk the file holds whole: the oldest 14-byte record
// (no bits per sample) or a longer one, channels and a rate, a block of 1 to 4 whole bytes a
// channel that the depth, when given, fills.
bool SoundPcm(const ModelFormat& f) {
  const TWaveFormatRecord& r = f.record;
  if (!f.found || !f.whole || f.size < 14 || f.size > 1024 || r.wFormatTag != 1 ||
      r.nChannels == 0 || r.nSamplesPerSec == 0 || r.nBlockAlign % r.nChannels != 0) {
    return false;
  }
  const int perChannel = r.nBlockAlign / r.nChannels;
  if (perChannel < 1 || perChannel > 4) return false;
  return f.size == 14 || (r.wBitsPerSample + 7) / 8 == perChannel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteFuzzInput(data, size);
  if (path.empty()) return 0;

  TBWFChunck m(path, TBWFChunck::kKeepOpen);
  Samples model;
  model.found = m.ReadDataChunk() == 1;
  if (model.found) model = {true, m.DataPos.offset, m.DataPos.size};

  m.ScanChunks(path);
  const Samples scan{m.GetDataChunkPos() != 0, m.GetDataChunkPos(), m.GetDataChunkSize()};
  if (!(scan == model)) Disagree("scan", model, scan);

  const ModelFormat format = FormatOf(m, data, size);
  PWAVEIOCB cb;
  const int r = wioBuildFileInfoFromMem(cb, data, static_cast<int64_t>(size));
  if (r == kWioNoFormat && SoundPcm(format)) DisagreeOnFormat("sound PCM", r, format.record);
  if (r == kWioOk) {
    const WAVEFORMATEX& f = *cb->wfx;
    if (!format.found || f.wFormatTag != format.record.wFormatTag ||
        f.nChannels != format.record.nChannels ||
        f.nSamplesPerSec != format.record.nSamplesPerSec) {
      DisagreeOnFormat("another format", r, format.record);
    }
    Samples parse;
    if (cb->ckDATA.id != 0) {
      parse = {true, cb->ckDATA.dataOffset, static_cast<uint64_t>(cb->ckDATA.size)};
    }
    if (!(parse == model)) Disagree("parse", model, parse);
  } else if (r == kWioIOError && model.found) {
    Disagree("parse (no wave)", model, Samples{});
  }
  return 0;
}
