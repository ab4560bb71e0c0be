#pragma once
// Records described by a table of fields: one table both reads a record
// (object or array form) and writes it (see base/records.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/record_node.h"
#include "base/record_reader.h"
#include "base/record_writer.h"
#include "base/result.h"

namespace kavelo::records {

enum class Presence : std::uint8_t {
  Defaulted,  // may be left out (also from the end of the array form): keeps its default
  Required,   // must be given
  Optional,   // may be left out of the object form (stays empty); the array form needs it
};

template <class T>
struct Field {
  std::string_view key;
  Presence presence;
  Status (*read)(const Node&, T&);
  void (*write)(JsonWriter&, const T&);
};

namespace detail {
template <class>
struct member_of;
template <class C, class V>
struct member_of<V C::*> {
  using record = C;
};
template <auto M>
using record_of = typename member_of<decltype(M)>::record;

template <auto M>
Status read_member(const Node& node, record_of<M>& record) {
  return read_into(node, record.*M);
}
template <auto M>
void write_member(JsonWriter& w, const record_of<M>& record) {
  write_value(w, record.*M);
}
}  // namespace detail

// One entry of a record's field table: its JSON key and the member it fills.
template <auto M>
constexpr Field<detail::record_of<M>> field(std::string_view key, Presence presence) {
  return {key, presence, &detail::read_member<M>, &detail::write_member<M>};
}

// Reads a record from its object or array form into `out` (which holds the
// defaults for Defaulted fields). On failure `out` may be partly filled; use
// read_record for an all-or-nothing read.
template <class T, std::size_t N>
Status read_fields(const Node& node, T& out, const std::array<Field<T>, N>& fields,
                   std::string_view what) {
  if (node.kind == Node::Kind::Object) {
    std::array<bool, N> seen{};
    for (const auto& m : node.members) {
      std::size_t i = 0;
      while (i < N && fields[i].key != m.key) ++i;
      if (i == N) continue;  // unknown keys are skipped whatever they hold
      if (seen[i]) return duplicate_field(m.key, m.pos);
      seen[i] = true;
      if (auto st = fields[i].read(m.value, out); !st) return st;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && fields[i].presence == Presence::Required) {
        return missing_field(fields[i].key, node.pos);
      }
    }
    return {};
  }
  if (node.kind == Node::Kind::Array) {
    const std::size_t n = node.items.size();
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= n) {
        if (fields[i].presence == Presence::Defaulted) break;
        return invalid_length(n, what, node.pos);
      }
      if (auto st = fields[i].read(node.items[i], out); !st) return st;
    }
    if (n > N) return trailing_elements(node, N);
    return {};
  }
  return invalid_type(node, what);
}

template <class T, std::size_t N>
Result<T> read_record(const Node& node, const std::array<Field<T>, N>& fields,
                      std::string_view what) {
  T out{};
  if (auto st = read_fields(node, out, fields, what); !st) return st.error();
  return out;
}

template <class T, std::size_t N>
void write_record(JsonWriter& w, const T& record, const std::array<Field<T>, N>& fields) {
  w.begin_object();
  for (const auto& f : fields) {
    w.key(f.key);
    f.write(w, record);
  }
  w.end_object();
}

}  // namespace kavelo::records
