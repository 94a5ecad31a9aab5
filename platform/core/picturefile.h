#pragma once
// The system's own readers of whole picture files, BMP and JPEG, for every layer that reads a
// picture: the graphics library's bitmaps and the framework's pictures the dialogs load. Both
// hold to the one pixel limit (bitmap::kMaxPixels), so a picture one of them reads, every other
// reads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vant::picture {

// A decoded picture: 0xAARRGGBB pixels, rows from the top.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  // Whether the file holds an alpha channel; without one every pixel is opaque.
  bool hasAlpha = false;
};

enum class Kind { kBitmap, kJpeg, kOther };
// The format by the file's first bytes.
Kind KindOf(std::span<const uint8_t> data);

// The pixels a BMP or JPEG file's header declares (width by height), from the file's first
// bytes; nothing when they end before the declaration or the file is of another format.
std::optional<uint64_t> DeclaredPixels(std::span<const uint8_t> head);

// A picture file's bytes, read through the file layer. False when it cannot be read, and when
// its header declares more than the pixel limit: such a file is refused from its first bytes,
// the rest of it unread.
bool ReadPictureBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

// A BMP file. False when it cannot be read (nothing kept in `out`).
bool ReadBitmapFile(std::span<const uint8_t> data, Picture& out);

// A JPEG file; every pixel comes out opaque. False with the decoder's message when it cannot be
// read: data that ends before the picture does, a picture over the pixel limit, ...
bool ReadJpegFile(std::span<const uint8_t> data, Picture& out, std::string& message);

}  // namespace vant::picture
