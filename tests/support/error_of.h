// The error text of a result, or "" when it succeeded (std::expected::error_or is
// newer than this standard library). An error record gives its `text`.
#pragma once

#include <string>

namespace mendrel::testing {

template <class Result>
std::string error_of(const Result& result) {
  if (result.has_value()) return {};
  if constexpr (requires { result.error().text; }) {
    return result.error().text;
  } else {
    return result.error();
  }
}

}  // namespace mendrel::testing
