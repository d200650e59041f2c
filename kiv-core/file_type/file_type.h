#pragma once
// Files handed to the application as "file:" links: recognising them, and the local path one names.

#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::file_type {

// Whether `text` starts with "file:" in any case.
bool is_file_url(std::string_view text);

// The local path a file URL names: its path segments percent-decoded and joined. None for a text
// that is no URL or has no path segments, for a host other than "localhost", and for a segment
// that decodes to a '/' or a NUL byte, which would name another file than the link shows.
std::optional<std::string> file_path(std::string_view text);

}  // namespace kiv_core::file_type
