// Room for values that are written before they are read.
#pragma once

#include <cstddef>
#include <type_traits>

// `Count` values of T, left unset on purpose: making the room writes
// nothing, so that a run touches only the pages of the values it writes and
// a small host keeps a small resident set. Whoever reads a value must have
// written it; the records that hold such a room say who does.
template <typename T, std::size_t Count>
struct UnsetArray {
  static_assert(std::is_trivially_copyable_v<T> &&
                std::is_trivially_destructible_v<T>);
  union {
    T values[Count];
  };
  UnsetArray() {}  // NOLINT: leaves the values unset
  T& operator[](std::size_t index) { return values[index]; }
  const T& operator[](std::size_t index) const { return values[index]; }
};
