// Hosts of URLs: domains (with IDNA), IPv4 (with the shorthand forms such as
// "127.1" and "0x7f.1"), IPv6 and the opaque hosts of non-special schemes.
#include "base/url_host.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "base/glib_handle.h"
#include "base/json_reader.h"
#include "base/url.h"

namespace mendrel::url {
namespace {

// '%' and most controls are absent because parse_host uses this list directly for non-special
// schemes, where escapes are kept and the remaining controls are percent-encoded.
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Applied after percent-decoding, so a '%' found here is no longer an escape: "a%2541" decodes to
// "a%41" and is refused.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Returns at least one part, which lets callers use back() without a test; "a." gives "a" and "".
// The parts are views, so the text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(separator, start);
    if (found == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, found - start));
    start = found + 1;
  }
}

// One part of an IPv4 address: decimal, octal with a leading 0, hex with 0x.
// Values are capped just above 2^32, which is out of range for every use.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  // The prefix decides the radix: "0x7f" is 127, "010" is 8 and "0x" alone is 0. A single "0" is
  // too short for either prefix and is read as decimal.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (radix == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (radix == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0 || digit >= radix) return std::nullopt;
    // The cap keeps a long run of digits from overflowing: at most 2^33 * 16 + 15 is computed,
    // which fits in 64 bits, and a capped value stays at the cap.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
  }
  return value;
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() &&
      std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return fail("invalid IPv4 address");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  // Reading past the end gives NUL, which is neither a digit nor a separator, so the look-ahead
  // below needs no bounds tests.
  const auto at = [&](std::size_t index) { return index < input.size() ? input[index] : '\0'; };
  const auto invalid = [] { return fail("invalid IPv6 address"); };
  if (at(0) == ':') {
    if (at(1) != ':') return invalid();
    i = 2;
    // Remembers the index of the first piece after "::". For "::1" both values are 1, and the
    // piece 1 is first stored at index 1.
    compress = ++piece;
  }
  while (i < input.size()) {
    if (piece == 8) return invalid();
    if (input[i] == ':') {
      if (compress) return invalid();
      ++i;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && hex_value(at(i)) >= 0) {
      value = value * 16 + hex_value(at(i));
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return invalid();
      // The digits were read as hex but belong to a decimal number, so they are read again. The
      // address needs two free pieces, hence the limit of 6.
      i -= length;
      if (piece > 6) return invalid();
      int numbers_seen = 0;
      while (i < input.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (input[i] == '.' && numbers_seen < 4) {
            ++i;
          } else {
            return invalid();
          }
        }
        if (!(at(i) >= '0' && at(i) <= '9')) return invalid();
        while (at(i) >= '0' && at(i) <= '9') {
          const int number = at(i) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return invalid();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return invalid();
          ++i;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return invalid();
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A single ':' at the end, as in "1:", has no piece after it. In "1::" the second ':' is
      // still there and is handled by the next round.
      if (i >= input.size()) return invalid();
    } else if (i < input.size()) {
      return invalid();
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, leaving zeros in the gap. For "::1"
    // there is one swap, between index 7 and index 1.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return invalid();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // Starting from a length of 1 leaves a single zero piece written as "0", and the strict
    // comparison keeps the first of equally long runs.
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // After an earlier piece its ':' is already written, so one more completes the "::"; at the
      // start both are needed.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::string piece;
    std::uint16_t value = address[i];
    do {
      piece.insert(piece.begin(), kHex[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// RFC 3492 Punycode.
constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;

// Adapts the bias to the size of the last delta, so that the following numbers need few digits.
// Encoder and decoder must call it with the same values, or their digits no longer match.
std::uint32_t adapt_bias(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

// Clamps k - bias to the range 1 to 26; testing k <= bias first keeps the unsigned subtraction
// from wrapping.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  return k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
}

// What precedes the last '-' is literal ASCII; the rest encodes insertions. For "bcher-kva" the
// digits 10, 21 and 0 give i = 10 + 21 * 35 = 745. With 6 characters after insertion, n grows by
// 745 / 6 = 124 to 0xFC and the position is 745 % 6 = 1, which yields "bücher".
std::optional<std::vector<std::uint32_t>> punycode_decode(std::string_view input) {
  const std::size_t dash = input.rfind('-');
  std::vector<std::uint32_t> output;
  std::size_t in = 0;
  if (dash != std::string_view::npos) {
    for (char c : input.substr(0, dash)) output.push_back(static_cast<unsigned char>(c));
    in = dash + 1;
  }
  std::uint64_t n = 0x80, i = 0;
  std::uint32_t bias = 72;
  while (in < input.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return std::nullopt;
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(input[in++])));
      std::uint64_t digit = 0;
      if (c >= 'a' && c <= 'z') {
        digit = c - 'a';
      } else if (c >= '0' && c <= '9') {
        digit = c - '0' + 26;
      } else {
        return std::nullopt;
      }
      i += digit * w;
      const std::uint32_t t = threshold(k, bias);
      // Keeps the arithmetic within 64 bits. A digit that continues the loop is at least 1, so i
      // is at least w, and this bound on i also limits how far w can grow.
      if (i > 0x10FFFF * std::uint64_t{64}) return std::nullopt;
      if (digit < t) break;
      w *= kBase - t;
    }
    const auto length = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt_bias(static_cast<std::uint32_t>(i - old_i), length, old_i == 0);
    n += i / length;
    i %= length;
    if (n > 0x10FFFF) return std::nullopt;
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<std::uint32_t>(n));
    ++i;
  }
  return output;
}

// A label as mapping leaves it: lower case, compatibility-normalised, not starting with a
// combining mark, and free of controls, private-use, unassigned and replaced code points.
bool is_valid_label(const std::vector<std::uint32_t>& points) {
  if (!points.empty() && g_unichar_ismark(points.front())) return false;
  std::string text;
  for (auto point : points) {
    // ASCII is refused here for capitals alone; parse_host tests the finished host for forbidden
    // characters.
    const bool valid = point < 0x80 ? !(point >= 'A' && point <= 'Z')
                                    : point >= 0xA0 && point != 0xFFFD &&
                                          !(point >= 0xD800 && point <= 0xDFFF) &&
                                          g_unichar_isdefined(point) &&
                                          g_unichar_type(point) != G_UNICODE_PRIVATE_USE &&
                                          g_unichar_tolower(point) == point;
    if (!valid) return false;
    char buffer[6];
    text.append(buffer, g_unichar_to_utf8(point, buffer));
  }
  base::TextHandle normal(
      g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFKC));
  return normal && text == normal.get();
}

// The inverse of punycode_decode: ASCII characters first, then the others in rising order as
// distances. For "bücher", delta is (0xFC - 0x80) * 6 = 744, plus 1 for the 'b' before the 'ü';
// 745 is written as "kva", giving "bcher-kva".
std::string punycode_encode(const std::vector<std::uint32_t>& input) {
  const auto digit = [](std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26);
  };
  std::string out;
  for (auto c : input) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out += '-';
  std::uint32_t n = 0x80, delta = 0, bias = 72;
  while (handled < input.size()) {
    std::uint32_t m = UINT32_MAX;
    for (auto c : input) {
      if (c >= n && c < m) m = c;
    }
    delta += (m - n) * (handled + 1);
    n = m;
    for (auto c : input) {
      if (c < n) ++delta;
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out += digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += digit(q);
      bias = adapt_bias(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

// Needs valid UTF-8, since g_utf8_get_char does not check its input and a cut-off character would
// be read past the end.
std::vector<std::uint32_t> code_points(std::string_view utf8) {
  std::vector<std::uint32_t> points;
  const gchar* cursor = utf8.data();
  const gchar* end = utf8.data() + utf8.size();
  while (cursor < end) {
    points.push_back(g_utf8_get_char(cursor));
    cursor = g_utf8_next_char(cursor);
  }
  return points;
}

// Domain to ASCII: case folding and compatibility mapping, the ideographic full stops
// as label separators, and Punycode for labels that stay non-ASCII.
Result<std::string> domain_to_ascii(const std::string& domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string mapped;
  if (ascii) {
    mapped = domain;
    std::transform(mapped.begin(), mapped.end(), mapped.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
  } else {
    // Lower case, letter by letter, after compatibility mapping: unlike full case folding
    // or context-aware lowering this keeps "ß" and "ς" and maps "Σ" to "σ", as
    // nontransitional processing does.
    base::TextHandle compatible(
        g_utf8_normalize(domain.data(), static_cast<gssize>(domain.size()), G_NORMALIZE_NFKC));
    if (!compatible) return fail("invalid international domain name");
    std::string lower;
    for (auto point : code_points(compatible.get())) {
      char buffer[6];
      lower.append(buffer, g_unichar_to_utf8(g_unichar_tolower(point), buffer));
    }
    // Lower-casing can leave text that is no longer in normal form, so it is normalised a second
    // time.
    base::TextHandle normal(
        g_utf8_normalize(lower.data(), static_cast<gssize>(lower.size()), G_NORMALIZE_NFKC));
    if (!normal) return fail("invalid international domain name");
    for (auto point : code_points(normal.get())) {
      if (point == 0x3002 || point == 0xFF0E || point == 0xFF61) point = '.';
      // Dropped code points leave no trace, so spellings that differ in them alone give the same
      // host.
      if (point == 0xAD || (point >= 0x200B && point <= 0x200D) || point == 0xFEFF) continue;
      char buffer[6];
      mapped.append(buffer, g_unichar_to_utf8(point, buffer));
    }
  }
  std::string out;
  const auto labels = split(mapped, '.');
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += '.';
    auto points = code_points(labels[i]);
    const bool label_ascii =
        std::all_of(points.begin(), points.end(), [](std::uint32_t c) { return c < 0x80; });
    if (!label_ascii) {
      if (labels[i].starts_with("xn--") || !is_valid_label(points)) {
        return fail("invalid international domain name");
      }
      out += "xn--" + punycode_encode(points);
    } else if (labels[i].starts_with("xn--")) {
      // Punycode must decode to a label that mapping would leave as it is.
      auto decoded = punycode_decode(labels[i].substr(4));
      if (!decoded || decoded->empty() || !is_valid_label(*decoded)) {
        return fail("invalid international domain name");
      }
      out += labels[i];
    } else {
      out += labels[i];
    }
  }
  // A lone empty label, or a domain whose code points were all dropped, leaves nothing to use as a
  // host.
  if (out.empty()) return fail("invalid international domain name");
  return out;
}

}  // namespace

// Brackets mean IPv6 for any scheme. Otherwise a non-special scheme gets an opaque host, neither
// decoded nor lower-cased, while a special one is decoded, mapped to ASCII and then read as IPv4
// or kept as a domain.
Result<std::string> parse_host(std::string_view input, bool is_special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return fail("invalid IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(address.error());
    return serialize_ipv6(*address);
  }
  if (!is_special) {
    std::string out;
    for (char c : input) {
      const auto byte = static_cast<unsigned char>(c);
      if (is_forbidden_host_byte(byte)) return fail("invalid domain character");
      if (byte < 0x20 || byte >= 0x7F) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      } else {
        out += c;
      }
    }
    return out;
  }
  // Decoding comes first, so "ex%61mple.com" and "example.com" give the same host.
  const std::string domain = json::utf8_lossy(percent_decode(input));
  // Controls are forbidden whatever the mapping makes of the rest.
  if (std::any_of(domain.begin(), domain.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return fail("invalid domain character");
  }
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  // Tested after the mapping because compatibility forms can turn into forbidden characters, such
  // as a full-width slash into '/'.
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return fail("invalid domain character");
    }
  }
  // Also tested on the mapped text, so an address in full-width digits is recognised as IPv4.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace mendrel::url
