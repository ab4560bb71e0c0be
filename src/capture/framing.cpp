/*
 * Turns an aspect text and a long edge into a frame size, cuts a picture to that aspect around a
 * rectangle and scales it, and saves new sources as JPEG files with a thumbnail data URL.
 * crop_and_scale runs output_size, then plan_cut, then resize_block, so the cut and the output
 * always share one parsed ratio. finish_source gives the record an id and checks that the id is a
 * plain file name. It then encodes the full JPEG and the thumbnail together through encode_source
 * and writes the file atomically. Only after the write succeeds does it fill the record's path,
 * thumbnail, size and creation time.
 */
#include "capture/framing.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include "base/atomic_file.h"
#include "base/uuid.h"
#include "capture/framing_math.h"
#include "capture/image_jpeg.h"

namespace kavelo {
namespace {

// parse_aspect falls back to this ratio for text without a colon, or for a ratio that is not
// positive or not finite.
constexpr float kDefaultRatio = 16.0f / 9.0f;
// A JPEG side cannot exceed this.
constexpr std::uint32_t kJpegMaxSide = 65535;

std::string_view trim(std::string_view s) {
  // Spaces, tabs, line breaks, form feeds and vertical tabs are stripped from both ends.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

float read_float(std::string_view s) {
  s = trim(s);
  // std::from_chars does not accept a leading '+', so it is dropped first and "+4" reads as 4.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Text that is not wholly a number, such as "4x", gives 0, which parse_aspect treats as
  // unreadable.
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// Source ids name files: only a plain name may reach the file system, so an
// edited sources.json can't make a save land outside the captures folder.
bool is_plain_file_name(std::string_view id) {
  // Empty, "." and ".." are refused, as is any slash, backslash or NUL, so that id plus ".jpg"
  // stays one name inside the captures folder.
  return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\") == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

std::uint64_t unix_millis_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before the epoch gives 0 instead of wrapping around.
  return ms < 0 ? 0 : std::uint64_t(ms);
}

}  // namespace

float parse_aspect(std::string_view aspect) {
  const auto colon = aspect.find(':');
  if (colon == std::string_view::npos) return kDefaultRatio;
  std::string_view rest = aspect.substr(colon + 1);
  const float w = read_float(aspect.substr(0, colon));
  // Only the text up to a second colon is read as the height, so "4:3:2" gives 4/3.
  const float h = read_float(rest.substr(0, rest.find(':')));
  if (w > 0 && h > 0) {
    const float r = w / h;
    // A huge width over a tiny height can overflow to infinity, which falls back to the default.
    if (std::isfinite(r) && r > 0) return r;
  }
  return kDefaultRatio;
}

Size output_size(std::string_view aspect, std::uint32_t long_edge) {
  const float r = parse_aspect(aspect);
  // Example: with "16:9" and 1920, the result is 1920 x round(1920 / 1.778) = 1080. With "9:16" it
  // is round(1920 x 0.5625) = 1080 x 1920.
  const float l = float(std::min(long_edge, MAX_LONG_EDGE));
  Size s;
  if (r >= 1.0f) {
    s = {saturate_trunc<std::uint32_t>(l), saturate_round<std::uint32_t>(l / r)};
  } else {
    s = {saturate_round<std::uint32_t>(l * r), saturate_trunc<std::uint32_t>(l)};
  }
  // A long edge of 0 gives 0 x 0 above; both sides are raised to 1.
  s.width = std::max(s.width, 1u);
  s.height = std::max(s.height, 1u);
  return s;
}

CutPlan plan_cut(std::uint32_t W, std::uint32_t H, Rect rect, std::string_view aspect, Size out) {
  // The rectangle is clamped to the image first, so w or h can be zero or negative when it lies
  // outside.
  std::int64_t left = std::max<std::int64_t>(rect.left, 0);
  std::int64_t top = std::max<std::int64_t>(rect.top, 0);
  const std::int64_t right = std::min<std::int64_t>(rect.right, W);
  const std::int64_t bottom = std::min<std::int64_t>(rect.bottom, H);
  std::int64_t w = right - left;
  std::int64_t h = bottom - top;

  const float r = parse_aspect(aspect);
  if (w > 0 && h > 0) {
    // A cut wider than the ratio keeps its height and narrows to a centred width. Example: 1000 x
    // 500 at 16/9 gives a width of 889, and left moves by (1000 - 889) / 2 = 55.
    if (float(w) / float(h) > r) {
      const std::int64_t nw = saturate_round<std::int32_t>(float(h) * r);
      left = std::max<std::int64_t>(saturate_i64<std::int32_t>(left + (w - nw) / 2), 0);
      w = nw;
    } else {
      // Otherwise the cut keeps its width and takes a centred height of w / r.
      const std::int64_t nh = saturate_round<std::int32_t>(float(w) / r);
      top = std::max<std::int64_t>(saturate_i64<std::int32_t>(top + (h - nh) / 2), 0);
      h = nh;
    }
  }
  w = std::max<std::int64_t>(w, 1);
  h = std::max<std::int64_t>(h, 1);

  CutPlan plan;
  // A cut more than twice the output width is scaled with the triangle filter. For example, 3000
  // pixels cut for a 1280-wide frame uses Triangle; smaller reductions use Lanczos3.
  plan.filter = w > 2 * std::int64_t{out.width} ? ResizeFilter::Triangle : ResizeFilter::Lanczos3;
  // An empty cut (left beyond the width, top at the height) keeps the last
  // column or row instead: the cut is always at least one pixel.
  left = std::min<std::int64_t>(left, std::int64_t{W} - 1);
  top = std::min<std::int64_t>(top, std::int64_t{H} - 1);
  left = std::max<std::int64_t>(left, 0);
  top = std::max<std::int64_t>(top, 0);
  plan.block.left = std::uint32_t(left);
  plan.block.top = std::uint32_t(top);
  // The width is limited to what remains right of left, and is at least 1.
  plan.block.width = std::uint32_t(std::max<std::int64_t>(std::min<std::int64_t>(w, W - left), 1));
  plan.block.height = std::uint32_t(std::max<std::int64_t>(std::min<std::int64_t>(h, H - top), 1));
  return plan;
}

Image crop_and_scale(ImageView image, Rect rect, std::string_view aspect, std::uint32_t long_edge) {
  const Size out = output_size(aspect, long_edge);
  // An empty picture yields a zero-filled RGB frame of the output size.
  if (image.empty()) return make_image(out.width, out.height, 3);
  const CutPlan plan = plan_cut(image.width, image.height, rect, aspect, out);
  return resize_block(image, plan.block, out.width, out.height, plan.filter, 3);
}

Source new_source(std::string app, std::string app_label, std::string aspect) {
  Source s;
  s.app = std::move(app);
  s.appLabel = std::move(app_label);
  s.aspect = std::move(aspect);
  return s;
}

std::string thumbnail_data_url(ImageView image) {
  // The height keeps the picture's proportion at 360 wide, truncated: 1920 x 1080 gives 202. A
  // width of 0 divides by 1 instead.
  const float th = std::trunc(float(THUMB_WIDTH) * float(image.height) / float(std::max(image.width, 1u)));
  const std::uint32_t height = th > 0 ? saturate_trunc<std::uint32_t>(th) : 0;
  if (image.empty() || height == 0 || height > kJpegMaxSide) return std::string(JPEG_DATA_URL_PREFIX);
  const Image thumb = resize_block(image, Block{0, 0, image.width, image.height}, THUMB_WIDTH, height,
                                   ResizeFilter::AreaAverage, 3);
  auto url = jpeg_data_url(thumb, THUMB_JPEG_QUALITY);
  // A failed encoding also gives only the bare prefix.
  return url ? std::move(url.value()) : std::string(JPEG_DATA_URL_PREFIX);
}

Result<EncodedSource> encode_source(ImageView image) {
  // This placeholder error is overwritten by the first task. parallel_invoke returns only after
  // both tasks finish.
  Result<std::vector<std::uint8_t>> jpeg = make_error("");
  std::string thumb;
  // Each task reads only the image and writes its own variable.
  tbb::parallel_invoke([&] { jpeg = encode_jpeg(image, SOURCE_JPEG_QUALITY); },
                       [&] { thumb = thumbnail_data_url(image); });
  if (!jpeg) return jpeg.error();
  return EncodedSource{std::move(jpeg.value()), std::move(thumb)};
}

Result<Source> finish_source(const std::filesystem::path& captures_dir, Source r, ImageView image) {
  if (captures_dir.empty()) return make_error("Couldn't save the capture: there is no folder for captures.");
  // A missing id is generated before the check, so a supplied id and a generated id go through the
  // same test.
  if (r.id.empty()) r.id = new_uuid();
  if (!is_plain_file_name(r.id)) return make_error("Couldn't save the capture: the capture's id is not a file name.");
  std::error_code ec;
  // Errors here are ignored on purpose, because a missing folder makes the atomic write fail with
  // its own message.
  std::filesystem::create_directories(captures_dir, ec);  // a failure shows in the write below
  const std::filesystem::path file = captures_dir / (r.id + ".jpg");
  auto encoded = encode_source(image);
  if (!encoded) return make_error(fmt::format("Couldn't save the capture: {}", encoded.error_text()));
  const std::string_view bytes(reinterpret_cast<const char*>(encoded->jpeg.data()), encoded->jpeg.size());
  if (auto written = write_file_atomic(file, bytes); !written)
    return make_error(fmt::format("Couldn't save the capture: {}", written.error_text()));

  // If absolute() fails, the joined path is kept as given.
  r.path = std::filesystem::absolute(file, ec).string();
  if (ec) r.path = file.string();
  r.thumb = std::move(encoded->thumb);
  r.width = image.width;
  r.height = image.height;
  // createdAt is in milliseconds since the Unix epoch.
  r.createdAt = unix_millis_now();
  return r;
}

}  // namespace kavelo
