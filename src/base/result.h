// Every fallible operation returns its value or a short English error text.
#pragma once

#include <expected>
#include <string>

namespace mendrel {

template <class T>
using Result = std::expected<T, std::string>;

// Success of an operation that yields nothing.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace mendrel
