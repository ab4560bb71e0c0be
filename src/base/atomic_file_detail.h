#pragma once
// What the per-platform halves of write_file_atomic share.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavelo::atomic_file_detail {

// A name beside `path` that no other writer picks: the process id keeps
// processes apart, fresh random bits keep threads apart (exclusive creation
// settles the rest).
std::filesystem::path temp_beside(const std::filesystem::path& path, std::uint32_t process_id);

// "Couldn't write NAME: WHAT[: REASON]".
std::string failure(const std::filesystem::path& path, std::string_view what, std::string_view reason);

}  // namespace kavelo::atomic_file_detail
