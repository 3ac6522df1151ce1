/*
 * Decides which media an export may use and rewrites pandoc's JSON document to match.
 * confine_pandoc_input has pandoc turn the input into JSON, walks it through confine_export_media,
 * and writes the result back for the caller's next pandoc run. One Confiner serves the whole walk:
 * it judges each reference it is given, and gathers the ones left out. Web images are downloaded
 * under a size limit and stored through a callback, while local files must lie in allowed folders
 * and be recognised as images by their bytes. A refused medium does not fail the export; it is
 * dropped or turned into a link, and reported.
 */
#include "export/export_media.h"

#include <gio/gio.h>
#include <glib.h>
#include <re2/re2.h>

#include <algorithm>
#include <optional>

#include "base/glib_handle.h"
#include "base/http_client.h"
#include "base/paths.h"
#include "base/public_address.h"
#include "base/read_file.h"
#include "base/url.h"
#include "base/uuid.h"
#include "workspace/containment.h"
#include "workspace/disk_entries.h"
#include "workspace/media_resolution.h"
#include "workspace/media_sources.h"
#include "workspace/media_types.h"

namespace mendrel::exporting {
namespace {

using json::Json;

constexpr auto kFetchTimeout = std::chrono::seconds(20);
// Enough of a file to recognise an image by.
constexpr std::uint64_t kSignatureBytes = 4096;

// The length test comes first because a string_view need not end in a NUL, and the comparison
// would otherwise read past the end of a short text.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Keeps references to the scope and the keeper, so both must outlive it. Judging does not record a
// refusal; the caller does that with leave_out, since what replaces the medium depends on where it
// stood.
class Confiner {
 public:
  Confiner(const MediaScope& scope, const MediumKeeper& keep) : scope_(scope), keep_(keep) {}

  // The path pandoc may read the medium from, or none when it is left out.
  std::optional<std::string> judge(const std::string& reference) {
    // Data URLs carry their own bytes and pass unchanged. Text that does not parse as a URL is
    // taken as a path and percent-decoded, so "my%20pic.png" looks for "my pic.png".
    if (starts_with_ignoring_case(reference, "data:")) return reference;
    auto address = url::Url::parse(reference);
    if (!address) return local_file(url::percent_decode(reference));
    if (address->scheme() == "http" || address->scheme() == "https") {
      return fetched(address->href());
    }
    if (address->scheme() == "file") {
      if (auto path = url::file_url_to_path(*address)) return local_file(*path);
    }
    // Reached by other schemes and by file URLs that give no path.
    return std::nullopt;
  }

  void leave_out(const std::string& reference) {
    // A reference used several times is listed once, at the place of its first refusal.
    if (std::ranges::find(left_out_, reference) == left_out_.end()) left_out_.push_back(reference);
  }

  // Empties the list, so it is called once the walk is over.
  std::vector<std::string> take_left_out() { return std::move(left_out_); }

 private:
  // Expects a canonical path, which local_file makes first. With no allowed folders the answer is
  // false for every path.
  bool allowed(const std::filesystem::path& canonical) const {
    return std::ranges::any_of(scope_.allowed_folders, [&](const auto& folder) {
      return workspace::path_is_within(folder, canonical);
    });
  }

  std::optional<std::string> local_file(const std::string& written) {
    const std::filesystem::path path(written);
    std::optional<std::filesystem::path> found;
    if (path.is_absolute()) {
      found = path;
    } else {
      // The first search folder that has the entry decides. If that entry is then refused, later
      // folders are not tried.
      for (const auto& folder : scope_.search_folders) {
        std::error_code error;
        if (std::filesystem::exists(folder / path, error)) {
          found = folder / path;
          break;
        }
      }
    }
    if (!found) return std::nullopt;
    auto canonical = canonicalize_path(*found);
    if (!canonical || !allowed(*canonical)) return std::nullopt;
    // The folder rule is applied again to the path the opener passes to the callback, not just to
    // the one computed above.
    auto source = workspace::open_file_source(
        *canonical,
        [this](const std::filesystem::path& real) { return Result<bool>(allowed(real)); });
    if (!source) return std::nullopt;
    // The bytes decide and not the extension, so a text file named "x.png" is refused. The minimum
    // keeps the read within files shorter than the signature length.
    auto head = (*source)->read(0, std::min((*source)->size(), kSignatureBytes));
    if (!head || image_type_of(*head).empty()) return std::nullopt;
    return path_to_string(*canonical);
  }

  // A failed download and a failed store both give no path, so the medium is left out and the
  // export goes on.
  std::optional<std::string> fetched(const std::string& address) {
    auto medium = fetch_export_medium(address);
    if (!medium) return std::nullopt;
    auto kept = keep_(*medium);
    if (!kept) return std::nullopt;
    return path_to_string(*kept);
  }

  const MediaScope& scope_;
  const MediumKeeper& keep_;
  std::vector<std::string> left_out_;
};

// The text of a metadata value written as a string or as plain words.
std::string meta_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return {};
  const std::string kind = value.value("t", "");
  const Json& content = value.contains("c") ? value["c"] : Json();
  if (kind == "MetaString" || kind == "Str") return content.is_string() ? meta_text(content) : "";
  if (kind == "Space" || kind == "SoftBreak") return " ";
  if (kind != "MetaInlines" || !content.is_array()) return {};
  // Joins the parts in order: Str "my", Space, Str "cover.png" gives "my cover.png". Parts of
  // other kinds, such as emphasis, add nothing.
  std::string text;
  for (const auto& part : content) text += meta_text(part);
  return text;
}

// Pandoc reads these files into an EPUB whatever their place.
void confine_metadata(Json& meta, Confiner& confiner) {
  if (!meta.is_object()) return;
  for (const char* key : {"cover-image", "epub-cover-image"}) {
    if (!meta.contains(key)) continue;
    const std::string reference = meta_text(meta[key]);
    // An accepted cover is written back as a plain MetaString, whatever form it had. A refused one
    // loses its key, so pandoc finds no cover to read.
    if (auto path = confiner.judge(reference)) {
      meta[key] = Json{{"t", "MetaString"}, {"c", *path}};
    } else {
      confiner.leave_out(reference);
      meta.erase(key);
    }
  }
  // Stylesheets named in the metadata are not judged at all: each is reported and the key removed.
  for (const char* key : {"css", "stylesheet"}) {
    if (!meta.contains(key)) continue;
    const Json& value = meta[key];
    if (value.is_object() && value.value("t", "") == "MetaList" && value["c"].is_array()) {
      for (const auto& item : value["c"]) confiner.leave_out(meta_text(item));
    } else {
      confiner.leave_out(meta_text(value));
    }
    meta.erase(key);
  }
}

std::string html_attribute_text(std::string_view text) {
  std::string escaped;
  // A single pass, so the ampersand of an entity just written is not escaped again.
  for (char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '"') {
      escaped += "&quot;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The media tags of raw HTML. For a book each gets `data-external`, which keeps pandoc's
// EPUB writer from reading its sources, and the sources are named as left out. For a
// format laid out from the HTML as written (a PDF through an HTML engine) each source is
// judged as an image is: replaced by what it was judged to, or emptied and named.
std::string confine_raw_html_media(const std::string& html, Confiner& confiner,
                                   RawHtmlMedia treatment) {
  static const re2::RE2 kTag(R"((?i)<(img|video|audio|source)\b([^>]*))");
  // One group for each way of quoting a value: double, single or none.
  static const re2::RE2 kSource(
      R"re((?i)\b(?:src|poster)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re");
  std::string confined;
  re2::StringPiece rest(html);
  re2::StringPiece name;
  re2::StringPiece attributes;
  std::size_t copied = 0;
  // Copies the untouched text up to a position and remembers it. The matched pieces point into
  // html itself, which is why their addresses can be turned into offsets.
  auto copy_to = [&](const char* at) {
    const auto offset = static_cast<std::size_t>(at - html.data());
    confined.append(html, copied, offset - copied);
    copied = offset;
  };
  while (re2::RE2::FindAndConsume(&rest, kTag, &name, &attributes)) {
    // The mark goes right after the tag name: img src="a.png" becomes img data-external="1"
    // src="a.png".
    if (treatment == RawHtmlMedia::marked_external) {
      copy_to(name.data() + name.size());
      confined += " data-external=\"1\"";
    }
    re2::StringPiece scan(attributes);
    re2::StringPiece quoted, single, bare;
    while (re2::RE2::FindAndConsume(&scan, kSource, &quoted, &single, &bare)) {
      // A group that took no part in the match has a null pointer, while an empty quoted value has
      // a pointer and length zero. Testing the pointer therefore still picks the right group for
      // src="".
      const re2::StringPiece value = quoted.data() ? quoted : single.data() ? single : bare;
      const std::string reference(value.data(), value.size());
      std::optional<std::string> judged;
      // Under marked_external nothing is judged, so judged stays empty and each source is
      // reported, data URLs included.
      if (treatment == RawHtmlMedia::judged) judged = confiner.judge(reference);
      if (!judged) confiner.leave_out(reference);
      if (treatment != RawHtmlMedia::judged) continue;
      copy_to(value.data());
      // A value written without quotes gets them now, since the new path may contain spaces.
      if (bare.data()) {
        confined += "\"" + html_attribute_text(judged.value_or("")) + "\"";
      } else {
        confined += html_attribute_text(judged.value_or(""));
      }
      // Steps over the old value, so the next copy starts behind it.
      copied += value.size();
    }
  }
  confined.append(html, copied);
  return confined;
}

// Walks pandoc's tree, where a node is an object with its type in "t" and its content in "c".
// Arrays are searched item by item, and changes are made in place.
void confine_node(Json& node, Confiner& confiner, RawHtmlMedia raw_html_media) {
  if (node.is_array()) {
    for (auto& item : node) confine_node(item, confiner, raw_html_media);
    return;
  }
  if (!node.is_object()) return;
  const std::string kind = node.value("t", "");
  Json& content = node.contains("c") ? node["c"] : node;
  // An image's content is its attributes, its description and a pair of address and title.
  // Anything of another shape is not treated as an image.
  if (kind == "Image" && content.is_array() && content.size() == 3 && content[2].is_array() &&
      content[2].size() == 2 && content[2][0].is_string()) {
    const std::string reference = content[2][0].get<std::string>();
    if (auto path = confiner.judge(reference)) {
      content[2][0] = *path;
      return;
    }
    confiner.leave_out(reference);
    // The refused image becomes a link to the same address, with the description as its text.
    // Without a description the address itself is shown, so the link stays visible.
    Json text = content[1];
    if (!text.is_array() || text.empty()) text = Json::array({{{"t", "Str"}, {"c", reference}}});
    // An image alone in its paragraph is a figure, marked so in its title.
    Json target = content[2];
    // The prefix is four characters long, so "fig:Sunset" leaves "Sunset" as the link's title.
    if (target[1].is_string() && target[1].get<std::string>().starts_with("fig:")) {
      target[1] = target[1].get<std::string>().substr(4);
    }
    // The new node is built from copies before it replaces the old one. After the assignment
    // content no longer refers to anything valid, so the function must return.
    node = Json{{"t", "Link"}, {"c", Json::array({content[0], text, target})}};
    return;
  }
  // The prefix test takes in "html4" and "html5" as well as "html". Raw text of other formats
  // falls through and is left as it is.
  if ((kind == "RawInline" || kind == "RawBlock") && raw_html_media != RawHtmlMedia::kept &&
      content.is_array() && content.size() == 2 && content[0].is_string() &&
      content[1].is_string() && content[0].get<std::string>().starts_with("html")) {
    content[1] = confine_raw_html_media(content[1].get<std::string>(), confiner, raw_html_media);
    return;
  }
  if (node.contains("c")) confine_node(node["c"], confiner, raw_html_media);
}

}  // namespace

std::string image_type_of(std::string_view bytes) {
  if (bytes.empty()) return {};
  gboolean uncertain = FALSE;
  // No file name is given, so the guess rests on the bytes alone; a guess GLib marks as uncertain
  // counts as no image.
  const base::TextHandle type(g_content_type_guess(
      nullptr, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &uncertain));
  const base::TextHandle mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  if (!mime || uncertain) return {};
  std::string text(mime.get());
  return text.starts_with("image/") ? text : std::string();
}

Result<FetchedMedium> fetch_export_medium(const std::string& address) {
  auto target = url::Url::parse(address);
  // Repeated here although judge has tested the scheme, because export_medium_data_url passes its
  // address on untested.
  if (!target || (target->scheme() != "http" && target->scheme() != "https")) {
    return fail("Only web addresses are fetched.");
  }
  http::Request request("GET", target->href());
  request.headers = {{"Accept", "image/*"}};
  request.timeout = kFetchTimeout;
  request.pin_addresses = http::allowed_addresses;
  std::string body;
  bool too_large = false;
  // The size is tested before appending, so body stays within the limit: with a limit of 10 and 9
  // bytes held, a chunk of 2 is dropped and the false result asks for the transfer to stop.
  const http::StreamHandlers handlers{.on_head = nullptr, .on_chunk = [&](std::string_view chunk) {
                                        too_large =
                                            body.size() + chunk.size() > kMaxFetchedMediumBytes;
                                        if (!too_large) body.append(chunk);
                                        return !too_large;
                                      }};
  auto head = http::send_streamed(request, handlers);
  if (!head) return fail(head.error().text);
  if (too_large) return fail("The medium is larger than the size limit.");
  if (head->status < 200 || head->status > 299) {
    return fail("The medium answered status " + std::to_string(head->status) + ".");
  }
  // The type comes from the first bytes received, not from the server's Content-Type header.
  std::string type = image_type_of(std::string_view(body).substr(0, kSignatureBytes));
  if (type.empty()) return fail("The medium is not an image.");
  return FetchedMedium{std::move(body), std::move(type)};
}

Result<std::string> export_medium_data_url(const AppState& state, const std::string& address) {
  FetchedMedium medium;
  // Every string starts with an empty prefix, so without the first test an unset prefix would send
  // web addresses down the asset route.
  if (!state.asset_url_prefix.empty() && address.starts_with(state.asset_url_prefix)) {
    auto pairs = url::form_parse(std::string_view(address).substr(state.asset_url_prefix.size()));
    std::string document, asset;
    // If a name is repeated the last value counts; a missing one is passed on as an empty string.
    for (const auto& [name, value] : pairs) {
      if (name == "documentPath") document = value;
      if (name == "assetPath") asset = value;
    }
    auto source = workspace::read_asset_bytes(state, document, asset);
    if (!source) return fail(source.error());
    // Tested before reading, so an oversized asset is not loaded into memory.
    if (source->bytes->size() > kMaxFetchedMediumBytes) {
      return fail("The medium is larger than the size limit.");
    }
    auto bytes = base::read_all(*source->bytes);
    if (!bytes) return fail(bytes.error());
    medium = {std::move(*bytes), std::move(source->mime_type)};
  } else {
    auto fetched = fetch_export_medium(address);
    if (!fetched) return fail(fetched.error());
    medium = std::move(*fetched);
  }
  // Three bytes become four characters: "abc" of type image/png gives
  // "data:image/png;base64,YWJj".
  const base::TextHandle encoded(
      g_base64_encode(reinterpret_cast<const guchar*>(medium.bytes.data()), medium.bytes.size()));
  return "data:" + medium.mime_type + ";base64," + encoded.get();
}

ConfinedMedia confine_export_media(Json document, const MediaScope& scope, const MediumKeeper& keep,
                                   RawHtmlMedia raw_html_media) {
  Confiner confiner(scope, keep);
  // The metadata goes first, so a refused cover is listed ahead of media from the text.
  if (document.is_object() && document.contains("meta")) {
    confine_metadata(document["meta"], confiner);
  }
  if (document.is_object() && document.contains("blocks")) {
    confine_node(document["blocks"], confiner, raw_html_media);
  }
  return {std::move(document), confiner.take_left_out()};
}

Result<ConfinedInput> confine_pandoc_input(const std::string& pandoc, const PandocReading& reading,
                                           const MediaScope& scope, ExportWorkingFiles& files) {
  // Read into a file of the export's own and rewritten in place.
  const auto json_path = system_temp_folder() / ("mendrel-export-" + new_uuid() + ".json");
  // Created empty through files before pandoc writes to it, so the export's working files include
  // it even if pandoc fails.
  if (auto made = files.create_loose_file(json_path, ""); !made) return fail(made.error());
  if (auto read = run_pandoc(pandoc,
                             {path_to_string(reading.input), "--from", reading.reader, "--to",
                              "json", "--output", path_to_string(json_path)},
                             reading.folder, reading.wording);
      !read) {
    return fail(read.error());
  }
  auto text = read_whole_file(json_path);
  if (!text) return fail(text.error());
  // With exceptions turned off, malformed JSON gives a discarded value, which is tested next.
  auto document = Json::parse(*text, nullptr, false);
  if (document.is_discarded()) {
    return fail(reading.wording.lead + "Pandoc gave an unreadable document.");
  }
  std::vector<std::filesystem::path> fetched;
  // Called back from the walk for each downloaded image. It fills fetched by reference, so that
  // list may be moved out only after confine_export_media has returned.
  const MediumKeeper keep = [&](const FetchedMedium& medium) -> Result<std::filesystem::path> {
    const auto path = system_temp_folder() / ("mendrel-export-" + workspace::stored_asset_file_name(
                                                                      "medium", medium.mime_type));
    if (auto made = files.create_loose_file(path, medium.bytes); !made) return fail(made.error());
    fetched.push_back(path);
    return path;
  };
  auto confined = confine_export_media(std::move(document), scope, keep, reading.raw_html_media);
  // Passes true where files written for the first time pass false, because pandoc's output already
  // stands at this path.
  if (auto written =
          workspace::write_owner_only_file(json_path, json::write_compact(confined.document), true);
      !written) {
    return fail(written.error());
  }
  return ConfinedInput{json_path, std::move(confined.left_out), std::move(fetched)};
}

}  // namespace mendrel::exporting
