#include "capture/import.h"

#include <algorithm>
#include <cmath>

#include "capture/framing.h"
#include "capture/framing_math.h"
#include "capture/image_decode.h"
#include "capture/image_resize.h"
#include "platform/dialogs.h"
#include "base/path_utf8.h"

namespace kavelo {

std::optional<std::string> document_name(const std::filesystem::path& path) {
  if (!path.has_filename()) return std::nullopt;
  return path_to_utf8(path.stem());
}

std::optional<Source> import_file(const std::filesystem::path& path, const std::string& aspect,
                                  const std::filesystem::path& captures_dir) {
  if (!path.is_absolute()) return std::nullopt;
  auto image = read_image_file(path);
  if (!image) return std::nullopt;
  Image picture = std::move(image.value());
  const std::uint32_t w = picture.width, h = picture.height;
  if (std::max(w, h) > IMPORT_MAX_SIDE) {
    const double factor = std::min(double(IMPORT_MAX_SIDE) / w, double(IMPORT_MAX_SIDE) / h);
    const auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, saturate_round<std::uint32_t>(v * factor)); };
    picture = resize_block(picture, Block{0, 0, w, h}, side(w), side(h), ResizeFilter::Lanczos3, 3);
  } else {
    picture = to_rgb(picture);
  }
  Source record = new_source("upload", "Upload", aspect);
  record.method = "upload";
  record.document = document_name(path);
  auto done = finish_source(captures_dir, std::move(record), picture);
  if (!done) return std::nullopt;
  return std::move(done.value());
}

Result<std::vector<std::filesystem::path>> pick_image_files(platform::Dialogs* dialogs) {
  if (!dialogs) return make_error("The file dialog isn't available.");
  return dialogs->open_files("", {platform::FileFilter{"Images", {"jpg", "jpeg", "png", "webp"}}});
}

}  // namespace kavelo
