// The code editor's language lookups and line rules fed any bytes: every line of the input is
// looked up as a name or path (the answer is always a record of the table, found again by its own
// name) and judged by every language's indent, outdent and auto-close rules, whose answers must not
// depend on anything but the line.
#include "kiv-base/editor/language/language.h"
#include "kiv-base/editor/language/languages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using kiv_base::editor::LanguageConfig;
using kiv_base::editor::language::language;
using kiv_base::editor::language::open_tag_at_end;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto& table = kiv_base::editor::languages::builtin();
    size_t from = 0;
    while (from <= input.size()) {
        size_t to = input.find('\n', from);
        if (to == std::string_view::npos) to = input.size();
        const std::string_view line = input.substr(from, to - from);
        const LanguageConfig& found = language(line);
        if (&found < table.data() || &found >= table.data() + table.size()) std::abort();
        if (&language(found.name) != &found) std::abort();
        if (const auto tag = open_tag_at_end(line)) {
            if (tag->size() > line.size()) std::abort();
        }
        const char32_t typed = line.empty() ? U'(' : char32_t(uint8_t(line[0]));
        for (const LanguageConfig& c : table) {
            const bool indents = c.indents_after(line);
            if (c.indents_after(line) != indents) std::abort();
            (void)c.outdents(line);
            (void)c.should_auto_close(typed, line.size() > 1 ? std::optional<char32_t>(uint8_t(line[1])) : std::nullopt,
                                      line.size() > 2 ? std::optional<char32_t>(uint8_t(line[2])) : std::nullopt);
        }
        from = to + 1;
    }
    return 0;
}
