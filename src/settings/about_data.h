// The About data produced at build time (tools/about_data_generator.cpp writes
// the definitions into the build folder).
#pragma once

namespace mendrel::settings {

// {license, logoDataUrl, name} of the web UI's package.
extern const char* const kPackageAboutFieldsJson;
// The list of open-source components.
extern const char* const kOpenSourceComponentsJson;

}  // namespace mendrel::settings
