#include "kiv-host/system/clipboard.h"

#include <algorithm>

namespace kiv_host::system {

Clipboard::~Clipboard() = default;

bool Clipboard::has(std::string_view type) {
    auto all = types();
    return std::find(all.begin(), all.end(), type) != all.end();
}

std::optional<std::string> Clipboard::text() {
    auto bytes = read(TEXT_TYPE);
    if (!bytes) bytes = read("text/plain");
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void Clipboard::set_text(std::string_view text) {
    write({{std::string(TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())}});
}

}  // namespace kiv_host::system
