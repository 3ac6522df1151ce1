// Bytes that are read on demand, in slices: a large medium is served range by
// range without ever being held whole in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace mendrel::base {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly `length` bytes from `offset`; the slice must lie within size().
  virtual Result<std::string> read(std::uint64_t offset, std::uint64_t length) = 0;
};

std::shared_ptr<ByteSource> memory_byte_source(std::string bytes);

// The part [offset, offset + length) of another source.
std::shared_ptr<ByteSource> byte_source_slice(std::shared_ptr<ByteSource> source,
                                              std::uint64_t offset, std::uint64_t length);

// The whole content of a source.
Result<std::string> read_all(ByteSource& source);

}  // namespace mendrel::base
