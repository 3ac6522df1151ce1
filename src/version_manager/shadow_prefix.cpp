/*
 * Derives directory names for a workspace folder from its name, path and id by string work alone,
 * without touching disk or database. slug_source_name picks the text, shadow_slug reduces it to
 * letters, digits and "-", and shadow_prefix_candidates joins that slug to ever longer starts of
 * the id for the caller to try in order.
 */
#include "version_manager/shadow_prefix.h"

#include <glib.h>
#include <unicode/uchar.h>

#include <filesystem>

#include "base/glib_handle.h"
#include "base/text.h"

namespace mendrel::version_manager {
namespace {

bool is_alphanumeric(gunichar character) {
  if (character < 0x80) return g_ascii_isalnum(static_cast<char>(character));
  const auto code_point = static_cast<UChar32>(character);
  if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(code_point);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

bool is_blank(std::string_view text) {
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    if (!g_unichar_isspace(g_utf8_get_char(at))) return false;
  }
  return true;
}

}  // namespace

std::string shadow_slug(std::string_view name) {
  std::string slug;
  // g_utf8_normalize returns null for invalid UTF-8, so such a name skips the loop and ends as
  // "workspace".
  if (text::is_utf8(name)) {
    const base::TextHandle normalized(
        g_utf8_normalize(name.data(), static_cast<gssize>(name.size()), G_NORMALIZE_NFKD));
    bool separated = false;
    for (const char* at = normalized.get(); *at != '\0'; at = g_utf8_next_char(at)) {
      const gunichar character = g_utf8_get_char(at);
      if (!is_alphanumeric(character)) {
        // The "-" is held back until another kept character follows, so a leading or trailing run
        // leaves none. An accent inside a word separates too: "Résumé" becomes "Re-sume".
        separated = !slug.empty();
        continue;
      }
      if (separated) slug.push_back('-');
      separated = false;
      slug.append(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
    }
  }
  return slug.empty() ? "workspace" : slug;
}

std::string slug_source_name(std::string_view name, std::string_view folder_path) {
  if (!is_blank(name)) return std::string(name);
  // A path that ends in "/" has an empty last component and falls through to "workspace".
  const std::string last = std::filesystem::path(folder_path).filename().native();
  if (!last.empty() && text::is_utf8(last)) {
    return last;
  }
  return "workspace";
}

std::vector<std::string> shadow_prefix_candidates(std::string_view slug,
                                                  std::string_view folder_id) {
  std::string compact;
  for (const char character : folder_id) {
    if (character != '-') compact.push_back(character);
  }
  std::vector<std::string> candidates;
  // A 36-character UUID leaves 32 digits, giving suffixes of 8, 12 and 32. substr stops at the end
  // of a shorter id, so candidates can then repeat.
  for (const std::size_t length : {std::size_t{8}, std::size_t{12}, compact.size()}) {
    candidates.push_back(std::string(slug) + "-" + compact.substr(0, length));
  }
  return candidates;
}

}  // namespace mendrel::version_manager
