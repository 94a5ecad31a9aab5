/*
 * Exercises TMMRawAudioFile both as a source that plays a headerless file and as a sink that
 * records its input to one. Every test follows the same call order: set the properties, load a
 * file or stream or set an input and file name, then Opened, Started, pull buffers, Stopped and
 * Closed. The source tests cover setters snapping to their allowed values, µ-law decoded to 16-bit
 * PCM, a byte offset skipped on every loop, and silence before Started or while disabled. The sink
 * tests cover PCM or µ-law output, appending to an existing file, refusing a read-only one, and a
 * killed or cut-short recording leaving the old file whole.
 */
#include "mmrawaudiofile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "chainbuffer.h"
#include "filesizelimit.h"
#include "memorysource.h"
#include "mmpcmsup.h"
#include "mmulaw.h"
#include "wavebuilder.h"

namespace {

using namespace wavetest;

// Pulls in pieces of `size` bytes until the component reports it is done and returns every byte
// pulled, with no loop pattern given.
Bytes PullAll(TMMDSPComponent& c, uint32_t size) { return PullUntilDone(c, size); }

// An Input of 8,000 Hz mono samples.
MemorySource Feed(Bytes bytes, int bits) {
  // Builds a mono 8,000 Hz PCM header of the requested width, so `bytes` must already be samples
  // of that width; the 1000 is passed to MemorySource as it stands.
  WAVEFORMATEX f{};
  pcmBuildWaveHeader(f, bits, 1, 8000);
  return MemorySource(&f, std::move(bytes), 1000);
}

// Setters snap out-of-range values instead of throwing: 96,000 Hz comes down to 88,200 and 1,000
// Hz goes up to 8,000. An unsupported width (24) or channel count (3) leaves the previous 16 bits
// and 2 channels, µ-law forces 16 bits, and only a rejected format record throws.
TEST(RawAudioFile, PropertiesKeepToTheirRanges) {
  TMMRawAudioFile r(nullptr);
  EXPECT_EQ(r.GetPWaveFormat()->nSamplesPerSec, 44100u);
  EXPECT_EQ(r.GetPWaveFormat()->nChannels, 2);
  r.SetSampleRate(96000);
  EXPECT_EQ(r.GetSampleRate(), 88200);
  EXPECT_EQ(r.GetPWaveFormat()->nSamplesPerSec, 88200u);
  r.SetSampleRate(1000);
  EXPECT_EQ(r.GetSampleRate(), 8000);
  r.SetBitLength(24);
  r.SetChannels(3);
  EXPECT_EQ(r.GetBitLength(), 16);
  EXPECT_EQ(r.GetChannels(), 2);
  r.SetBitLength(8);
  EXPECT_EQ(r.GetPWaveFormat()->wBitsPerSample, 8);
  r.SetEncoding(reuLaw);
  EXPECT_EQ(r.GetBitLength(), 16);
  r.SetBitLength(8);  // µ-law stands for 16-bit samples
  EXPECT_EQ(r.GetBitLength(), 16);
  // A format record that SetPWaveFormat must refuse with the message checked below.
  WAVEFORMATEX adpcm{2, 1, 8000, 4096, 256, 4, 0};
  try {
    r.SetPWaveFormat(&adpcm);
    FAIL();
  } catch (const EMMRawAudioFileError& e) {
    EXPECT_STREQ(e.what(), "Invalid WaveFormat");
  }
}

TEST(RawAudioFile, MuLawPlaysAsSixteenBitSamples) {
  TempDir dir;
  Bytes ulaw(8000);
  // i * 7 wraps modulo 256, so the 8,000 µ-law codes run through many values rather than a plain
  // ramp.
  for (size_t i = 0; i < ulaw.size(); ++i) ulaw[i] = uint8_t(i * 7);
  TMMRawAudioFile r(nullptr);
  r.SetEncoding(reuLaw);
  r.SetChannels(1);
  r.SetSampleRate(8000);
  r.LoadFromFile(dir.Put(ulaw, "u.raw"));
  // 8,000 samples at 8,000 Hz: one second, the time of 16,000 bytes of 16-bit PCM.
  EXPECT_EQ(r.GetPlayLength(), 1000);
  r.Opened();
  r.Started();
  // Once started, the rate can no longer change; the setter throws instead of snapping.
  EXPECT_THROW(r.SetSampleRate(11025), EMMRawAudioFileError);
  // The 3,000-byte pieces do not divide 16,000, so the last pull is a short one; the output is two
  // bytes per µ-law input byte.
  const Bytes pcm = PullAll(r, 3000);
  ASSERT_EQ(pcm.size(), 16000u);
  for (size_t i = 0; i < ulaw.size(); ++i) {
    // Each output sample is read little-endian and must equal the µ-law decoder's value for the
    // matching input byte.
    ASSERT_EQ(int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8), uLaw2Linear(ulaw[i])) << i;
  }
  EXPECT_EQ(r.GetPosition(), 1000);
  // 500 ms at 8,000 Hz is sample 4,000, so the next 4-byte pull begins with the decoding of
  // ulaw[4000].
  r.SetPosition(500);
  ChainBuffer b(4);
  b.Pull(r);
  EXPECT_EQ(int16_t(uint8_t(b.data[0]) | uint8_t(b.data[1]) << 8), uLaw2Linear(ulaw[4000]));
  r.Stopped();
  r.Closed();
}

TEST(RawAudioFile, OffsetBytesAreNeverPlayed) {
  TempDir dir;
  const Bytes pcm = Ramp16(500, 2);
  TMMRawAudioFile r(nullptr);
  r.SetOffset(44);
  r.SetSampleRate(8000);
  r.LoadFromFile(dir.Put(Concat({Bytes(44, 0x7F), pcm}), "o.raw"));
  // Only the bytes after the 44-byte offset count: 2,000 bytes at the default two 16-bit channels
  // are 500 frames, and 500 / 8,000 s is 62.5 ms, reported as 62.
  EXPECT_EQ(r.GetPlayLength(), 62);
  r.Opened();
  r.Started();
  EXPECT_EQ(PullAll(r, 1024), pcm);
  // Looping twice more plays it three times, each from after the offset.
  r.SetPosition(0);
  EXPECT_EQ(PullUntilDone(r, 1024, {-1, 2, 2, 0}), Concat({pcm, pcm, pcm}));
  r.Stopped();
  r.Closed();
}

TEST(RawAudioFile, DisabledOrUnstartedSourceGivesSilence) {
  std::stringstream s(std::string(100, '\x10'));
  TMMRawAudioFile r(nullptr);
  r.SetBitLength(8);
  r.SetSampleRate(8000);
  // The stream is read from its current state; its 100 bytes of 0x10 are what a started, enabled
  // source plays.
  r.LoadFromStream(s);
  r.Opened();
  ChainBuffer b(64);
  EXPECT_TRUE(b.Pull(r));
  // An open but unstarted source still answers a pull, filling the buffer with 128, the midpoint
  // of unsigned 8-bit samples.
  EXPECT_EQ(b.Recorded(), Bytes(64, 128));
  r.Started();
  r.SetEnabled(false);
  EXPECT_TRUE(b.Pull(r));
  EXPECT_EQ(b.Recorded(), Bytes(64, 128));
  r.SetEnabled(true);
  // With the source enabled again, the next pulls return exactly the 100 stream bytes and then
  // report done.
  EXPECT_EQ(PullAll(r, 64), Bytes(100, 0x10));
  r.Closed();
  EXPECT_TRUE(s.good() || s.eof());  // the caller's stream is only forgotten
}

TEST(RawAudioFile, SinkWritesPcmOrMuLaw) {
  TempDir dir;
  Bytes eight(3000);
  for (size_t i = 0; i < eight.size(); ++i) eight[i] = uint8_t(i);
  const Bytes sixteen = Ramp16(3000, 1);
  const struct {
    TMMRawEncoding encoding;
    int bits;
    const Bytes* input;
  } rows[] = {
      {reNone, 16, &sixteen}, {reuLaw, 16, &sixteen}, {reuLaw, 8, &eight}, {reNone, 8, &eight}};
  for (const auto& row : rows) {
    // Each row starts from a fresh empty file of the same name.
    const std::string name = dir.Put({}, "out.raw");
    MemorySource feed = Feed(*row.input, row.bits);
    TMMRawAudioFile r(nullptr);
    r.SetEncoding(row.encoding);
    r.SetInput(&feed);
    r.SetFileName(name);
    r.Opened();
    r.Started();
    PullAll(r, 1000);
    // One µ-law byte per sample, whatever the input's width: 3,000 samples at 8 kHz.
    EXPECT_EQ(r.GetPosition(), 375);
    r.Stopped();
    r.Closed();
    Bytes want = *row.input;
    if (row.encoding == reuLaw) {
      want.clear();
      for (int i = 0; i < 3000; ++i) {
        // 8-bit input is unsigned around 128, so (x - 128) * 256 widens it to signed 16 bits
        // before encoding; 16-bit input is read little-endian.
        const int v = row.bits == 8 ? (eight[i] - 128) * 256
                                    : int16_t(sixteen[2 * i] | sixteen[2 * i + 1] << 8);
        want.push_back(Linear2uLaw(v, false));
      }
    }
    EXPECT_EQ(ReadFile(name), want) << row.bits;
  }
}

TEST(RawAudioFile, SinkAppendsToAFileItMayNotOverwrite) {
  TempDir dir;
  const std::string name = dir.Put({1, 2, 3, 4}, "keep.raw");
  MemorySource feed = Feed(Ramp16(10, 1), 16);
  TMMRawAudioFile r(nullptr);
  // With overwriting off, the recording is added after the file's existing four bytes.
  r.SetOverwriteExisting(false);
  r.SetInput(&feed);
  r.SetFileName(name);
  r.Opened();
  r.Started();
  PullAll(r, 64);
  r.Closed();
  EXPECT_EQ(ReadFile(name), Concat({{1, 2, 3, 4}, Ramp16(10, 1)}));
  // A write-protected file is neither appended to nor replaced, root or not.
  ::chmod(name.c_str(), 0444);
  for (bool overwrite : {false, true}) {
    TMMRawAudioFile again(nullptr);
    again.SetOverwriteExisting(overwrite);
    again.SetInput(&feed);
    again.SetFileName(name);
    // Opening must throw whichever way overwriting is set, before anything is written.
    EXPECT_THROW(again.Opened(), EMMRawAudioFileError) << overwrite;
  }
  EXPECT_EQ(ReadFile(name), Concat({{1, 2, 3, 4}, Ramp16(10, 1)}));
}

// A recording over an existing file that is killed before it closes, or that the disk stops
// halfway, leaves the old file as it was; the next recording removes what the killed one left
// and replaces the file whole.
TEST(RawAudioFile, AKilledOrFailedRecordingLeavesTheOldFile) {
  TempDir dir;
  const Bytes old = Ramp16(50, 1);
  const std::string name = dir.Put(old, "take.raw");
  // Records 6,000 bytes (3,000 mono 16-bit samples) over `name`; with `killed`, the process ends
  // after the pulls and before Closed.
  const auto record = [&](bool killed) {
    MemorySource feed = Feed(Ramp16(3000, 1), 16);
    TMMRawAudioFile r(nullptr);
    r.SetInput(&feed);
    r.SetFileName(name);
    r.Opened();
    r.Started();
    PullAll(r, 1000);
    if (killed) ::_exit(0);  // no clean-up, as a kill
    r.Closed();
  };
  // The killed recording runs in a child process, so that its abrupt exit does not end the test.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) record(true);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An exit status of 0 shows the child got as far as the _exit inside record.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(name), old);
  {
    // While this limit is in force the file cannot grow to the 6,000 bytes the ramp needs, so the
    // write fails partway through.
    vant::testing::FileSizeLimit limit(1000);
    record(false);
  }
  EXPECT_EQ(ReadFile(name), old);

  record(false);
  EXPECT_EQ(ReadFile(name), Ramp16(3000, 1));
  // Only the target remains in the folder: whatever the killed and the failed recordings left
  // behind is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
