// Any bytes through the unified-diff reader: it answers files or a message, never more files than
// it read file headers or hunk runs, every name valid UTF-8, every hunk's lines matching its
// header's counts, and the rebuilt texts as long as the lines they hold.
#include "kiv-base/diff/patch.h"
#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace patch = kiv_base::diff::patch;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto files = patch::parse_patch(text);
    if (!files) {
        if (files.error().empty() || !kiv_core::text::is_valid_utf8(files.error())) std::abort();
        return 0;
    }
    const auto valid = [](const std::optional<std::string>& name) {
        return !name || kiv_core::text::is_valid_utf8(*name);
    };
    for (const patch::FilePatch& file : *files) {
        if (!valid(file.old_path) || !valid(file.new_path) || !valid(file.old_mode) || !valid(file.new_mode)) std::abort();
        size_t old_lines = 0, new_lines = 0, bytes = 0;
        for (const patch::PatchHunk& hunk : file.hunks) {
            uint64_t old_seen = 0, new_seen = 0;
            for (const patch::PatchLine& line : hunk.lines) {
                if (line.kind == patch::PatchLine::Kind::NoNewline) continue;
                if (line.kind != patch::PatchLine::Kind::Added) ++old_seen;
                if (line.kind != patch::PatchLine::Kind::Removed) ++new_seen;
                bytes += line.text.size();
            }
            if (old_seen != hunk.old_count || new_seen != hunk.new_count) std::abort();
            old_lines += old_seen;
            new_lines += new_seen;
        }
        const patch::PatchTexts texts = file.texts();
        if (texts.starts.size() != file.hunks.size() || file.text_starts().size() != file.hunks.size()) std::abort();
        if (texts.old_text.size() + texts.new_text.size() > 2 * bytes + old_lines + new_lines) std::abort();
    }
    return 0;
}
