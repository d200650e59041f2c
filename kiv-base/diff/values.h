#pragma once
// The small values the diff view exchanges with scripts and native parents: which side a line is
// on, how the diff is laid out and marked, what a patch did to a file, and the records of lines,
// ranges, annotations, hunks, files, separators, totals and changed texts. Line indices are 0-based
// and run across the files of a multi-file diff; a `DiffLineRange` includes both of its ends.
// Enumerations decode from their script texts, compared whole and case-sensitively; records decode
// strictly (the first problem ends decoding, naming the key) and encode in a fixed key order,
// leaving an absent optional member out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

namespace kiv_base::diff {

using kiv_core::element::value::SharedString;

// The side of the diff a line belongs to.
enum class DiffSide : uint8_t { Old, New };
// Two columns side by side, or one column.
enum class DiffLayout : uint8_t { Split, Unified };
// How the changed parts within two facing lines are marked.
enum class DiffInline : uint8_t { WordAlt, Word, Char, None };
// How changed lines are marked beside their text.
enum class DiffIndicators : uint8_t { Bars, Classic, None };
// Which lines of a folded gap an expansion reveals.
enum class DiffExpand : uint8_t { All, Up, Down };
// What a patch did to a file.
enum class DiffFileStatus : uint8_t { Modified, Added, Deleted, Renamed, Copied };

std::string_view side_name(DiffSide side);
std::string_view status_name(DiffFileStatus status);

struct DiffLineRange {
    DiffSide side = DiffSide::Old;
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const DiffLineRange&) const = default;
};

struct DiffLine {
    DiffSide side = DiffSide::Old;
    uint32_t line = 0;
    bool operator==(const DiffLine&) const = default;
};

struct DiffAnnotation {
    SharedString id;
    DiffSide side = DiffSide::Old;
    uint32_t line = 0;
    bool operator==(const DiffAnnotation&) const = default;
};

struct DiffHunk {
    uint32_t index = 0;
    uint32_t old_start = 0;
    uint32_t old_lines = 0;
    uint32_t new_start = 0;
    uint32_t new_lines = 0;
    uint32_t file = 0;
    bool operator==(const DiffHunk&) const = default;
};

struct DiffHunkBounds {
    uint32_t index = 0;
    kiv_core::geometry::Bounds<kiv_core::geometry::Points> bounds;
    bool operator==(const DiffHunkBounds&) const = default;
};

struct DiffFile {
    uint32_t index = 0;
    SharedString path;
    std::optional<SharedString> old_path;
    DiffFileStatus status = DiffFileStatus::Modified;
    bool binary = false;
    uint32_t added = 0;
    uint32_t deleted = 0;
    uint32_t hunks = 0;
    uint32_t first_hunk = 0;
    bool collapsed = false;
    bool operator==(const DiffFile&) const = default;
};

struct DiffSeparator {
    uint32_t gap = 0;
    uint32_t lines = 0;
    bool first = false;
    bool last = false;
    std::optional<SharedString> header;
    bool operator==(const DiffSeparator&) const = default;
};

struct DiffStats {
    uint32_t added = 0;
    uint32_t deleted = 0;
    uint32_t hunks = 0;
    bool operator==(const DiffStats&) const = default;
};

struct DiffChange {
    std::string old_value;
    std::string new_value;
    bool operator==(const DiffChange&) const = default;
};

// The expected texts of the enumerations' decoders.
inline constexpr std::string_view SIDE_EXPECTED = "one of \"old\" | \"new\"";
inline constexpr std::string_view LAYOUT_EXPECTED = "one of \"split\" | \"unified\"";
inline constexpr std::string_view INLINE_EXPECTED = "one of \"wordAlt\" | \"word\" | \"char\" | \"none\"";
inline constexpr std::string_view INDICATORS_EXPECTED = "one of \"bars\" | \"classic\" | \"none\"";
inline constexpr std::string_view EXPAND_EXPECTED = "one of \"all\" | \"up\" | \"down\"";

}  // namespace kiv_base::diff

namespace kiv_core::element::value {

#define KIV_DIFF_VALUE_DECODE(T)                          \
    template <>                                           \
    struct JsValue<kiv_base::diff::T> {                   \
        static Decoded<kiv_base::diff::T> from_js(JsIn v); \
    };
#define KIV_DIFF_VALUE_ENCODE(T)                                                           \
    template <>                                                                            \
    struct JsValue<kiv_base::diff::T> {                                                    \
        static Result<JsOwned> to_js(const kiv_base::diff::T& value, const JsHost& host); \
    };
#define KIV_DIFF_VALUE_BOTH(T)                                                             \
    template <>                                                                            \
    struct JsValue<kiv_base::diff::T> {                                                    \
        static Decoded<kiv_base::diff::T> from_js(JsIn v);                                 \
        static Result<JsOwned> to_js(const kiv_base::diff::T& value, const JsHost& host); \
    };

KIV_DIFF_VALUE_BOTH(DiffSide)
KIV_DIFF_VALUE_DECODE(DiffLayout)
KIV_DIFF_VALUE_DECODE(DiffInline)
KIV_DIFF_VALUE_DECODE(DiffIndicators)
KIV_DIFF_VALUE_DECODE(DiffExpand)
KIV_DIFF_VALUE_ENCODE(DiffFileStatus)
KIV_DIFF_VALUE_BOTH(DiffLineRange)
KIV_DIFF_VALUE_ENCODE(DiffLine)
KIV_DIFF_VALUE_BOTH(DiffAnnotation)
KIV_DIFF_VALUE_ENCODE(DiffHunk)
KIV_DIFF_VALUE_ENCODE(DiffHunkBounds)
KIV_DIFF_VALUE_ENCODE(DiffFile)
KIV_DIFF_VALUE_ENCODE(DiffSeparator)
KIV_DIFF_VALUE_ENCODE(DiffStats)
KIV_DIFF_VALUE_ENCODE(DiffChange)

#undef KIV_DIFF_VALUE_DECODE
#undef KIV_DIFF_VALUE_ENCODE
#undef KIV_DIFF_VALUE_BOTH

}  // namespace kiv_core::element::value
