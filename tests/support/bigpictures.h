#pragma once
// Pictures larger than the toolkit's own allocation limit (128 MB of 32-bit pixels), written row
// by row so that a test holds one row of them, never the picture: a 24-bit BMP and a baseline
// JPEG, each of one colour.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace vant::testing {

// 8,192 x 4,100 pixels: 134 MB at 32 bits, over the toolkit's limit, well under the pixel limit.
inline constexpr int kBigWidth = 8192, kBigHeight = 4100;

inline bool WriteBigBmp(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t stride = (uint32_t(kBigWidth) * 3 + 3) / 4 * 4;
  const uint32_t image = stride * uint32_t(kBigHeight);
  std::vector<uint8_t> head;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) head.push_back(uint8_t(v >> (8 * i)));
  };
  head = {'B', 'M'};
  put(54 + image, 4), put(0, 4), put(54, 4);
  put(40, 4), put(uint32_t(kBigWidth), 4), put(uint32_t(kBigHeight), 4), put(1, 2), put(24, 2);
  put(0, 4), put(image, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  std::vector<uint8_t> row(stride, 0);
  for (int x = 0; x < kBigWidth; ++x) row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
  for (int y = 0; y < kBigHeight; ++y)
    f.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  return bool(f.flush());
}

inline bool WriteBigJpeg(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = kBigWidth;
  c.image_height = kBigHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(kBigWidth) * 3);
  for (int x = 0; x < kBigWidth; ++x) row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(out) == 0;
}

}  // namespace vant::testing
