#include "kiv-base/rich_editor/extensions/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/unicode.h"

#include <atomic>

namespace kiv_base::rich_editor::extensions::pattern {

namespace {

constexpr std::string_view kPatternLogTarget = "kiv_base::rich_editor::extensions::pattern";

// One JIT stack and match context per thread: the compiled patterns are shared read-only.
struct PatternThreadContext {
    pcre2_jit_stack* stack = nullptr;
    pcre2_match_context* context = nullptr;
    PatternThreadContext() {
        stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, kPatternMatchLimit);
        pcre2_set_depth_limit(context, kPatternMatchLimit);
        if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~PatternThreadContext() {
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
    }
    PatternThreadContext(const PatternThreadContext&) = delete;
    PatternThreadContext& operator=(const PatternThreadContext&) = delete;
};

PatternThreadContext& pattern_thread_context() {
    thread_local PatternThreadContext context;
    return context;
}

// A code unit the engine reports fixed that stands for itself whatever the case: an ASCII letter
// may also match its other case (and "k" or "s" a character beyond ASCII), which the report leaves
// out.
bool pattern_caseless_safe(uint32_t unit) {
    return unit < 0x80 && !((unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z'));
}

// What the engine's own start-up checks rest on: the last literal every match holds, else the
// first code unit or the set of code units a match can start with.
std::optional<std::bitset<256>> pattern_needs(const pcre2_code* code) {
    uint32_t empty = 1;
    if (pcre2_pattern_info(code, PCRE2_INFO_MATCHEMPTY, &empty) != 0 || empty) return std::nullopt;
    uint32_t type = 0, unit = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_LASTCODETYPE, &type) == 0 && type == 1 &&
        pcre2_pattern_info(code, PCRE2_INFO_LASTCODEUNIT, &unit) == 0 && pattern_caseless_safe(unit)) {
        std::bitset<256> out;
        out.set(unit);
        return out;
    }
    if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &type) != 0) return std::nullopt;
    if (type == 1) {
        if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODEUNIT, &unit) != 0 || !pattern_caseless_safe(unit))
            return std::nullopt;
        std::bitset<256> out;
        out.set(unit);
        return out;
    }
    if (type != 0) return std::nullopt;
    const uint8_t* bitmap = nullptr;
    if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &bitmap) != 0 || !bitmap) return std::nullopt;
    std::bitset<256> out;
    for (size_t b = 0; b < 256; ++b)
        if (bitmap[b / 8] & (1u << (b % 8))) out.set(b);
    return out;
}

}  // namespace

struct Pattern::Compiled {
    std::string source;
    pcre2_code* code = nullptr;
    uint32_t groups = 0;
    std::optional<std::bitset<256>> needs;
    mutable std::atomic<bool> limit_logged{false};
    ~Compiled() { pcre2_code_free(code); }
};

model::Result<Pattern, std::string> Pattern::compile(std::string_view source, bool caseless, bool multiline) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_compile_extra_options(cc, PCRE2_EXTRA_ALT_BSUX);
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_USE_OFFSET_LIMIT;
    if (caseless) options |= PCRE2_CASELESS;
    if (multiline) options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &error,
                                     &offset, cc);
    pcre2_compile_context_free(cc);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        return std::string("pattern error at ") + std::to_string(offset) + ": " +
               reinterpret_cast<const char*>(message);
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    auto compiled = std::make_shared<Compiled>();
    compiled->source = std::string(source);
    compiled->code = code;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &compiled->groups);
    compiled->needs = pattern_needs(code);
    return Pattern(std::move(compiled));
}

Pattern Pattern::builtin(std::string_view source, bool caseless, bool multiline) {
    auto compiled = compile(source, caseless, multiline);
    if (!compiled) kiv_core::fatal("A built-in rich-text pattern does not compile.");
    return std::move(compiled.value());
}

size_t Pattern::group_count() const { return m_compiled->groups; }
const std::string& Pattern::source() const { return m_compiled->source; }
const std::optional<std::bitset<256>>& Pattern::needs() const { return m_compiled->needs; }

std::optional<std::vector<Capture>> Pattern::find(std::string_view subject, size_t start) const {
    return search(subject, start).captures;
}

Pattern::Search Pattern::search(std::string_view subject, size_t start, bool anchored, size_t last_start) const {
    PatternThreadContext& thread = pattern_thread_context();
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_compiled->code, nullptr);
    const bool limited = last_start < subject.size();
    if (limited) pcre2_set_offset_limit(thread.context, last_start);
    const int rc = pcre2_match(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                               PCRE2_NO_UTF_CHECK | (anchored ? PCRE2_ANCHORED : 0u), data, thread.context);
    if (limited) pcre2_set_offset_limit(thread.context, PCRE2_UNSET);
    Search out;
    if (rc > 0) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        std::vector<Capture> captures(m_compiled->groups + 1);
        for (size_t i = 0; i < captures.size() && i < static_cast<size_t>(rc); ++i) {
            if (ovector[2 * i] == PCRE2_UNSET) continue;
            captures[i] = Capture{true, ovector[2 * i], ovector[2 * i + 1]};
        }
        out.captures = std::move(captures);
    } else if (rc != PCRE2_ERROR_NOMATCH) {
        out.stopped = true;
    }
    if (out.stopped && !m_compiled->limit_logged.exchange(true)) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        kiv_core::log::warn(kPatternLogTarget, "pattern `{}` stopped without an answer: {}", m_compiled->source,
                            reinterpret_cast<const char*>(message));
    }
    pcre2_match_data_free(data);
    return out;
}

size_t utf16_units(std::string_view text) { return kiv_core::text::utf16_length(text); }

}  // namespace kiv_base::rich_editor::extensions::pattern
