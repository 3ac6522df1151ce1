// The test-seam program's endpoints file: a JSON object whose keys replace the
// constants of base/endpoints.h. Only loopback stand-ins are accepted.
#pragma once

#include <string_view>

#include "base/endpoints.h"
#include "base/result.h"

namespace mendrel::test_seams {

inline constexpr char kEndpointsVariable[] = "MENDREL_TEST_REMOTE_ENDPOINTS";

// The constants with the file's keys applied; an absent key keeps its constant.
Result<endpoints::RemoteEndpoints> read_endpoints_file(std::string_view text);

// Applies the file named by the variable, when it is set.
Status apply_endpoints_from_environment();

}  // namespace mendrel::test_seams
