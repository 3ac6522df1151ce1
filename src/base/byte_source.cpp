/*
 * Provides two byte sources behind one interface: one owns its bytes in memory, the other is a
 * window onto another source. A slice copies no data when it is made; its reads are forwarded, so
 * slices of slices work too.
 */
#include "base/byte_source.h"

namespace mendrel::base {
namespace {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::string> read(std::uint64_t offset, std::uint64_t length) override {
    return bytes_.substr(offset, length);
  }

 private:
  std::string bytes_;
};

// Shares ownership of the underlying source, which therefore lives as long as the slice. Offsets
// count from the slice's start: with offset_ 100, read(5, 10) asks the source for 10 bytes from
// 105.
class SliceSource final : public ByteSource {
 public:
  SliceSource(std::shared_ptr<ByteSource> source, std::uint64_t offset, std::uint64_t length)
      : source_(std::move(source)), offset_(offset), length_(length) {}
  std::uint64_t size() const override { return length_; }
  Result<std::string> read(std::uint64_t offset, std::uint64_t length) override {
    return source_->read(offset_ + offset, length);
  }

 private:
  std::shared_ptr<ByteSource> source_;
  std::uint64_t offset_;
  std::uint64_t length_;
};

}  // namespace

std::shared_ptr<ByteSource> memory_byte_source(std::string bytes) {
  return std::make_shared<MemorySource>(std::move(bytes));
}

std::shared_ptr<ByteSource> byte_source_slice(std::shared_ptr<ByteSource> source,
                                              std::uint64_t offset, std::uint64_t length) {
  return std::make_shared<SliceSource>(std::move(source), offset, length);
}

Result<std::string> read_all(ByteSource& source) {
  return source.read(0, source.size());
}

}  // namespace mendrel::base
