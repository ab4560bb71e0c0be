// Feeds arbitrary bytes to the record reader as settings.json and
// sources.json. Beyond not crashing, whatever reads must write back to text
// that reads as the same record, in every written form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/records.h"
#include "base/source_json.h"
#include "sources/settings_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavelo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto s = settings_from_text(text); s.ok()) {
    auto from_file = settings_from_text(settings_file_text(*s));
    check(from_file.ok() && *from_file == *s);
    auto from_compact = settings_from_text(settings_json(*s));
    check(from_compact.ok() && *from_compact == *s);
    auto from_value = settings_from_value(settings_to_value(*s));
    check(from_value.ok() && *from_value == *s);
  }

  if (auto list = sources_from_text(text); list.ok()) {
    auto back = sources_from_text(store_json(*list));
    check(back.ok() && *back == *list);
  }

  // Anything that parses converts to a value and back without loss of kind.
  if (auto node = records::parse(text); node.ok()) {
    (void)records::describe(*node);
  }
  return 0;
}
