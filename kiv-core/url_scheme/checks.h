#pragma once
// The checks every address from outside the application passes before the engine keeps it: links
// opened with the application, the address of the page it runs in, and the app URL a script sets.
// Each answers with nothing or a sentence saying why the address is refused. On Linux a link in a
// claimed scheme reaches the program as a launch argument (the desktop entry's
// "x-scheme-handler/<scheme>" type) or, while it runs, through the second launch's hand-over; either
// way the engine runs these checks before anything keeps or acts on it.

#include <tl/expected.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::url_scheme {

// The most bytes an address, a link or a page address may have.
inline constexpr size_t ADDRESS_LIMIT = 16'384;

using Checked = tl::expected<void, std::string>;

// Size and characters only: no white space and no control characters anywhere.
Checked check_address(std::string_view text);
// A link opened with the application: a URL in one of `schemes` (lower case, as the application
// claims them).
Checked check_url(std::string_view text, const std::vector<std::string>& schemes);
// The address of the page the application runs in: an http or https URL.
Checked check_page_url(std::string_view text);
// Whether `url` is of the origin of `base`; true without a base or with one that is no URL, false
// when `url` is no URL.
bool same_origin(const std::optional<std::string>& base, std::string_view url);

}  // namespace kiv_core::url_scheme
