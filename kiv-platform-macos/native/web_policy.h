#pragma once
// What a web view may navigate to: the URL helpers its navigation decisions and its local pages
// share, and the decision itself over the application's access rules.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
};

// Decides a navigation of a web view. File URLs in any frame must stay inside the local root, once
// both are resolved through their links; other URLs are judged by the access rules in the main frame.
bool navigation_allowed(const NavigationRules& rules, std::string_view url, bool main_frame);

}  // namespace kiv_platform_macos::native
