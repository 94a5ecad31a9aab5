/*
 * Turns picture files into TDecodedPicture values and writes a TBitmap32 as a BMP file. BMP and
 * JPEG bytes go to the vant::picture decoders, and Decoded repackages their result. Other
 * extensions go to readers kept in a mutex-guarded map that RegisterPictureReader fills and
 * LoadPictureFile consults. WriteBMP emits a 54-byte header followed by bottom-up 32-bit rows.
 * SaveBMPFile builds the whole image in memory before handing it to a ReplacingFile.
 */
#include "g32_picture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>

#include "picturefile.h"
#include "g32.h"
#include "replacingfile.h"

namespace g32 {
namespace {

[[noreturn]] void BadBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

}  // namespace

namespace {
// Moves the decoder's pixel buffer instead of copying it, so the Picture passed in is left without
// its pixels; every caller passes one it no longer needs.
TDecodedPicture Decoded(vant::picture::Picture&& p) {
  TDecodedPicture pic;
  pic.Width = p.width, pic.Height = p.height, pic.HasAlpha = p.hasAlpha;
  pic.Pixels = std::move(p.pixels);
  return pic;
}
}  // namespace

TDecodedPicture ReadBMP(std::span<const uint8_t> d) {
  vant::picture::Picture p;
  if (!vant::picture::ReadBitmapFile(d, p)) BadBitmap();
  return Decoded(std::move(p));
}

TDecodedPicture ReadBMP(std::istream& Stream) {
  // Reads from the stream's current position to its end. The extra parentheses keep the
  // declaration from being parsed as a function.
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(Stream)),
                            std::istreambuf_iterator<char>());
  return ReadBMP(data);
}

void WriteBMP(std::ostream& Stream, const TBitmap32& Bitmap) {
  // Height is read only for a non-empty bitmap, and an empty one also gets width 0, so it is
  // written as a 54-byte header with no rows.
  const uint32_t w = uint32_t(Bitmap.Width()), h = uint32_t(Bitmap.Empty() ? 0 : Bitmap.Height());
  const uint32_t wEff = Bitmap.Empty() ? 0 : w;
  // Computed in 64 bits; for 100 x 50 pixels this gives 20000 bytes and a file size field of
  // 20054.
  const uint64_t image = uint64_t(wEff) * h * 4;
  uint8_t head[54] = {};
  // BMP header fields are little-endian: put16 stores the low byte first, and put32 stores the low
  // half first.
  auto put16 = [&](int at, uint32_t v) { head[at] = uint8_t(v), head[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](int at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  head[0] = 'B', head[1] = 'M';
  // The fields are file size at 2, pixel offset at 10, info header size 40 at 14, width and height
  // at 18 and 22, one plane at 26, and 32 bits per pixel at 28. Compression at 30 stays zero.
  put32(2, uint32_t(54 + image));
  put32(10, 54);
  put32(14, 40);
  put32(18, wEff);
  put32(22, h);
  put16(26, 1);
  put16(28, 32);
  put32(34, uint32_t(image));
  Stream.write(reinterpret_cast<const char*>(head), sizeof head);
  // A positive height in the header means bottom-up rows, so the last scan line goes first. The
  // r-- > 0 form writes nothing when h is 0.
  for (uint32_t r = h; r-- > 0;) {
    Stream.write(reinterpret_cast<const char*>(Bitmap.GetScanLine(int(r))),
                 std::streamsize(wEff) * 4);
  }
}

void SaveBMPFile(const std::string& FileName, const TBitmap32& Bitmap) {
  // The picture is replaced whole or not at all: a failed write leaves the file that was there.
  vant::ReplacingFile f(FileName);
  if (!f.IsOpen()) throw EFCreateError("Cannot create file \"" + FileName + "\"");
  // The whole image is built in memory first, so the file is touched only by the single Write and
  // Commit below.
  std::ostringstream bytes;
  WriteBMP(bytes, Bitmap);
  const std::string image = std::move(bytes).str();
  if (!f.Write(image.data(), image.size()) || !f.Commit())
    throw EFCreateError("Cannot write file \"" + FileName + "\"");
}

TDecodedPicture ReadJPEG(std::span<const uint8_t> Data) {
  vant::picture::Picture p;
  std::string message;
  if (!vant::picture::ReadJpegFile(Data, p, message))
    throw EInvalidGraphic("JPEG error: " + message);
  return Decoded(std::move(p));
}

// ---- Registry ------------------------------------------------------------------------------
namespace {
std::mutex g_readers_lock;
// Function-local static, created on first use. Every access here holds g_readers_lock.
std::map<std::string, TPictureReader>& Readers() {
  static std::map<std::string, TPictureReader> readers;
  return readers;
}
}  // namespace

void RegisterPictureReader(const std::string& Extension, TPictureReader Reader) {
  std::lock_guard<std::mutex> g(g_readers_lock);
  // A second registration for the same extension replaces the first.
  Readers()[Extension] = std::move(Reader);
}

TDecodedPicture LoadPictureFile(const std::string& FileName) {
  std::string ext;
  // An extension counts only when the last dot comes after the last slash. "a/B.JPG" gives "jpg",
  // and "dir.v/file" gives none.
  auto dot = FileName.find_last_of('.');
  auto slash = FileName.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    ext = FileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
  }
  // Checked before any reader, so a reader registered for these extensions is never reached.
  if (ext == "wmf" || ext == "emf") throw EInvalidGraphic("Metafiles are not supported");
  TPictureReader reader;
  // The built-in formats bypass the registry, so registering "bmp" or "jpg" has no effect here.
  // The lookup runs before the file is opened, so an unknown extension throws without reading it.
  // The reader is copied out under the lock and called after the lock is released.
  if (ext != "bmp" && ext != "dib" && ext != "jpg" && ext != "jpeg") {
    std::lock_guard<std::mutex> g(g_readers_lock);
    auto it = Readers().find(ext);
    if (it == Readers().end())
      throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
    reader = it->second;
  }
  std::ifstream f(FileName, std::ios::binary);
  if (!f) throw EFOpenError("Cannot open file \"" + FileName + "\"");
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (ext == "bmp" || ext == "dib") return ReadBMP(data);
  if (ext == "jpg" || ext == "jpeg") return ReadJPEG(data);
  return reader(data);
}

}  // namespace g32
