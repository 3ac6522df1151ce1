// The error text of a result, or "" when it succeeded (std::expected::error_or is
// newer than this standard library).
#pragma once

#include <string>

namespace mendrel::testing {

template <class Result>
std::string error_of(const Result& result) {
  return result.has_value() ? std::string() : result.error();
}

}  // namespace mendrel::testing
