/*
 * Decodes Base64 in two stages. Whole groups of four symbols are turned into three bytes each,
 * without allowing padding; the last group, full or partial, is then read symbol by symbol, where
 * padding, length and leftover bits are checked. The first fault ends the call, and the bytes
 * decoded so far are dropped.
 */
#include "base/base64.h"

#include <cstdint>

namespace mendrel::base {
namespace {

constexpr char kPad = '=';

int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::unexpected<std::string> invalid_symbol(std::size_t offset, char c) {
  // The cast keeps bytes above 127 positive where char is signed: 0xFF is reported as 255, not -1.
  return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
              std::to_string(offset) + ".");
}

// Appends the bytes of 2 to 4 symbols packed from the top of `bits`.
void append_bytes(std::uint32_t bits, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<char>(bits >> (24 - 8 * i)));
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  const std::size_t remainder = text.size() % 4;
  // A stray last byte such as a line feed is named as such rather than as a length.
  if (remainder == 1 && text.back() != kPad && symbol_value(text.back()) < 0) {
    return invalid_symbol(text.size() - 1, text.back());
  }
  // Every whole group but the last, which may hold padding.
  std::size_t body = text.size() - remainder;
  // A text of 8 symbols gives body 4, leaving a full group for the tail; one of 10 gives body 8
  // and a tail of 2.
  if (remainder == 0) body = body >= 4 ? body - 4 : 0;

  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  for (std::size_t group = 0; group < body; group += 4) {
    std::uint32_t bits = 0;
    for (std::size_t i = group; i < group + 4; ++i) {
      const int value = symbol_value(text[i]);
      if (value < 0) return invalid_symbol(i, text[i]);
      bits = bits << 6 | static_cast<std::uint32_t>(value);
    }
    // Four symbols fill the low 24 bits, and the shift moves them to the top, where append_bytes
    // starts reading. "TWFu" gives "Man".
    append_bytes(bits << 8, 3, out);
  }

  std::uint32_t bits = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  std::size_t first_padding = 0;
  char last_symbol = 0;
  for (std::size_t i = body; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kPad) {
      // Padding needs two symbols before it.
      if (i - body < 2) return invalid_symbol(i, c);
      if (padding++ == 0) first_padding = i;
      continue;
    }
    // A symbol after padding puts the blame on the first pad, not on the symbol.
    if (padding > 0) return invalid_symbol(first_padding, kPad);
    const int value = symbol_value(c);
    if (value < 0) return invalid_symbol(i, c);
    bits |= static_cast<std::uint32_t>(value) << (26 - 6 * symbols);
    last_symbol = c;
    ++symbols;
  }
  if (!text.empty() && symbols < 2) {
    return fail("Invalid input length: " + std::to_string(body + symbols));
  }
  if ((padding + symbols) % 4 != 0) return fail("Invalid padding");
  const std::size_t byte_count = symbols * 6 / 8;
  // Masks the bits below the whole bytes. "TR==" holds 12 bits for one byte, and the remaining
  // four are 0001, so it is refused, while "TQ==" decodes to "M".
  const std::uint32_t unused_bits = ~std::uint32_t{0} >> (byte_count * 8);
  if (symbols > 0 && (bits & unused_bits) != 0) {
    return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(last_symbol)) +
                ", offset " + std::to_string(body + symbols - 1) + ".");
  }
  append_bytes(bits, byte_count, out);
  return out;
}

}  // namespace mendrel::base
