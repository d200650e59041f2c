#include "kiv-base/rich_editor/formats/format.h"

namespace kiv_base::rich_editor::formats {

std::string FormatError::text() const {
    switch (kind) {
        case Kind::Json:
            return "invalid document JSON: " + message;
        case Kind::Schema:
            return "document does not fit the schema: " + message;
        case Kind::Markdown:
            return "invalid Markdown: " + message;
        case Kind::HtmlTooLarge:
            return "HTML too large: " + message;
    }
    return message;
}

FormatError FormatError::html_too_large(size_t bytes) {
    return FormatError{Kind::HtmlTooLarge,
                       std::to_string(bytes) + " bytes, at most " + std::to_string(kHtmlMaxBytes) + " are read"};
}

std::optional<std::string_view> table_role(const NodeType& type) {
    const auto& extra = type.spec().extra;
    auto found = extra.find("tableRole");
    if (found == extra.end() || !found->second.is_string()) return std::nullopt;
    const std::string& role = found->second.get_ref<const std::string&>();
    for (std::string_view known : {"table", "row", "cell", "header_cell"})
        if (role == known) return known;
    return std::nullopt;
}

bool is_unsafe_address(std::string_view address) {
    // The scheme as a browser reads it: white space and control characters inside it are skipped.
    std::string scheme;
    size_t i = 0;
    for (; i < address.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(address[i]);
        if (c <= 0x20 || c == 0x7f) continue;
        if (c == ':') break;
        if (scheme.size() >= 16) return false;
        scheme += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    if (i >= address.size()) return false;
    if (scheme == "javascript" || scheme == "vbscript") return true;
    if (scheme != "data") return false;
    std::string media;
    for (++i; i < address.size() && media.size() < 6; ++i) {
        unsigned char c = static_cast<unsigned char>(address[i]);
        if (c <= 0x20 || c == 0x7f) continue;
        media += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    return media != "image/";
}

}  // namespace kiv_base::rich_editor::formats
