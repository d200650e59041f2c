// File-root patterns as manifests and scripts write them, and the path folding that grants rest
// on. Each line is one pattern or path. A root that resolves is absolute and stays under its
// anchor; folding never leaves ".." in an absolute path, and a folded path inside a base stays
// inside it after joining its rest back.
#include "kiv-core/access/access.h"
#include "kiv-core/access/paths.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kiv_core::access;
    static const TrustedPaths trusted{"/opt/app", "/home/me"};
    static const std::optional<std::string> data_dir = "/var/data";
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        (void)validate_path_pattern(line);
        if (auto root = trusted.resolve_root(line, data_dir)) {
            if (!root->starts_with("/")) __builtin_trap();
            if (line.starts_with("${dataDir}") && !inside(lexical(*root), "/var/data")) __builtin_trap();
            if (line.starts_with("${homeDir}") && !inside(lexical(*root), "/home/me")) __builtin_trap();
            if (!line.starts_with("/") && !line.starts_with("${") && !inside(lexical(*root), "/opt/app"))
                __builtin_trap();
        }
        const std::string folded = lexical(line);
        if (folded.starts_with("/")) {
            for (size_t at = folded.find(".."); at != std::string::npos; at = folded.find("..", at + 1)) {
                const bool whole = (at == 0 || folded[at - 1] == '/') &&
                                   (at + 2 == folded.size() || folded[at + 2] == '/');
                if (whole) __builtin_trap();
            }
            if (auto rest = inside(folded, "/var/data"); rest && joined("/var/data", *rest) != folded) __builtin_trap();
        }
        (void)within("/var/data", line, line);
    }
    return 0;
}
