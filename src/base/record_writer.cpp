#include "base/record_writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kavelo::records {

void JsonWriter::newline_indent(std::size_t level) {
  out_.push_back('\n');
  out_.append(level * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (style_ == Style::Indented) newline_indent(has_items_.size());
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_items_.push_back(false);
}

void JsonWriter::end_object() {
  const bool items = has_items_.back();
  has_items_.pop_back();
  if (items && style_ == Style::Indented) newline_indent(has_items_.size());
  out_.push_back('}');
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_items_.push_back(false);
}

void JsonWriter::end_array() {
  const bool items = has_items_.back();
  has_items_.pop_back();
  if (items && style_ == Style::Indented) newline_indent(has_items_.size());
  out_.push_back(']');
}

void JsonWriter::key(std::string_view name) {
  before_value();
  out_ += quote(name);
  out_ += style_ == Style::Indented ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::unsigned_number(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::signed_number(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::f32(float value) {
  before_value();
  out_ += format_f32(value);
}

void JsonWriter::string(std::string_view value) {
  before_value();
  out_ += quote(value);
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

std::string format_f32(float value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Whole numbers of ordinary size read best in plain digits ("4096.0"
  // rather than "4.096e+03"); everything else in the shortest form.
  const bool whole = value == std::trunc(value) && std::fabs(value) < 1e16f;
  auto [end, ec] = whole ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc{}) return "null";
  std::string s(buf, end);
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return s;
}

std::string quote(std::string_view text) {
  try {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "\"\"";
  }
}

std::string dump_free(const nlohmann::json& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

void write_value(JsonWriter& w, const std::string& v) { w.string(v); }
void write_value(JsonWriter& w, bool v) { w.boolean(v); }
void write_value(JsonWriter& w, std::uint8_t v) { w.unsigned_number(v); }
void write_value(JsonWriter& w, std::uint32_t v) { w.unsigned_number(v); }
void write_value(JsonWriter& w, std::uint64_t v) { w.unsigned_number(v); }
void write_value(JsonWriter& w, std::int32_t v) { w.signed_number(v); }
void write_value(JsonWriter& w, std::int64_t v) { w.signed_number(v); }
void write_value(JsonWriter& w, float v) { w.f32(v); }

}  // namespace kavelo::records
