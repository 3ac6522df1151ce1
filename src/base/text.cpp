/*
 * Trims, collapses, lower-cases and validates UTF-8 text. The two white space functions decode one
 * character at a time and move on by its encoded length; bytes that do not decode count as
 * ordinary content and are kept as they are.
 */
#include "base/text.h"

#include <glib.h>

#include <algorithm>

#include "base/glib_handle.h"

namespace mendrel::text {

bool is_white_space(unsigned int c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

namespace {

// The character that starts at `at`, or (gunichar)-1 for bytes that are not UTF-8.
gunichar char_at(std::string_view text, std::size_t at) {
  return g_utf8_get_char_validated(text.data() + at, static_cast<gssize>(text.size() - at));
}

}  // namespace

std::string trim_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const gunichar c = char_at(text, begin);
    // The decoder's failure values, (gunichar)-1 and (gunichar)-2 for a character cut short, both
    // lie above the last code point, 0x10FFFF.
    if (c >= 0x110000 || !is_white_space(c)) break;
    begin += g_unichar_to_utf8(c, nullptr);
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the first byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
    const gunichar c = char_at(text.substr(0, end), start);
    if (c >= 0x110000 || !is_white_space(c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string collapse_whitespace(std::string_view text) {
  std::string joined;
  bool pending_space = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const gunichar c = char_at(text, at);
    if (c < 0x110000 && is_white_space(c)) {
      // White space before the first word is dropped, and a space still pending at the end is
      // never written: " a \n b " gives "a b".
      pending_space = !joined.empty();
      at += g_unichar_to_utf8(c, nullptr);
      continue;
    }
    if (pending_space) joined.push_back(' ');
    pending_space = false;
    // An invalid byte is copied alone, so decoding resumes at the very next byte.
    const std::size_t length = c < 0x110000 ? g_unichar_to_utf8(c, nullptr) : 1;
    joined.append(text.substr(at, length));
    at += length;
  }
  return joined;
}

bool is_utf8(std::string_view bytes) {
  // With an explicit length, GLib counts a NUL byte as invalid.
  return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

bool is_utf8_allowing_nul(std::string_view bytes) {
  // Checks the pieces between NULs one by one. `<=` admits the empty piece after a final NUL; the
  // loop ends because the last stop is the size and start then passes it.
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t stop = std::min(bytes.find('\0', start), bytes.size());
    if (!is_utf8(bytes.substr(start, stop - start))) return false;
    start = stop + 1;
  }
  return true;
}

std::string ascii_lowercase(std::string_view text) {
  std::string lowered(text);
  // Bytes outside ASCII stay unchanged, so length and offsets match the input.
  for (char& c : lowered) c = g_ascii_tolower(c);
  return lowered;
}

std::string lowercase(std::string_view text) {
  // Unlike ascii_lowercase, this can change the length in bytes.
  const base::TextHandle lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
  return lowered.get();
}

}  // namespace mendrel::text
