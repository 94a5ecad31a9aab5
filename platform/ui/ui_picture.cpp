// Picture files into the framework's bitmaps. BMP and JPEG go through the system's own readers
// (platform/core's picturefile.h), every other format through the toolkit's; all of them hold
// to the one pixel limit, not to the toolkit's own allocation limit, so the dialogs open every
// picture the rest of the system reads.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <mutex>

#include "bitmapdecode.h"
#include "picturefile.h"
#include "ui_canvas.h"

namespace vant {
namespace {

// The pixels handed to the image without a copy; the image frees them with its last copy.
QImage Wrap(picture::Picture&& p, QImage::Format format) {
  auto* held = new std::vector<uint32_t>(std::move(p.pixels));
  QImage image(reinterpret_cast<uchar*>(held->data()), p.width, p.height,
               qsizetype(p.width) * 4, format,
               [](void* v) { delete static_cast<std::vector<uint32_t>*>(v); }, held);
  if (image.isNull()) delete held;
  return image;
}

// A picture of the system's readers as an image: with its alpha where it is asked for and the
// file has an alpha channel that is not clear everywhere (many writers leave the fourth byte of
// an opaque picture 0), opaque otherwise.
QImage FromPicture(picture::Picture&& p, bool keepAlpha) {
  if (p.width <= 0 || p.height <= 0 || p.pixels.empty()) return {};
  bool alpha = keepAlpha && p.hasAlpha;
  if (alpha) {
    alpha = false;
    for (const uint32_t v : p.pixels) {
      if (v >> 24) {
        alpha = true;
        break;
      }
    }
  }
  if (!alpha) {
    for (uint32_t& v : p.pixels) v |= 0xFF000000u;
  }
  return Wrap(std::move(p), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// Formats the system has no reader of; a picture whose size is known is refused over the pixel
// limit before the toolkit decodes it.
QImage ReadWithToolkit(const std::vector<uint8_t>& bytes) {
  HoldToolkitReadersToPixelLimit();
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (size.isValid() && uint64_t(size.width()) * uint64_t(size.height()) > bitmap::kMaxPixels)
    return {};
  QImage image;
  if (!reader.read(&image)) return {};
  if (uint64_t(image.width()) * uint64_t(image.height()) > bitmap::kMaxPixels) return {};
  return image;
}

}  // namespace

void HoldToolkitReadersToPixelLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Room for a picture at the pixel limit in the widest format the toolkit's readers make
    // (8 bytes a pixel, 16-bit channels); the pixel limit itself is checked on every read.
    QImageReader::setAllocationLimit(int(bitmap::kMaxPixels * 8 >> 20));
  });
}

bool TBitmap::LoadFromFile(const std::filesystem::path& path, bool keepAlpha) {
  // A picture over the pixel limit is refused from its header, before the file is read whole.
  std::vector<uint8_t> bytes;
  if (!picture::ReadPictureBytes(path, bytes)) return false;
  QImage image;
  picture::Picture p;
  std::string message;
  switch (picture::KindOf(bytes)) {
    case picture::Kind::kBitmap:
      if (picture::ReadBitmapFile(bytes, p)) image = FromPicture(std::move(p), keepAlpha);
      break;
    case picture::Kind::kJpeg:
      if (picture::ReadJpegFile(bytes, p, message)) image = FromPicture(std::move(p), false);
      break;
    case picture::Kind::kOther:
      image = ReadWithToolkit(bytes);
      if (!image.isNull()) {
        image = image.convertToFormat(keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
      }
      break;
  }
  if (image.isNull()) return false;
  *image_ = std::move(image);
  Changed();
  return true;
}

}  // namespace vant
