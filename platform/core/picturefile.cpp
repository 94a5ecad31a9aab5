#include "picturefile.h"

#include <jerror.h>
#include <jpeglib.h>

#include <fcntl.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bitmapdecode.h"
#include "filelayer.h"

namespace vant::picture {

Kind KindOf(std::span<const uint8_t> d) {
  if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return Kind::kBitmap;
  if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Kind::kJpeg;
  return Kind::kOther;
}

namespace {
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Le(std::span<const uint8_t> d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int k = bytes; k-- > 0;) v = v << 8 | d[at + k];
  return v;
}
}  // namespace

std::optional<uint64_t> DeclaredPixels(std::span<const uint8_t> d) {
  switch (KindOf(d)) {
    case Kind::kBitmap: {
      // The info header after the file header: a core header's sizes are 16 bits, every
      // later one's 32 (the height negative for rows from the top).
      if (d.size() < 14 + 4) return std::nullopt;
      const bool core = Le(d, 14, 4) == 12;
      if (d.size() < (core ? 14 + 8 : 14 + 12)) return std::nullopt;
      if (core) return uint64_t{Le(d, 18, 2)} * Le(d, 20, 2);
      const int64_t width = int32_t(Le(d, 18, 4)), height = int32_t(Le(d, 22, 4));
      return uint64_t(width < 0 ? -width : width) * uint64_t(height < 0 ? -height : height);
    }
    case Kind::kJpeg: {
      // The segments up to the frame header; a scan before it declares nothing.
      size_t i = 2;
      while (i + 4 <= d.size()) {
        if (d[i] != 0xFF) return std::nullopt;
        const uint8_t m = d[i + 1];
        if (m == 0xFF || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // fill, or no length
          i += m == 0xFF ? 1 : 2;
          continue;
        }
        if (m == 0xDA || m == 0xD9) return std::nullopt;
        const size_t length = Be16(&d[i + 2]);
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
          if (length < 7 || i + 9 > d.size()) return std::nullopt;
          return uint64_t{Be16(&d[i + 5])} * Be16(&d[i + 7]);
        }
        i += 2 + length;
      }
      return std::nullopt;
    }
    case Kind::kOther:
      break;
  }
  return std::nullopt;
}

bool ReadPictureBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
  // Enough for the headers and the tables and metadata that come before a JPEG's frame header.
  constexpr uint64_t kHeadBytes = 64 << 10;
  bytes.clear();
  FileLayer& io = GetFileLayer();
  const int fd = io.Open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = io.Fstat(fd, st) == 0 && S_ISREG(st.st_mode);
  const uint64_t size = ok ? uint64_t(st.st_size) : 0;
  try {
    if (ok) {
      bytes.resize(std::min(size, kHeadBytes));
      ok = io.ReadAt(fd, bytes.data(), bytes.size(), 0) == int64_t(bytes.size());
    }
    if (ok) {
      const std::optional<uint64_t> declared = DeclaredPixels(bytes);
      ok = !declared || *declared <= bitmap::kMaxPixels;
    }
    if (ok && size > bytes.size()) {
      const size_t head = bytes.size();
      bytes.resize(size);  // in one piece: a picture file may be hundreds of megabytes
      ok = io.ReadAt(fd, bytes.data() + head, size - head, head) == int64_t(size - head);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  io.Close(fd);
  if (!ok) bytes = {};
  return ok;
}

bool ReadBitmapFile(std::span<const uint8_t> d, Picture& out) {
  out = {};
  if (d.size() < 14 + 12 || d[0] != 'B' || d[1] != 'M') return false;
  const uint32_t offBits =
      uint32_t(d[10]) | uint32_t(d[11]) << 8 | uint32_t(d[12]) << 16 | uint32_t(d[13]) << 24;
  const std::span<const uint8_t> info = d.subspan(14);
  const auto format = bitmap::ReadFormat(info);
  if (!format) return false;
  Picture pic;
  pic.width = format->width, pic.height = format->rows;
  pic.hasAlpha = format->bits == 32 && format->masks[3] != 0;
  if (pic.width != 0 && pic.height != 0) {
    // The pixels follow the header.
    if (offBits < 14 + uint64_t(format->headerSize) || offBits >= d.size()) return false;
    if (!bitmap::DecodePixels(*format, info, d.subspan(offBits), pic.hasAlpha, pic.pixels))
      return false;
  }
  out = std::move(pic);
  return true;
}

// ---- JPEG ----------------------------------------------------------------------------------
namespace {
// The decoder's own memory at the most: what a picture at the pixel limit needs (a multi-scan
// picture holds the coefficients of its components, 2 bytes each, four components at full
// resolution at the most that turn into pixels) and the decoder's buffers. So the pixel limit is
// the one rule that refuses a picture for its size.
constexpr long kMaxJpegWorkingBytes = long(bitmap::kMaxPixels) * 2 * 4 + (64L << 20);
constexpr const char* kTooLarge = "JPEG image is too large";
constexpr const char* kEndsEarly = "Premature end of JPEG file";

// What the markers say before anything is decoded. A header claims a picture's size, and the
// decoder spends memory and time by that claim; the faults the file's structure shows are found
// first, in one pass over its bytes: a file that ends before its first scan or inside a marker
// segment (the file was cut), a scan holding fewer restart markers than its blocks need (data
// left out), a component or, in a progressive picture, coefficients that no scan codes (scans
// left out). Nothing when none is found. A file that ends inside a scan's data stands for one
// whose end-of-image marker follows there, as many writers leave it; whether that scan's data
// was whole is the decoder's to find, as for data that ends early at a marker.
const char* StructureFault(std::span<const uint8_t> d) {
  struct Component {
    int id = 0, h = 1, v = 1;
    bool coded = false;
    uint64_t coefficients = 0;  // bit k: coefficient k coded by a first pass of a progressive scan
  };
  Component comps[4];
  int ncomps = 0;
  bool frame = false, dct = false, progressive = false;
  uint32_t width = 0, height = 0, restart = 0;
  int hmax = 1, vmax = 1;
  auto blocks = [](uint64_t samples) { return (samples + 7) / 8; };
  if (d.size() < 2 || d[0] != 0xFF || d[1] != 0xD8) return nullptr;  // the decoder names it
  size_t i = 2;
  bool ended = false;  // the file ended inside a scan's data
  while (!ended) {
    // Bytes between segments are skipped, as the decoder skips them; fill bytes likewise.
    while (i < d.size() && (d[i] != 0xFF || (i + 1 < d.size() && d[i + 1] == 0xFF))) ++i;
    if (i + 1 >= d.size()) return kEndsEarly;
    const uint8_t m = d[i + 1];
    i += 2;
    if (m == 0x00) continue;                            // a stuffed byte out of place
    if (m == 0xD9) break;                               // end of image
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no length
    if (i + 2 > d.size()) return kEndsEarly;
    const uint32_t length = Be16(&d[i]);
    if (length < 2 || i + length > d.size()) return kEndsEarly;
    const uint8_t* seg = &d[i + 2];
    const uint32_t n = length - 2;
    i += length;
    if (!frame && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (n < 6) return nullptr;  // the decoder names it
      frame = true;
      dct = m != 0xC3 && m != 0xC7 && m != 0xCB && m != 0xCF;  // not lossless
      progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
      height = Be16(seg + 1), width = Be16(seg + 3);
      ncomps = seg[5];
      if (ncomps < 1 || ncomps > 4 || n < 6 + 3u * ncomps) {
        dct = false;  // not a frame this check knows; the decoder judges it
        ncomps = 0;
        continue;
      }
      for (int c = 0; c < ncomps; ++c) {
        comps[c].id = seg[6 + 3 * c];
        comps[c].h = std::max(1, seg[7 + 3 * c] >> 4);
        comps[c].v = std::max(1, seg[7 + 3 * c] & 15);
        hmax = std::max(hmax, comps[c].h), vmax = std::max(vmax, comps[c].v);
      }
    } else if (m == 0xDD && n >= 2) {
      restart = Be16(seg);
    } else if (m == 0xDA) {
      // The scan's components and coefficients, then its data up to the next marker.
      const int ns = n >= 1 ? seg[0] : 0;
      if (ns < 1 || n < 4 + 2u * ns) return nullptr;
      const uint8_t* tail = seg + 1 + 2 * ns;
      const int ss = tail[0], se = tail[1], ah = tail[2] >> 4;
      Component* only = nullptr;
      for (int s = 0; s < ns; ++s) {
        for (int c = 0; c < ncomps; ++c) {
          if (comps[c].id != seg[1 + 2 * s]) continue;
          comps[c].coded = true;
          // A scan the decoder refuses (a DC scan with AC coefficients, an AC scan of more than
          // one component) codes nothing.
          if (progressive && ah == 0 && se < 64 && (ss == 0 ? se == 0 : ss <= se && ns == 1))
            comps[c].coefficients |= (se == 63 ? ~0ull : (2ull << se) - 1) & ~((1ull << ss) - 1);
          only = &comps[c];
        }
      }
      uint64_t markers = 0;
      while (true) {
        if (i + 1 >= d.size()) {  // a lone fill byte at the end included
          ended = true;
          break;
        }
        if (d[i] != 0xFF) {
          ++i;
        } else if (d[i + 1] == 0x00) {
          i += 2;
        } else if (d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7) {
          ++markers;
          i += 2;
        } else if (d[i + 1] == 0xFF) {
          ++i;
        } else {
          break;
        }
      }
      if (dct && restart != 0 && height != 0 && width != 0) {
        uint64_t units;
        if (ns == 1 && only) {
          units = blocks((uint64_t{width} * only->h + hmax - 1) / hmax) *
                  blocks((uint64_t{height} * only->v + vmax - 1) / vmax);
        } else {
          units = ((uint64_t{width} + 8 * hmax - 1) / (8 * hmax)) *
                  ((uint64_t{height} + 8 * vmax - 1) / (8 * vmax));
        }
        if (markers < (units + restart - 1) / restart - 1) return "JPEG data lacks restart markers";
      }
    }
  }
  if (frame && dct) {
    for (int c = 0; c < ncomps; ++c) {
      if (!comps[c].coded || (progressive && comps[c].coefficients != ~0ull))
        return "JPEG scans leave the picture incomplete";
    }
  }
  return nullptr;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // The data ran out and the decoder was handed an end-of-image marker in its place.
  bool fileEnded = false;
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  // Out of working memory: the picture, not the machine, is at fault.
  if (e->mgr.msg_code == JERR_NO_BACKING_STORE)
    std::strcpy(e->message, kTooLarge);
  else if (e->mgr.msg_code == JWRN_HIT_MARKER && e->fileEnded)
    std::strcpy(e->message, kEndsEarly);  // the scan's data stops where the file does
  else
    e->mgr.format_message(cinfo, e->message);
  std::longjmp(e->jump, 1);
}
// Warnings are not shown, but Huffman-coded data that ends before the picture does (at a marker,
// or at the end of the file, where the decoder is handed an end-of-image marker) is an error: the
// decoder would otherwise make up the rest of the picture from nothing. The end of the file alone
// is not: the decoder reads ahead of the bits it needs, and a file whose end-of-image marker is
// missing holds all of them. Arithmetic-coded data may end early by design (the coder leaves out
// the zeros the decoder supplies after a marker), so such a picture is decoded whole: its cost is
// bounded by the pixel limit, about a plain fill of what it claims.
void JpegWarning(j_common_ptr cinfo, int level) {
  const int code = cinfo->err->msg_code;
  if (level >= 0) return;
  if (code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->fileEnded = true;
  if (code == JWRN_HIT_MARKER) cinfo->err->error_exit(cinfo);
}

// Grows the pixels without letting an exception pass through the decoder.
bool Resize(std::vector<uint32_t>& pixels, size_t n) noexcept {
  try {
    pixels.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Kept free of objects with destructors so that the error jump skips nothing; the pixels belong
// to the caller.
bool DecodeJpeg(const uint8_t* data, unsigned long size, std::vector<uint32_t>& pixels, int* w,
                int* h, char* message) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegWarning;
  uint8_t* volatile cmykRow = nullptr;
  if (setjmp(err.jump)) {
    std::strcpy(message, err.message);
    jpeg_destroy_decompress(&cinfo);
    std::free(cmykRow);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  // Refused before any working memory is taken: a multi-scan picture keeps all its coefficients
  // while it decodes, sized by what the header claims, not by the data.
  if (uint64_t(cinfo.image_width) * cinfo.image_height > bitmap::kMaxPixels) {
    std::strcpy(message, kTooLarge);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.mem->max_memory_to_use = kMaxJpegWorkingBytes;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // Every pixel comes out opaque: the fourth byte of each is filled with 255.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  const uint64_t pixelsCount = uint64_t(cinfo.output_width) * cinfo.output_height;
  if (pixelsCount > bitmap::kMaxPixels) {
    std::strcpy(message, kTooLarge);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // A Huffman-coded picture grows with the rows actually decoded, so a header that promises far
  // more than the data holds costs no more than the data does (its early end is refused). An
  // arithmetic-coded one is decoded whole whatever its data holds, so it is held whole at once.
  const size_t rowPixels = cinfo.output_width;
  size_t rowsHeld =
      cinfo.arith_code
          ? cinfo.output_height
          : std::min<size_t>(cinfo.output_height, std::max<size_t>(1, (64 << 10) / rowPixels));
  if (cmyk) cmykRow = static_cast<uint8_t*>(std::malloc(size_t(cinfo.output_width) * 4 + 4));
  if (!Resize(pixels, rowsHeld * rowPixels) || (cmyk && !cmykRow)) {
    std::strcpy(message, "Out of memory");
    jpeg_destroy_decompress(&cinfo);
    std::free(cmykRow);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    if (cinfo.output_scanline >= rowsHeld) {
      rowsHeld = std::min<size_t>(rowsHeld * 2, cinfo.output_height);
      if (!Resize(pixels, rowsHeld * rowPixels)) {
        std::strcpy(message, "Out of memory");
        jpeg_destroy_decompress(&cinfo);
        std::free(cmykRow);
        return false;
      }
    }
    uint32_t* row = pixels.data() + size_t(cinfo.output_scanline) * rowPixels;
    JSAMPROW target = cmyk ? cmykRow : reinterpret_cast<JSAMPROW>(row);
    jpeg_read_scanlines(&cinfo, &target, 1);
    if (cmyk) {
      // Inverted CMYK as the common writers store it.
      for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
        const uint8_t* c = cmykRow + 4 * x;
        uint32_t k = c[3];
        row[x] = 0xFF000000u | (c[0] * k / 255) << 16 | (c[1] * k / 255) << 8 | (c[2] * k / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  *w = int(cinfo.output_width);
  *h = int(cinfo.output_height);
  jpeg_destroy_decompress(&cinfo);
  std::free(cmykRow);
  return true;
}
}  // namespace

bool ReadJpegFile(std::span<const uint8_t> data, Picture& out, std::string& message) {
  out = {};
  if (data.empty()) {
    message = "empty data";
    return false;
  }
  if (const char* fault = StructureFault(data)) {
    message = fault;
    return false;
  }
  char text[JMSG_LENGTH_MAX] = {};
  Picture pic;
  int w = 0, h = 0;
  if (!DecodeJpeg(data.data(), data.size(), pic.pixels, &w, &h, text)) {
    message = text;
    return false;
  }
  pic.width = w, pic.height = h;
  out = std::move(pic);
  return true;
}

}  // namespace vant::picture
