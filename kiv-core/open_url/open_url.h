#pragma once
// The rules for handing a URL to the system (the user's browser, mail client or another
// application): which URLs may go at all (`check_url`), the error for a scheme the application's
// capabilities do not grant (`not_granted`), and the short two-part text a link shows to say where
// it leads (`hint_url`). Every path that opens a URL uses these same checks.

#include <tl/expected.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::element::system {
class JsError;
}
namespace kiv_core::url {
struct Url;
}

namespace kiv_core::open_url {

inline constexpr size_t MAX_URL_BYTES = 16'384;

// Refuses a URL that is malformed or that must never reach the system whatever the application's
// rights: too long, with white space or control characters, not a URL, a local or script scheme
// ("data", "blob", "file", "about", "asset", "vbscript", "javascript"), or a web address without a
// host. The message is ready to show.
tl::expected<void, std::string> check_url(std::string_view text);

// The access-denied error for an open request whose scheme the capabilities do not grant, with the
// way to grant it.
element::system::JsError not_granted(std::string_view url);

// Who a link leads to (`head`: scheme, user and host with port) and the rest (`tail`: path, query,
// fragment), the tail shortened in the middle to fit a budget of characters.
struct Hint {
    std::string head;
    std::string tail;
    bool operator==(const Hint&) const = default;
};
// None for a text that is empty or all white space. A text that is not a URL comes back whole in
// `tail`, with invisible characters (and, when it looks like a URL with a scheme, every non-ASCII
// character) percent-escaped so it cannot pass for another address.
std::optional<Hint> hint_url(std::string_view text, size_t budget);
// The hint's parts of a parsed URL, `head` starting at byte `skip` of its serialisation at the most.
Hint parsed_parts(const url::Url& url, size_t skip);
// `text` with control, white-space and invisible characters percent-escaped (each UTF-8 byte as
// "%XX"), and every other non-ASCII character too when `non_ascii` is set.
std::string escaped(std::string_view text, bool non_ascii);

}  // namespace kiv_core::open_url
