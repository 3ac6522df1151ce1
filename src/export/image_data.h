// The images the page sends with an export as data URLs: the captured PNG of the
// whole document and the generated assets (diagrams rendered to PNG), each decoded
// with the strict Base64 reader.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace mendrel::exporting {

// The bytes of "data:image/png[;...];base64,{payload}" (type and parameter in any letter
// case): "Invalid image export data.", "Image export must be a PNG data URL." or the
// Base64 reader's text. The bytes are not inspected further.
Result<std::string> export_png_image(std::string_view data_url);

// The bytes of "data:image/{any}[;...];base64,{payload}": "Invalid generated export
// asset data.", "Generated export assets must be base64 image data URLs." or the
// Base64 reader's text.
Result<std::string> decode_generated_asset_data(std::string_view data_url);

}  // namespace mendrel::exporting
