#pragma once
// Semantic Versioning 2.0.0 for application releases, ordered in full (build metadata breaks the last
// tie, so only identical versions are equal), and the loose dotted order of runtime requirements.

#include <tl/expected.hpp>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_updater {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre;
    std::vector<std::string> build;

    // The version, or the parser's complaint.
    static tl::expected<SemVer, std::string> parse(std::string_view text);
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// Whether dotted version `a` is at least `b`, by major, minor and patch.
bool version_at_least(std::string_view a, std::string_view b);

}  // namespace kiv_updater
