#pragma once
// What a web view may navigate to: the URL helpers its navigation decisions and its local pages
// share, and the decision itself over the application's access rules. Also what its downloads are
// saved as: a safe file name for what a page or server suggests, in a directory of its own; and the
// keys that type a text into a page.

#include "kiv-core/ops/keywords.h"
#include "kiv-host/web/web_engine.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::access {
class Access;
}

namespace kiv_platform_macos::native {

// The path of a "file://" URL on this machine (no host, or "localhost"), as written (not decoded),
// without its query and fragment; none for any other URL.
std::optional<std::string> local_file_path(std::string_view url);
// Whether `path`, percent-decoded, has a "." or ".." segment.
bool has_dot_segment(std::string_view path);
// `text` as a double-quoted script string literal.
std::string script_string_literal(std::string_view text);

// Why a navigation is refused, or none when it may go ahead.
enum class Refusal { None, NotGranted };

struct NavigationRules {
    // The application's rules; none while no application is loaded (only "about:blank" passes).
    std::shared_ptr<const kiv_core::access::Access> access;
    // The directory (with its trailing "/", as written in the page's URL) local files must stay in.
    std::optional<std::string> local_root;
    // The schemes (lower case) the web view serves from the application itself: its own content.
    std::vector<std::string> served_schemes;
};

// Decides a navigation of a web view. File URLs in any frame must stay inside the local root, once
// both are resolved through their links; other URLs are judged by the access rules in the main frame.
bool navigation_allowed(const NavigationRules& rules, std::string_view url, bool main_frame);

// Whether a page may capture what it asks for (camera, then microphone): only what the loaded
// application's rules grant, nothing before it is loaded.
bool media_capture_allowed(const std::shared_ptr<const kiv_core::access::Access>& access, bool camera, bool microphone);

// --- input a page is given as a user gives it ---

// The key a named key of a web input presses.
kiv_host::web::KeyPress web_key_press(kiv_core::ops::WebKey key);
// The keys that type `text` on the US layout, one per character: a line feed as Return, other
// characters by the US key that gives them (shifted as needed), those without a key by code 0xFFFF.
// Malformed UTF-8 is typed as U+FFFD.
std::vector<kiv_host::web::KeyPress> web_text_keys(std::string_view text);

// --- downloads ---
// The longest file name `file_name` gives, in UTF-8 bytes.
inline constexpr size_t MAX_FILE_NAME_BYTES = 200;

// A file name that names nothing but one file: the last piece after "/" and "\", without control,
// ":" and direction-changing characters, white space trimmed, leading dots dropped, at most 200 bytes
// (an extension kept where it fits), "download" when nothing is left. Malformed UTF-8 is replaced.
std::string file_name(std::string_view name);

// The file name a download is first given from its URL: the last path piece before any query or
// fragment, made safe.
std::string url_file_name(std::string_view url);

// A fresh download identifier: a random UUID in lower case.
std::string new_download_id();

// Makes a download's own directory (0700) beneath `downloads` (made as needed) and claims `name`
// in it: the file is created empty with O_EXCL|O_NOFOLLOW, so nothing that was there before, or a
// link, is ever written through. The error's text on failure, else empty.
std::string claim_download_file(const std::filesystem::path& downloads, const std::filesystem::path& directory,
                                const std::string& name);

}  // namespace kiv_platform_macos::native
