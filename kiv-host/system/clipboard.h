#pragma once
// The system clipboard as MIME-typed representations of one piece of content: plain text is
// "text/plain;charset=utf-8", files are a "text/uri-list", images their own types ("image/png", …).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_host::system {

inline constexpr std::string_view TEXT_TYPE = "text/plain;charset=utf-8";
inline constexpr std::string_view HTML_TYPE = "text/html";
inline constexpr std::string_view URI_LIST_TYPE = "text/uri-list";

// Representations of the same content, in the writer's order of preference.
using ClipboardContent = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

class Clipboard {
public:
    virtual ~Clipboard();
    // The types on offer now, in the writer's order.
    virtual std::vector<std::string> types() = 0;
    // The bytes of one type, or none when it is not on offer.
    virtual std::optional<std::vector<uint8_t>> read(std::string_view type) = 0;
    // Replaces the whole content; an empty content clears the clipboard.
    virtual void write(ClipboardContent content) = 0;

    bool has(std::string_view type);
    std::optional<std::string> text();
    void set_text(std::string_view text);
};

}  // namespace kiv_host::system
