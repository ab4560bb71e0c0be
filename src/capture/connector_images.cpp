#include "capture/connector_images.h"

#include <span>

#include "capture/framing.h"
#include "capture/image_decode.h"
#include "capture/tracker.h"

namespace kavelo {

std::optional<Source> view_to_source(const SavedView& view, const Settings& settings,
                                     const std::optional<std::string>& label,
                                     const std::filesystem::path& captures_dir) {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(view.image.data()), view.image.size());
  auto image = decode_image(bytes);
  if (!image) return std::nullopt;
  const Rect whole{0, 0, std::int32_t(std::min<std::uint32_t>(image->width, INT32_MAX)),
                   std::int32_t(std::min<std::uint32_t>(image->height, INT32_MAX))};
  const Image framed = crop_and_scale(*image, whole, settings.aspect, settings.longEdge);
  image = Image{};  // the decoded picture can be large: let it go before encoding

  const AppKind kind = app_kind_from_id(view.app);
  Source record = new_source(std::string(app_kind_key(kind)),
                             label ? *label : std::string(app_kind_label(kind)), settings.aspect);
  record.view = view.view;
  record.document = view.document;
  record.method = "connector";
  auto done = finish_source(captures_dir, std::move(record), framed);
  if (!done) return std::nullopt;
  return std::move(done.value());
}

std::vector<Source> views_to_sources(std::vector<SavedView> views, const Settings& settings,
                                     const std::optional<std::string>& label,
                                     const std::filesystem::path& captures_dir) {
  std::vector<Source> out;
  for (auto& view : views) {
    if (auto source = view_to_source(view, settings, label, captures_dir)) out.push_back(std::move(*source));
    view.image = {};  // free each upload as soon as it is used
  }
  return out;
}

}  // namespace kavelo
