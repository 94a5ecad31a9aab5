// Writes a sample commercial with the four marks, the commercial data filled in and one CSV
// contact sheet attached: six seconds of a 1 kHz tone (48 kHz, 16-bit mono), or with --stereo ten
// seconds of stereo, as most commercials are (48 kHz, 16-bit; a sweep on the left, a 1 kHz tone
// on the right). Every byte is fixed, so the committed files can be checked against a fresh run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bwfformat.h"
#include "cp932.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRate = 48000;

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

void PutChunk(Bytes& out, const char* id, const Bytes& data) {
  PutText(out, std::string(id, 4));
  Put32(out, uint32_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
}

std::string Sjis(const char* utf8) { return vant::text::ToCp932Lossy(utf8); }

// What tells the two samples apart.
struct Sample {
  uint16_t channels;
  uint32_t seconds;
  const char* description;
  const char* code;
  const char* title;
  const char* stated_length;
};

constexpr Sample kMono{1, 6, "サンプルCM　1kHz トーン", "SMP-0001", "見本食品　新商品　５秒", "5"};
constexpr Sample kStereo{2, 10, "サンプルCM　ステレオ　スイープと1kHz", "SMP-0002",
                         "見本食品　新商品　９秒", "9"};

Bytes Format(const Sample& sample) {
  Bytes b;
  Put16(b, bwf::kFormatPcm);
  Put16(b, sample.channels);
  Put32(b, kRate);
  Put32(b, kRate * 2 * sample.channels);
  Put16(b, uint16_t(2 * sample.channels));
  Put16(b, 16);
  return b;
}

Bytes Extension(const Sample& sample) {
  Bytes b(bwf::kBextSize, 0);
  const std::string description = Sjis(sample.description);
  std::copy(description.begin(), description.end(), b.begin());
  return b;
}

Bytes CommercialData(const Sample& sample) {
  using bwf::CmcdField;
  TCmcdInfo cmcd;
  cmcd.SetCmcdVersion(100);
  const std::pair<CmcdField, const char*> fields[] = {
      {CmcdField::ProductionCode, sample.code},
      {CmcdField::ItemNumber, "SAMPLE01"},
      {CmcdField::CommonCode, "SMPL0000000001"},
      {CmcdField::CreationDate, "2026/12/01"},
      {CmcdField::ClientName, "見本食品株式会社"},
      {CmcdField::AdCompany, "見本広告社"},
      {CmcdField::Production, "見本制作"},
      {CmcdField::RecordingStudio, "見本スタジオ"},
      {CmcdField::CMTitle, sample.title},
      {CmcdField::CMLength, sample.stated_length},
      {CmcdField::Limitation, "2027/11/30"},
      {CmcdField::RSComment, "トーンのみの見本です。"},
      {CmcdField::ADComment, "納品前の確認用。"},
  };
  for (const auto& [field, text] : fields) cmcd.Set(field, Sjis(text));
  return Bytes(cmcd.bytes.begin(), cmcd.bytes.end());
}

// -12 dBFS; the tone in whole periods, so it starts and ends at zero. In stereo the left
// channel sweeps from 200 Hz to 2 kHz and back, so each moment of it sounds its own.
Bytes Sound(const Sample& sample) {
  const uint32_t frames = sample.seconds * kRate;
  Bytes b;
  b.reserve(size_t{frames} * 2 * sample.channels);
  const double kPi = 3.14159265358979323846;
  const double half = sample.seconds / 2.0;
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / kRate;
    const double tone = 8192.0 * std::sin(2.0 * kPi * 1000.0 * i / kRate);
    if (sample.channels == 2) {
      // The phase of a sweep up to the middle and down again: 200 Hz + 1800 Hz * (1 - |t/h - 1|).
      const double u = t <= half ? t : 2 * half - t;
      const double up = 200.0 * u + 900.0 * u * u / half;
      const double phase = t <= half ? up : 2 * (200.0 * half + 900.0 * half) - up;
      Put16(b, uint16_t(int16_t(std::lround(8192.0 * std::sin(2.0 * kPi * phase)))));
    }
    Put16(b, uint16_t(int16_t(std::lround(tone))));
  }
  return b;
}

// One cue point with its label.
struct Mark {
  uint32_t id;
  uint32_t sample;
  const char* label;
};

}  // namespace

int main(int argc, char** argv) {
  const bool stereo = argc == 3 && std::string(argv[1]) == "--stereo";
  if (argc != 2 && !stereo) {
    std::fprintf(stderr, "usage: samplegen [--stereo] <file>\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  const Sample& sample = stereo ? kStereo : kMono;
  const uint32_t stated = uint32_t(std::stoul(sample.stated_length));
  const Mark marks[] = {{1, 0, "BC$START"},
                        {2, kRate / 2, "BC$STANDBY"},
                        {3, kRate / 2 + stated * kRate, "BC$END"},
                        {4, sample.seconds * kRate - 1, "BC$STOP"},
                        {bwf::NoteId(1), 0, "BC$NOTE1"}};
  Bytes cue, adtl;
  Put32(cue, uint32_t(std::size(marks)));
  PutText(adtl, "adtl");
  for (const Mark& m : marks) {
    Put32(cue, m.id);
    Put32(cue, 0);
    PutText(cue, "data");
    Put32(cue, 0);
    Put32(cue, 0);
    Put32(cue, m.sample);
    Bytes label;
    Put32(label, m.id);
    PutText(label, m.label);
    label.push_back(0);
    PutChunk(adtl, "labl", label);
  }
  Bytes file;
  Put32(file, bwf::NoteId(1));
  Put32(file, 0);
  PutText(file, Sjis("連絡表.csv") + "\r\n");
  PutText(file, Sjis("項目,内容\r\n広告主,見本食品株式会社\r\n秒数,5\r\n担当,見本広告社\r\n"));
  PutChunk(adtl, "file", file);

  Bytes body;
  PutText(body, "WAVE");
  PutChunk(body, "fmt ", Format(sample));
  PutChunk(body, "bext", Extension(sample));
  PutChunk(body, "cmcd", CommercialData(sample));
  PutChunk(body, "data", Sound(sample));
  PutChunk(body, "cue ", cue);
  PutChunk(body, "LIST", adtl);
  Bytes out;
  PutChunk(out, "RIFF", body);

  FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}
