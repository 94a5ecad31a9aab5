#pragma once
// Commercial files for the viewer's benchmarks: 48 kHz stereo PCM with `cmcd`, the two marks of a
// 30-second commercial and their labels, and `data_bytes` of sound left sparse (holes read as
// silence), so a disc of many long files costs little room.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace viewerbench {

inline void Put32(std::string& b, uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
inline void Put16(std::string& b, uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }
inline void Chunk(std::string& b, const char* id, const std::string& data) {
  b.append(id, 4);
  Put32(b, static_cast<uint32_t>(data.size()));
  b += data;
  if (data.size() & 1) b.push_back('\0');
}

// Everything of the file before its sound.
inline std::string CommercialHeader(uint32_t data_bytes) {
  std::string fmt, cue, adtl, body = "WAVE";
  Put16(fmt, 1), Put16(fmt, 2), Put32(fmt, 48000), Put32(fmt, 192000), Put16(fmt, 4),
      Put16(fmt, 16);
  Chunk(body, "fmt ", fmt);
  Chunk(body, "cmcd", std::string(2048, '\0'));
  Put32(cue, 2);
  for (uint32_t id : {2u, 3u}) {
    Put32(cue, id), Put32(cue, 0), cue += "data", Put32(cue, 0), Put32(cue, 0);
    Put32(cue, id == 2 ? 0 : 1440000);
  }
  Chunk(body, "cue ", cue);
  adtl = "adtl";
  std::string l1, l2;
  Put32(l1, 2), l1 += std::string("BC$STANDBY") + '\0';
  Put32(l2, 3), l2 += std::string("BC$END") + '\0';
  Chunk(adtl, "labl", l1);
  Chunk(adtl, "labl", l2);
  Chunk(body, "LIST", adtl);
  body += "data";
  Put32(body, data_bytes);
  std::string file = "RIFF";
  Put32(file, static_cast<uint32_t>(body.size() + data_bytes));
  return file + body;
}

inline void WriteCommercial(const std::filesystem::path& p, const std::string& header,
                            uint32_t data_bytes) {
  std::ofstream(p, std::ios::binary)
      .write(header.data(), static_cast<std::streamsize>(header.size()));
  std::filesystem::resize_file(p, header.size() + data_bytes);
}

}  // namespace viewerbench
