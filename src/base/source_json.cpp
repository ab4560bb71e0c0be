#include "base/source_json.h"

namespace kavelo {

using records::Field;
using records::field;
using records::Presence;

namespace {

constexpr auto R = Presence::Required;
constexpr auto O = Presence::Optional;

constexpr std::array<Field<Rect>, 4> RECT_FIELDS{{
    field<&Rect::left>("left", R),
    field<&Rect::top>("top", R),
    field<&Rect::right>("right", R),
    field<&Rect::bottom>("bottom", R),
}};

constexpr std::array<Field<Source>, 19> SOURCE_FIELDS{{
    field<&Source::id>("id", R),
    field<&Source::path>("path", R),
    field<&Source::thumb>("thumb", R),
    field<&Source::app>("app", R),
    field<&Source::appLabel>("appLabel", R),
    field<&Source::view>("view", O),
    field<&Source::document>("document", O),
    field<&Source::method>("method", R),
    field<&Source::width>("width", R),
    field<&Source::height>("height", R),
    field<&Source::aspect>("aspect", R),
    field<&Source::createdAt>("createdAt", R),
    field<&Source::uploadedUrl>("uploadedUrl", O),
    field<&Source::savedToRoom>("savedToRoom", O),
    field<&Source::windowImage>("windowImage", O),
    field<&Source::detected>("detected", O),
    field<&Source::client>("client", O),
    field<&Source::dpi>("dpi", O),
    field<&Source::imageScale>("imageScale", O),
}};

constexpr std::array<Field<Store>, 1> STORE_FIELDS{{
    field<&Store::list>("list", R),
}};

template <class T, std::size_t N>
Status read_whole(const records::Node& node, T& out, const std::array<Field<T>, N>& fields,
                  std::string_view what) {
  auto read = records::read_record(node, fields, what);
  if (!read) return read.error();
  out = std::move(read).value();
  return {};
}

}  // namespace

Status read_into(const records::Node& node, Rect& out) {
  return read_whole(node, out, RECT_FIELDS, "a rectangle record");
}

Status read_into(const records::Node& node, Source& out) {
  return read_whole(node, out, SOURCE_FIELDS, "a source record");
}

Status read_into(const records::Node& node, Store& out) {
  return read_whole(node, out, STORE_FIELDS, "the source store");
}

void write_value(records::JsonWriter& w, const Rect& rect) {
  records::write_record(w, rect, RECT_FIELDS);
}

void write_value(records::JsonWriter& w, const Source& source) {
  records::write_record(w, source, SOURCE_FIELDS);
}

void write_value(records::JsonWriter& w, const Store& store) {
  records::write_record(w, store, STORE_FIELDS);
}

std::string source_json(const Source& source) {
  records::JsonWriter w;
  write_value(w, source);
  return w.take();
}

std::string sources_json(const std::vector<Source>& list) {
  records::JsonWriter w;
  records::write_value(w, list);
  return w.take();
}

Reply sources_reply(std::vector<Source> list) { return sources_json(list); }

std::string capture_result_json(const std::vector<Source>& sources,
                                const std::optional<std::string>& note) {
  records::JsonWriter w;
  w.begin_object();
  w.key("sources");
  records::write_value(w, sources);
  w.key("note");
  records::write_value(w, note);
  w.end_object();
  return w.take();
}

std::string capture_result_json(const CaptureResult& result) {
  return capture_result_json(result.sources, result.note);
}

std::string store_json(const std::vector<Source>& list) {
  records::JsonWriter w;
  w.begin_object();
  w.key("list");
  records::write_value(w, list);
  w.end_object();
  return w.take();
}

Result<std::vector<Source>> sources_from_text(std::string_view text) {
  auto node = records::parse(text);
  if (!node) return node.error();
  auto store = records::read<Store>(*node);
  if (!store) return store.error();
  return std::move(store->list);
}

}  // namespace kavelo
