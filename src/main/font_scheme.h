// The `mendrel-font` URI scheme: an imported editor font's file, served whole
// by its id ("mendrel-font://localhost/font?id={id}").
#pragma once

#include "database/database.h"
#include "main/scheme_responses.h"

namespace mendrel::schemes {

SchemeResponse serve_font(const AppState& state, const SchemeRequest& request);

// The custom scheme's handler, with `AppState` taken from the application.
SchemeResponse serve_font_request(platform::App& app, const SchemeRequest& request);

}  // namespace mendrel::schemes
