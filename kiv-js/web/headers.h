#pragma once
// The `Headers` class: an ordered list of lower-case header names and their values, with one guard
// (the immutable flag) that requests and responses share with fetch. Values are kept as text whose
// characters all lie in U+0000..U+00FF.

#include "kiv-js/web/mod.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_js::web::fetch {

// The classes of the header list: Headers.
std::span<const Spec> header_classes();

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The native data of a `Headers` object.
class Headers final : public Object {
public:
    HeaderList list;
    bool immutable = false;
    // The bytes of all names and values, kept by the operations below so the limit check is free.
    size_t text_bytes = 0;
    // Moves on with every change of `list` made through the operations below, so a walk can tell
    // whether the list changed under it.
    uint64_t version = 0;
    void trace(const std::function<void(JSValueConst)>&) const override {}

    // Checks the name and value, refuses when immutable and appends; failure with the TypeError
    // pending.
    static js::Result<void> append(JSContext* ctx, Headers& headers, std::string_view name, std::string_view value);
    // The same checks, then replaces the first pair of the name (dropping later ones) or appends.
    static js::Result<void> set(JSContext* ctx, Headers& headers, std::string_view name, std::string_view value);
    // The values of a lower-case name joined with ", ", or none.
    static std::optional<std::string> get(const HeaderList& list, std::string_view name);
    static bool has(const HeaderList& list, std::string_view name);
    // Sorted by name, each name once with its combined value, except "set-cookie", whose values stay
    // apart.
    static HeaderList sorted(const HeaderList& list);
};

// The most pairs and text one list may hold: they live in native memory the script heap's limit
// does not see.
inline constexpr size_t MAX_HEADER_PAIRS = 100'000;
inline constexpr size_t MAX_HEADER_TEXT = size_t(16) << 20;

// A new `Headers` object with the pairs (taken as they stand) and the flag.
js::Result<js::V> new_headers(JSContext* ctx, HeaderList list, bool immutable);
// Fills a fresh `Headers` object from a script header initialiser.
js::Result<void> fill_headers(JSContext* ctx, JSValueConst target, JSValueConst init);
// A script value as text under the byte-string rule ("a header must be a ByteString").
js::Result<std::string> byte_string(JSContext* ctx, JSValueConst value);
// Whether the text is a non-empty token.
bool is_token(std::string_view text);
// The value trimmed of HTTP white space, or none when it holds NUL, CR or LF.
std::optional<std::string> header_value(std::string_view text);

}  // namespace kiv_js::web::fetch
