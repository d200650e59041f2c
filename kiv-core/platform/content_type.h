#pragma once
// Media types by file extension: the Content-Type served for the application's own files, and the
// type of a file handed to a script (dropped, pasted or picked).

#include <optional>
#include <string_view>

namespace kiv_core::platform {

// The Content-Type of a served file; text types carry "; charset=utf-8" and anything unknown is
// "application/octet-stream".
std::string_view content_type(std::string_view path);

// The media type of a file name, path or URL (query and fragment ignored); none when unknown.
std::optional<std::string_view> file_mime_type(std::string_view name);

}  // namespace kiv_core::platform
