#pragma once

#include <cstddef>
#include <variant>

namespace sim {

// A variant whose alternative index is a tag that is hashed and shown, so the order of the
// alternatives is part of the replay format.
template <class... Alternatives>
struct Tagged : std::variant<Alternatives...> {
  using std::variant<Alternatives...>::variant;

  std::size_t tag() const { return this->index(); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(*this);
  }
  template <class T>
  const T* as() const {
    return std::get_if<T>(this);
  }
};

}  // namespace sim
