#include "kiv-core/style/font.h"

#include "kiv-core/fatal.h"
#include "kiv-core/text/unicode.h"

#include <fmt/core.h>

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv_core::style {
namespace {

// The process-wide family table. Lookups go through a hash index so that interning stays cheap no
// matter how many names a program has built.
struct Families {
    std::mutex lock;
    std::vector<std::shared_ptr<const std::string>> names;
    std::unordered_map<std::string_view, uint32_t> index;
};

Families& families() {
    static Families* table = new Families();  // lives for the whole process, even past static teardown
    return *table;
}

}  // namespace

FontFamily FontFamily::intern(std::string_view name) {
    Families& f = families();
    std::lock_guard guard(f.lock);
    if (auto it = f.index.find(name); it != f.index.end()) return FontFamily{it->second};
    if (f.names.size() >= MAX_INTERNED || name.size() > MAX_INTERNED_BYTES) {
        const auto hash = static_cast<uint64_t>(std::hash<std::string_view>()(name));
        return FontFamily{KEPT_BY_VALUE | static_cast<uint32_t>(hash ^ (hash >> 32)),
                          std::make_shared<const std::string>(name)};
    }
    auto stored = std::make_shared<const std::string>(name);
    auto id = static_cast<uint32_t>(f.names.size());
    f.names.push_back(stored);
    f.index.emplace(std::string_view(*stored), id);
    return FontFamily{id};
}

std::shared_ptr<const std::string> FontFamily::name() const {
    if (kept) return kept;
    Families& f = families();
    std::lock_guard guard(f.lock);
    if (id >= f.names.size()) fatal(fmt::format("Font family handle {} was never issued.", id));
    return f.names[id];
}

std::string apply_text_transform(TextTransform transform, std::string_view input) {
    switch (transform) {
    case TextTransform::None: return std::string(input);
    case TextTransform::Uppercase: return text::to_upper(input);
    case TextTransform::Lowercase: return text::to_lower(input);
    case TextTransform::Capitalize: break;
    }
    std::string out;
    out.reserve(input.size());
    bool word_start = true;
    size_t i = 0;
    while (i < input.size()) {
        size_t len = text::utf8_length_at(input, i);
        std::string_view ch = input.substr(i, len);
        char32_t c = text::decode_utf8(ch);
        if (word_start && text::is_alphanumeric(c)) {
            out += text::to_upper(ch);
            word_start = false;
        } else {
            out += ch;
            if (text::is_white_space(c)) word_start = true;
        }
        i += len;
    }
    return out;
}

}  // namespace kiv_core::style
