// The hello reader must refuse or accept any bytes without crashing, and what
// it accepts must read back the same from its array form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hub/hello.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto hello = kavelo::read_hello(text);
  if (!hello) return 0;
  auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  const nlohmann::json array = {hello->app, hello->pid, opt(hello->version), opt(hello->hostVersion),
                                opt(hello->document), opt(hello->view)};
  const auto again = kavelo::read_hello(array.dump());
  if (!again || again->app != hello->app || again->pid != hello->pid || again->version != hello->version ||
      again->hostVersion != hello->hostVersion || again->document != hello->document || again->view != hello->view) {
    std::abort();
  }
  return 0;
}
