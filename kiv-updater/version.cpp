#include "kiv-updater/version.h"

#include "kiv-package/package.h"

#include <fmt/format.h>

namespace kiv_updater {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool identifier_chars(std::string_view s) {
    for (char c : s) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    }
    return true;
}

tl::expected<uint64_t, std::string> number(std::string_view s, std::string_view what) {
    if (s.empty()) return tl::unexpected(fmt::format("empty {} version number", what));
    if (!all_digits(s)) return tl::unexpected(fmt::format("unexpected character in {} version number", what));
    if (s.size() > 1 && s[0] == '0')
        return tl::unexpected(fmt::format("invalid leading zero in {} version number", what));
    uint64_t value = 0;
    for (char c : s) {
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, uint64_t(c - '0'), &value)) {
            return tl::unexpected(fmt::format("value of {} version number exceeds u64::MAX", what));
        }
    }
    return value;
}

tl::expected<std::vector<std::string>, std::string> identifiers(std::string_view s, std::string_view what,
                                                                bool numeric_zeros) {
    std::vector<std::string> out;
    for (;;) {
        size_t dot = s.find('.');
        std::string_view id = s.substr(0, dot);
        if (id.empty()) return tl::unexpected(fmt::format("empty identifier segment in {}", what));
        if (!identifier_chars(id)) return tl::unexpected(fmt::format("unexpected character in {}", what));
        if (!numeric_zeros && all_digits(id) && id.size() > 1 && id[0] == '0') {
            return tl::unexpected(fmt::format("invalid leading zero in {} identifier", what));
        }
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return out;
}

// Pre-release identifiers: numbers by value, below words; words by ASCII.
std::strong_ordering compare_pre(const std::string& a, const std::string& b) {
    bool na = all_digits(a);
    bool nb = all_digits(b);
    if (na && nb) return a.size() != b.size() ? a.size() <=> b.size() : a.compare(b) <=> 0;
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// Build identifiers: numbers by value, then more leading zeros is greater.
std::strong_ordering compare_build(const std::string& a, const std::string& b) {
    bool na = all_digits(a);
    bool nb = all_digits(b);
    if (na && nb) {
        std::string_view va = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
        std::string_view vb = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
        if (va.size() != vb.size()) return va.size() <=> vb.size();
        if (auto c = va.compare(vb) <=> 0; c != 0) return c;
        return (a.size() - va.size()) <=> (b.size() - vb.size());
    }
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

template <class Compare>
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                   Compare compare) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (auto c = compare(a[i], b[i]); c != 0) return c;
    }
    return a.size() <=> b.size();
}

}  // namespace

tl::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
    if (text.empty()) return tl::unexpected(std::string("empty string, expected a semver version"));
    SemVer v;
    std::string_view core = text;
    std::string_view pre;
    std::string_view build;
    size_t plus = core.find('+');
    if (plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (build.empty()) return tl::unexpected(std::string("empty identifier segment in build metadata"));
    }
    size_t minus = core.find('-');
    if (minus != std::string_view::npos) {
        pre = core.substr(minus + 1);
        core = core.substr(0, minus);
        if (pre.empty())
            return tl::unexpected(std::string("empty identifier segment in pre-release identifier"));
    }
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        size_t dot = core.find('.');
        if (i < 2 && dot == std::string_view::npos) {
            return tl::unexpected(fmt::format("unexpected end of input while parsing {} version number",
                                              i == 0 ? "minor" : "patch"));
        }
        parts[i] = core.substr(0, i < 2 ? dot : std::string_view::npos);
        if (i < 2) core.remove_prefix(dot + 1);
    }
    static constexpr std::string_view NAMES[] = {"major", "minor", "patch"};
    uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto n = number(parts[i], NAMES[i]);
        if (!n) return tl::unexpected(n.error());
        *fields[i] = *n;
    }
    if (minus != std::string_view::npos) {
        auto ids = identifiers(pre, "pre-release identifier", false);
        if (!ids) return tl::unexpected(ids.error());
        v.pre = std::move(*ids);
    }
    if (plus != std::string_view::npos) {
        auto ids = identifiers(build, "build metadata", true);
        if (!ids) return tl::unexpected(ids.error());
        v.build = std::move(*ids);
    }
    return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    if (pre.empty() != other.pre.empty())
        return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_lists(pre, other.pre, compare_pre); c != 0) return c;
    return compare_lists(build, other.build, compare_build);
}

bool version_at_least(std::string_view a, std::string_view b) { return kiv_package::version_at_least(a, b); }

}  // namespace kiv_updater
