#pragma once
// Errors travel as values holding the text the user sees; nothing throws
// across a thread or out of a command body.
#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace kavelo {

struct Error {
  std::string text;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

// A value or the error that took its place. E is Error (the user's text)
// unless a layer's callers need more, as the service client's do.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(v_); }
  const std::string& error_text() const requires std::same_as<E, Error> { return std::get<1>(v_).text; }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), ok_(false) {}  // NOLINT
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const { return error_; }
  const std::string& error_text() const requires std::same_as<E, Error> { return error_.text; }

 private:
  E error_{};
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace kavelo
