#pragma once
// Whether an `asset:` URL stays inside the application's own files.

#include <string_view>

namespace kiv_core::access {

// True when `source` is "asset:/" followed by a relative path of plain segments: no empty segment,
// no "." or ".." (also percent-encoded), no NUL, ":" or "\" and no encoded "/", "\", NUL or ":". So
// parent references, absolute or drive paths, "asset://host" and a trailing slash are all outside.
bool is_inside_assets(std::string_view source);

}  // namespace kiv_core::access
