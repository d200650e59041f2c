// Log lines as anything may log them: cut into system-log entries, NULs escaped, the stderr copy
// escaped. Entries stay within the limit and give back the message with only the line feeds at
// their cuts missing; no cut splits a character of valid text; no NUL and no control character but
// line feed and tab reaches a terminal.
#include "kiv-platform-apple/unified_log/unified_log.h"

#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace log = kiv_platform_apple::unified_log;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const auto entries = log::entries(message);
    if (entries.empty()) std::abort();
    const bool valid = kiv_core::text::is_valid_utf8(message);
    const char* next = message.data();
    for (const auto entry : entries) {
        if (entry.size() > log::ENTRY_BYTES) std::abort();
        if (valid && !kiv_core::text::is_valid_utf8(entry)) std::abort();
        // Each entry follows the last directly, or past the one line feed its cut dropped.
        if (entry.data() != next && !(entry.data() == next + 1 && *next == '\n')) std::abort();
        next = entry.data() + entry.size();
    }
    if (next != message.data() + message.size()) std::abort();

    if (log::c_string(message).find('\0') != std::string::npos) std::abort();
    for (char c : log::stderr_line("", kiv_core::log::Level::Warn, message, message)) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) std::abort();
    }
    return 0;
}
