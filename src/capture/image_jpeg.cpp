#include "capture/image_jpeg.h"

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/base64.h"

namespace kavelo {
namespace {

constexpr std::uint32_t kJpegMaxSide = 65535;
// 4:2:0 chroma: a minimum coded unit is 16 x 16 pixels.
constexpr std::uint32_t kMcuSide = 16;
// Pictures from this many rows on are encoded in strips on several threads.
constexpr std::uint32_t kParallelMinRows = 256;
constexpr std::uint32_t kMinStripRows = 128;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr) {}  // warnings are not worth a line on stderr

// One baseline JPEG of `rows` rows of `image` starting at `first_row`, with
// the given restart interval (0: none). On success `out` holds a malloc'd
// buffer the caller frees. Only plain locals live here because of longjmp.
bool encode_rows(const ImageView& image, std::uint32_t first_row, std::uint32_t rows, int quality,
                 unsigned restart_interval, unsigned char** out, unsigned long* size, char* message) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.output_message = on_message;
  *out = nullptr;
  *size = 0;
  if (setjmp(err.jump)) {
    std::strcpy(message, err.message);
    jpeg_destroy_compress(&cinfo);
    std::free(*out);
    *out = nullptr;
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = image.width;
  cinfo.image_height = rows;
  cinfo.input_components = int(image.channels);
  cinfo.in_color_space = image.channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = 2;
  cinfo.comp_info[0].v_samp_factor = 2;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.restart_interval = restart_interval;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* row = const_cast<JSAMPROW>(image.row(first_row + cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

struct MallocBuffer {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~MallocBuffer() { std::free(data); }
};

// Where the entropy-coded data of a JPEG begins: just after its SOS segment.
std::size_t scan_start(const unsigned char* b, std::size_t n) {
  for (std::size_t i = 2; i + 3 < n;) {
    if (b[i] != 0xFF) return 0;
    const unsigned marker = b[i + 1];
    const std::size_t len = (std::size_t{b[i + 2]} << 8) | b[i + 3];
    if (marker == 0xDA) return i + 2 + len;
    i += 2 + len;
  }
  return 0;
}

// Sets the picture height in the frame header (SOF0).
bool patch_height(std::vector<std::uint8_t>& jpeg, std::uint32_t height) {
  for (std::size_t i = 2; i + 8 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return false;
    const unsigned marker = jpeg[i + 1];
    const std::size_t len = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    if (marker == 0xC0) {
      jpeg[i + 5] = std::uint8_t(height >> 8);
      jpeg[i + 6] = std::uint8_t(height);
      return true;
    }
    i += 2 + len;
  }
  return false;
}

Result<std::vector<std::uint8_t>> encode_whole(const ImageView& image, int quality) {
  MallocBuffer buf;
  char message[JMSG_LENGTH_MAX] = {};
  if (!encode_rows(image, 0, image.height, quality, 0, &buf.data, &buf.size, message)) return make_error(message);
  return std::vector<std::uint8_t>(buf.data, buf.data + buf.size);
}

// Strips of whole MCU rows are encoded at once, each as its own JPEG whose
// restart interval is the strip; their scans joined with restart markers
// between them form exactly the file one encoder with that interval writes.
Result<std::vector<std::uint8_t>> encode_strips(const ImageView& image, int quality) {
  const std::uint32_t mcu_rows = (image.height + kMcuSide - 1) / kMcuSide;
  const std::uint32_t want = std::max(1u, std::min<std::uint32_t>(16, image.height / kMinStripRows));
  const std::uint32_t mcu_rows_per_strip = (mcu_rows + want - 1) / want;
  const std::uint32_t strip_rows = mcu_rows_per_strip * kMcuSide;
  const std::uint32_t strips = (image.height + strip_rows - 1) / strip_rows;
  if (strips < 2) return encode_whole(image, quality);
  const unsigned interval = ((image.width + kMcuSide - 1) / kMcuSide) * mcu_rows_per_strip;
  if (interval > 65535) return encode_whole(image, quality);

  std::vector<MallocBuffer> parts(strips);
  std::vector<std::string> errors(strips);
  tbb::parallel_for(0u, strips, [&](std::uint32_t s) {
    char message[JMSG_LENGTH_MAX] = {};
    const std::uint32_t first = s * strip_rows;
    const std::uint32_t rows = std::min(strip_rows, image.height - first);
    if (!encode_rows(image, first, rows, quality, interval, &parts[s].data, &parts[s].size, message))
      errors[s] = message[0] ? message : "JPEG encoding failed.";
  });
  for (const auto& e : errors)
    if (!e.empty()) return make_error(e);

  std::vector<std::uint8_t> out;
  std::size_t total = 0;
  for (const auto& p : parts) total += p.size;
  out.reserve(total + 2 * strips);
  for (std::uint32_t s = 0; s < strips; ++s) {
    const unsigned char* b = parts[s].data;
    const std::size_t n = parts[s].size;
    const std::size_t start = s == 0 ? 0 : scan_start(b, n);
    if (n < 4 || (start == 0 && s != 0) || b[n - 2] != 0xFF || b[n - 1] != 0xD9)
      return encode_whole(image, quality);
    if (s > 0) {
      out.push_back(0xFF);
      out.push_back(std::uint8_t(0xD0 + (s - 1) % 8));
    }
    out.insert(out.end(), b + start, b + n - 2);  // without its end-of-image marker
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  if (!patch_height(out, image.height)) return encode_whole(image, quality);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg(ImageView image, int quality) {
  if (image.empty()) return make_error("The image is empty.");
  if (image.width > kJpegMaxSide || image.height > kJpegMaxSide)
    return make_error("The image is too large for a JPEG file.");
  if (image.channels != 3 && image.channels != 4) return make_error("Unsupported pixel format.");
  quality = std::clamp(quality, 1, 100);
  if (image.height >= kParallelMinRows) return encode_strips(image, quality);
  return encode_whole(image, quality);
}

Result<std::string> jpeg_data_url(ImageView image, int quality) {
  auto jpeg = encode_jpeg(image, quality);
  if (!jpeg) return jpeg.error();
  std::string url(JPEG_DATA_URL_PREFIX);
  url += base64_encode(*jpeg);
  return url;
}

}  // namespace kavelo
