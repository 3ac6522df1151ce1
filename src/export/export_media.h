// The media a Word, EPUB or PDF export puts into its file, judged one by one in pandoc's
// reading of the document before pandoc writes it. A file is taken only from inside the
// document's workspace folder or the export's own working folder, judged at the place
// its links lead to, and only when its bytes are an image; a web address only through
// the public-address rule; a data URL as it is. Anything else stays in the output as a
// link to the reference as the document wrote it, and the export names it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/result.h"
#include "database/database.h"
#include "export/pandoc.h"
#include "export/working_files.h"

namespace mendrel::exporting {

inline constexpr std::uint64_t kMaxFetchedMediumBytes = 32ull * 1024 * 1024;

// Where an export may take media from.
struct MediaScope {
  // Relative references are looked up in these, in order.
  std::vector<std::filesystem::path> search_folders;
  // Canonical folders a medium must lie in, after its links are followed.
  std::vector<std::filesystem::path> allowed_folders;
};

struct FetchedMedium {
  std::string bytes;
  std::string mime_type;  // the image type the bytes begin with
};

// One web image under the public-address rule (checked again on every redirect, and
// connected to as checked), at most kMaxFetchedMediumBytes, answered with 2xx and
// whose bytes are an image; else why not.
Result<FetchedMedium> fetch_export_medium(const std::string& address);

// The data URL of an image the page names by a web address when it inlines a document's
// media: the application's own asset address read as the asset handler reads it (inside
// the workspace only), any other fetched as above.
Result<std::string> export_medium_data_url(const AppState& state, const std::string& address);

// The image type whose signature the bytes begin with ("image/png"); empty for anything
// else.
std::string image_type_of(std::string_view bytes);

// Keeps a fetched medium for pandoc and answers the path it can be read from.
using MediumKeeper = std::function<Result<std::filesystem::path>(const FetchedMedium&)>;

// What becomes of the media tags (img, video, audio, source) of raw HTML: kept as
// written where the format drops raw HTML; marked so that pandoc leaves their sources
// as written and names them left out (a book); or each source judged as an image is
// (formats laid out from the HTML, a PDF through an HTML engine).
enum class RawHtmlMedia { kept, marked_external, judged };

// Pandoc's JSON reading of a document with every image pointing at a medium judged as
// above (a file by its canonical path, a fetched medium where `keep` put it), every
// other image turned into a link, the metadata that names files (cover image,
// stylesheets) removed, and the media of raw HTML treated as `raw_html_media` says.
struct ConfinedMedia {
  json::Json document;
  std::vector<std::string> left_out;  // the references as written, each once
};
ConfinedMedia confine_export_media(json::Json document, const MediaScope& scope,
                                   const MediumKeeper& keep, RawHtmlMedia raw_html_media);

// Has pandoc read the input (in `folder`) into its JSON form in a loose working file,
// confines its media there, and answers that file, which then stands for the input with
// the reader "json"; fetched media are kept as loose working files too.
struct PandocReading {
  std::filesystem::path input;
  std::string reader;
  std::filesystem::path folder;
  PandocFailureWording wording;
  RawHtmlMedia raw_html_media = RawHtmlMedia::kept;
};
struct ConfinedInput {
  std::filesystem::path input;
  std::vector<std::string> left_out;
  std::vector<std::filesystem::path> fetched;  // where the fetched media were kept
};
Result<ConfinedInput> confine_pandoc_input(const std::string& pandoc, const PandocReading& reading,
                                           const MediaScope& scope, ExportWorkingFiles& files);

}  // namespace mendrel::exporting
