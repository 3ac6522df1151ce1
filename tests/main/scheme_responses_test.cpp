/*
 * Checks how byte_range_response turns request headers, a byte source and a MIME type into a
 * status, headers and body. A satisfiable single range gives 206, a refused one gives 416, and a
 * missing or unreadable Range header gives 200 with the whole content. The helpers build the
 * request header and unpack the response, so each test states just its input and the expected
 * answer. CountingSource adds the cost side: it shows that building a response reads nothing and
 * that draining the body reads just the slice.
 */
#include "main/scheme_responses.h"

#include <gtest/gtest.h>

namespace mendrel::schemes {
namespace {

std::vector<HttpHeader> range(std::string value) {
  return {{"Range", std::move(value)}};
}

// Matches the name in its exact case and takes the first hit. The fallback text keeps a missing
// header distinct from one with an empty value.
std::string header(const StreamedResponse& response, std::string_view name) {
  for (const auto& h : response.headers) {
    if (h.name == name) return h.value;
  }
  return "<absent>";
}

// Drains the body to its end. With a CountingSource, this is the moment the reads happen.
std::string body(const StreamedResponse& response) {
  return *base::read_all(*response.body);
}

// A source that records every slice asked of it.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(std::uint64_t size) : size_(size) {}
  std::uint64_t size() const override { return size_; }
  Result<std::string> read(std::uint64_t offset, std::uint64_t length) override {
    // Adds the length asked for, so the total is the same whether the slice is fetched in one call
    // or several.
    bytes_read += length;
    std::string bytes;
    // The digit depends on the absolute offset: offset 1000 gives '0' and offset 1003 gives '3'.
    for (std::uint64_t i = 0; i < length; ++i)
      bytes.push_back(static_cast<char>('0' + (offset + i) % 10));
    return bytes;
  }
  std::uint64_t bytes_read = 0;

 private:
  std::uint64_t size_;
};

TEST(ByteRangeResponse, ServesOneSatisfiableRangeOfTenBytes) {
  struct Case {
    std::string value;
    std::string content_range;
    std::string body;
  };
  // An end past the content is clamped: 5-100 of 10 bytes becomes 5-9. A suffix counts from the
  // end, so -3 starts at 10 - 3 = 7, and -30 is cut back to the whole content. Blanks around the
  // value and its numbers, and one leading plus, are accepted.
  const Case cases[] = {
      {"bytes=0-", "bytes 0-9/10", "0123456789"},  {"bytes=2-4", "bytes 2-4/10", "234"},
      {"bytes=5-100", "bytes 5-9/10", "56789"},    {"bytes=-3", "bytes 7-9/10", "789"},
      {"bytes=-30", "bytes 0-9/10", "0123456789"}, {" bytes= 2 - 4 ", "bytes 2-4/10", "234"},
      {"\tbytes=2-4\t", "bytes 2-4/10", "234"},    {"bytes=+2-4", "bytes 2-4/10", "234"},
      {"bytes=9-9", "bytes 9-9/10", "9"},
  };
  for (const auto& test : cases) {
    auto response = byte_range_response(range(test.value),
                                        base::memory_byte_source("0123456789"), "video/webm");
    EXPECT_EQ(response.status, 206) << test.value;
    EXPECT_EQ(header(response, "Content-Range"), test.content_range) << test.value;
    // The length is that of the slice, not of the source: 2-4 gives 3.
    EXPECT_EQ(header(response, "Content-Length"), std::to_string(test.body.size())) << test.value;
    EXPECT_EQ(body(response), test.body) << test.value;
  }
}

TEST(ByteRangeResponse, RefusesEveryOtherRangeWith416) {
  // Position 10 is one past the last byte, 9, and -0 asks for no bytes. 18446744073709551616 is
  // 2^64, one more than a 64-bit offset can hold. The unit is case-sensitive, and a blank before
  // the equals sign is refused although one after it is accepted.
  const char* values[] = {"bytes=10-",
                          "bytes=4-2",
                          "bytes=-0",
                          "bytes=-",
                          "bytes=0-1,3-4",
                          "bytes=abc",
                          "Bytes=0-1",
                          "items=0-1",
                          "bytes=1-2-3",
                          "bytes=18446744073709551616-",
                          "bytes=-18446744073709551616",
                          "bytes = 0-1",
                          "bytes=0 1-2",
                          "bytes=--1",
                          "bytes=++1-2",
                          "bytes=5"};
  for (const char* value : values) {
    auto response =
        byte_range_response(range(value), base::memory_byte_source("0123456789"), "video/webm");
    EXPECT_EQ(response.status, 416) << value;
    // The loop below compares by index, so the order of the headers is part of the expectation.
    std::vector<HttpHeader> expected = {{"Content-Type", "video/webm"},
                                        {"Content-Length", "0"},
                                        {"Accept-Ranges", "bytes"},
                                        {"Content-Range", "bytes */10"},
                                        {"Access-Control-Allow-Origin", "*"}};
    ASSERT_EQ(response.headers.size(), expected.size()) << value;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(response.headers[i].name, expected[i].name) << value;
      EXPECT_EQ(response.headers[i].value, expected[i].value) << value;
    }
    EXPECT_EQ(body(response), "") << value;
  }
}

TEST(ByteRangeResponse, ServesWholeContentWithoutAUsableRange) {
  // A non-ASCII byte or a control character makes the header count as absent, so the answer is 200
  // and not 416. The last literal is split because the hex escape would otherwise swallow the 0
  // that follows it.
  for (const auto& headers : {std::vector<HttpHeader>{}, range("bytes=0-1\xc3\xa9"),
                              range("bytes=\x01"
                                    "0-1")}) {
    auto response =
        byte_range_response(headers, base::memory_byte_source("0123456789"), "image/png");
    EXPECT_EQ(response.status, 200);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& h : response.headers) got.emplace_back(h.name, h.value);
    // Comparing the whole list also catches an extra header, such as a Content-Range on a 200.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"Content-Type", "image/png"},
                       {"Content-Length", "10"},
                       {"Accept-Ranges", "bytes"},
                       {"Access-Control-Allow-Origin", "*"}}));
    EXPECT_EQ(body(response), "0123456789");
  }
}

TEST(ByteRangeResponse, EmptyContentIsWholeOrRefused) {
  auto whole = byte_range_response({}, base::memory_byte_source(""), "image/png");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(header(whole, "Content-Length"), "0");
  // With a size of 0 even position 0 lies past the end, so an open range from 0 cannot be
  // satisfied.
  auto refused =
      byte_range_response(range("bytes=0-"), base::memory_byte_source(""), "image/png");
  EXPECT_EQ(refused.status, 416);
  EXPECT_EQ(header(refused, "Content-Range"), "bytes */0");
}

TEST(ByteRangeResponse, ReadsTheHeaderByNameInAnyCaseAndOnlyTheFirst) {
  // Each digit equals its offset, so the body tells which of the two headers was used.
  std::vector<HttpHeader> headers = {{"range", "bytes=1-1"}, {"Range", "bytes=2-2"}};
  auto response = byte_range_response(headers, base::memory_byte_source("0123456789"), "a/b");
  EXPECT_EQ(body(response), "1");
}

TEST(ByteRangeResponse, ReadsOnlyTheServedSlice) {
  // About 200 MB in name only: the source makes bytes on request, so nothing of that size is
  // allocated.
  auto source = std::make_shared<CountingSource>(200ull << 20);
  auto response = byte_range_response(range("bytes=1000-1999"), source, "video/webm");
  // Status and headers need just the size; the slice is read when the body is drained.
  EXPECT_EQ(source->bytes_read, 0u);
  EXPECT_EQ(body(response).size(), 1000u);
  // Both ends are inclusive: 1999 - 1000 + 1 = 1000.
  EXPECT_EQ(source->bytes_read, 1000u);
}

TEST(ByteRangeResponse, MimeTypeWithAControlCharacterIsAnInvalidResponse) {
  // The trailing newline makes the type unusable as a header value, so the whole response is
  // replaced by a plain-text error. A tab or a non-ASCII byte, as in the last check, is accepted.
  auto response = byte_range_response({}, base::memory_byte_source("x"), "text/plain\n");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(header(response, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(body(response), "Invalid asset response.");
  EXPECT_EQ(byte_range_response({}, base::memory_byte_source("x"), "a/b;\tq=\xc3\xa9").status,
            200);
}

}  // namespace
}  // namespace mendrel::schemes
