#include "kiv-grammar/detail/regex.h"

#include <oniguruma.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "kiv-grammar/grammar.h"

namespace kiv_grammar::detail {

namespace {

// Never matches, standing for an anchor that may not match here: two contradictory anchors, which
// Oniguruma accepts inside a lookbehind (`(?<!\G)` is common in grammars) where it refuses `(?!)`.
constexpr std::string_view NEVER = "\\b\\B";

void initialise_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

// Walks the escapes of a pattern, calling `escape(position, letter)` for each backslash escape.
template <typename F>
void for_each_escape(std::string_view source, F&& escape) {
    for (size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] == '\\') {
            escape(i, source[i + 1]);
            ++i;
        }
    }
}

std::string with_anchors_disabled(std::string_view source, bool disable_a, bool disable_g) {
    std::string out;
    out.reserve(source.size() + 8);
    size_t copied = 0;
    for_each_escape(source, [&](size_t at, char letter) {
        if ((letter == 'A' && disable_a) || (letter == 'G' && disable_g)) {
            out.append(source.substr(copied, at - copied));
            out.append(NEVER);
            copied = at + 2;
        }
    });
    out.append(source.substr(copied));
    return out;
}

OnigHandle compile(const std::string& pattern, bool groups) {
    initialise_oniguruma();
    OnigRegex regex = nullptr;
    OnigErrorInfo error;
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    const int rc = onig_new(&regex, begin, begin + pattern.size(),
                            groups ? ONIG_OPTION_CAPTURE_GROUP : ONIG_OPTION_DONT_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                            ONIG_SYNTAX_DEFAULT, &error);
    if (rc != ONIG_NORMAL) return nullptr;
    return regex;
}

// The pointer published for a variant that failed to compile, so that it is tried only once.
OnigHandle failed_marker() {
    static int marker;
    return reinterpret_cast<OnigHandle>(&marker);
}

struct SearchParam {
    OnigMatchParam* param = onig_new_match_param();
    SearchParam() {
        onig_initialize_match_param(param);
        onig_set_retry_limit_in_match_of_match_param(param, MAX_RETRIES);
        onig_set_retry_limit_in_search_of_match_param(param, MAX_SEARCH_RETRIES);
    }
    ~SearchParam() { onig_free_match_param(param); }
};

struct SearchRegion {
    OnigRegion* region = onig_region_new();
    ~SearchRegion() { onig_region_free(region, 1); }
};

}  // namespace

Regex::Regex(std::string source, uint32_t cache_id, bool groups)
    : m_source(std::move(source)), m_cache_id(cache_id), m_groups(groups) {
    for_each_escape(m_source, [&](size_t, char letter) {
        if (letter == 'A') m_uses_a = true;
        if (letter == 'G') m_uses_g = true;
        if (letter >= '1' && letter <= '9') m_back_references = true;
        // Back references inside the pattern itself need its groups.
        if ((letter >= '1' && letter <= '9') || letter == 'k' || letter == 'g') m_groups = true;
    });
}

Regex::~Regex() {
    for (auto& variant : m_variants) {
        const OnigHandle handle = variant.load(std::memory_order_relaxed);
        if (handle && handle != failed_marker()) onig_free(handle);
    }
}

OnigHandle Regex::get(bool allow_a, bool allow_g) const {
    const bool disable_a = m_uses_a && !allow_a;
    const bool disable_g = m_uses_g && !allow_g;
    auto& slot = m_variants[(disable_a ? 1 : 0) | (disable_g ? 2 : 0)];
    OnigHandle handle = slot.load(std::memory_order_acquire);
    if (!handle) {
        OnigHandle compiled = compile(
            disable_a || disable_g ? with_anchors_disabled(m_source, disable_a, disable_g) : m_source, m_groups);
        if (!compiled) compiled = failed_marker();
        if (slot.compare_exchange_strong(handle, compiled, std::memory_order_acq_rel)) {
            handle = compiled;
        } else if (compiled != failed_marker()) {
            onig_free(compiled);
        }
    }
    return handle == failed_marker() ? nullptr : handle;
}

std::string Regex::resolve_back_references(std::string_view source, std::string_view text, const int* begins,
                                           const int* ends, int groups) {
    std::string out;
    out.reserve(source.size() + 16);
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c != '\\' || i + 1 >= source.size()) {
            out.push_back(c);
            continue;
        }
        const char next = source[i + 1];
        if (next < '1' || next > '9') {
            out.push_back(c);
            out.push_back(next);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int group = 0;
        while (j < source.size() && source[j] >= '0' && source[j] <= '9' && group < 1000) {
            group = group * 10 + (source[j] - '0');
            ++j;
        }
        i = j - 1;
        if (group >= groups || begins[group] < 0) continue;
        for (const char t : text.substr(begins[group], ends[group] - begins[group])) {
            const auto u = static_cast<unsigned char>(t);
            if (u < 0x20 || u == ' ' || u == 0x7f) {
                static constexpr char HEX[] = "0123456789abcdef";
                out += "\\x";
                out.push_back(HEX[u >> 4]);
                out.push_back(HEX[u & 15]);
            } else if (u < 0x80 && !std::isalnum(u)) {
                out.push_back('\\');
                out.push_back(t);
            } else {
                out.push_back(t);
            }
        }
    }
    return out;
}

bool search(OnigHandle regex, std::string_view text, int end, int from, Found& found) {
    if (!regex || from > end) return false;
    thread_local SearchParam param;
    thread_local SearchRegion scratch;
    const auto* str = reinterpret_cast<const OnigUChar*>(text.data());
    const int at = onig_search_with_param(regex, str, str + end, str + from, str + end, scratch.region,
                                          ONIG_OPTION_NONE, param.param);
    if (at < 0) return false;
    const int groups = std::min(scratch.region->num_regs, Found::MAX_GROUPS);
    found.groups = groups;
    for (int i = 0; i < groups; ++i) {
        found.begins[i] = scratch.region->beg[i];
        found.ends[i] = scratch.region->end[i];
    }
    return true;
}

}  // namespace kiv_grammar::detail
