#pragma once
// The rows the diff view draws: line rows (old, new or both, split or unified), separator rows for
// folded runs of unchanged lines and for the header labels of a patch, and the file-header rows
// the multi-file layer adds. `rows` keeps `context` unchanged lines around each hunk and folds
// longer runs into separators the user can expand.

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kiv-base/diff/model/model.h"
#include "kiv-base/diff/values.h"

namespace kiv_base::diff::layout {

enum class RowKind : uint8_t { Context, Added, Removed, Changed };

struct LineRow {
    std::optional<uint32_t> old;
    std::optional<uint32_t> new_;
    std::optional<uint32_t> hunk;
    RowKind kind = RowKind::Context;
    bool operator==(const LineRow&) const = default;
};

// A header's text, or none, boxed: its pointer is kept in unaligned bytes, so a separator row is
// no larger than a line row and a row of the list stays 32 bytes. Copies copy the text's reference.
class Label {
public:
    Label() = default;
    Label(std::nullopt_t) {}
    Label(SharedString text) { set(new SharedString(std::move(text))); }
    Label(const Label& other) { set(other ? new SharedString(*other) : nullptr); }
    Label(Label&& other) noexcept {
        set(other.get());
        other.set(nullptr);
    }
    Label& operator=(const Label& other) {
        if (this != &other) *this = Label(other);
        return *this;
    }
    Label& operator=(Label&& other) noexcept {
        if (this != &other) {
            delete get();
            set(other.get());
            other.set(nullptr);
        }
        return *this;
    }
    ~Label() { delete get(); }

    explicit operator bool() const { return get() != nullptr; }
    const SharedString& operator*() const { return *get(); }
    const SharedString* operator->() const { return get(); }
    std::optional<SharedString> value() const { return *this ? std::optional<SharedString>(**this) : std::nullopt; }
    bool operator==(const Label& other) const {
        const SharedString* a = get();
        const SharedString* b = other.get();
        return a == b || (a && b && *a == *b);
    }

private:
    SharedString* get() const {
        SharedString* p = nullptr;
        std::memcpy(&p, m_bytes, sizeof p);
        return p;
    }
    void set(SharedString* p) { std::memcpy(m_bytes, &p, sizeof p); }
    unsigned char m_bytes[sizeof(SharedString*)] = {};
};

// A folded gap, or (with a header) a header label.
struct SeparatorRow {
    Label header;
    uint32_t gap = 0;
    uint32_t lines = 0;
    bool first = false;
    bool last = false;
    bool operator==(const SeparatorRow&) const = default;
    DiffSeparator value() const { return {gap, lines, first, last, header.value()}; }
};

struct FileHeaderRow {
    uint32_t file = 0;
    bool operator==(const FileHeaderRow&) const = default;
};

using Row = std::variant<LineRow, SeparatorRow, FileHeaderRow>;
static_assert(sizeof(Row) <= 32, "a row of the list stays 32 bytes");

// A label placed before the first row at or after its line positions.
struct Header {
    SharedString text;
    uint32_t old = 0;
    uint32_t new_ = 0;
    bool operator==(const Header&) const = default;
};

struct Options {
    std::vector<Header> headers;
    uint32_t context = 3;
    DiffLayout layout = DiffLayout::Split;
    bool expand_all = false;
};

// Per gap: lines revealed below the hunk above it ("down") and above the hunk below it ("up").
struct Expansion {
    uint32_t down = 0;
    uint32_t up = 0;
    bool operator==(const Expansion&) const = default;
};
inline constexpr uint32_t EXPAND_WHOLE = std::numeric_limits<uint32_t>::max();
inline uint32_t saturating_add(uint32_t a, uint32_t b) {
    return a > EXPAND_WHOLE - b ? EXPAND_WHOLE : a + b;
}

// The rows built so far and the headers still to place.
class Rows {
public:
    // `storage`: an earlier list whose memory the rows are built in.
    explicit Rows(const std::vector<Header>& headers, std::vector<Row> storage = {})
        : m_headers(headers), m_rows(std::move(storage)) {
        m_rows.clear();
    }
    void reserve(size_t rows) { m_rows.reserve(rows); }
    // `count` context rows from (old, new), each after the headers that became due.
    void context(uint32_t old, uint32_t new_, uint32_t count);
    void line(LineRow row);
    void separator(SeparatorRow row) { m_rows.emplace_back(std::move(row)); }
    // Every header not yet placed, at the end.
    std::vector<Row> finish();

private:
    void due(std::optional<uint32_t> old, std::optional<uint32_t> new_);
    const std::vector<Header>& m_headers;
    size_t m_next = 0;
    std::vector<Row> m_rows;
};

// `pairings`, when they cover the model, give the split layout's hunk rows; else they are paired here.
// `storage`: an earlier list whose memory the rows are built in (a relayout touches no fresh pages).
std::vector<Row> rows(const model::DiffModel& model, std::string_view old_text, std::string_view new_text,
                      const Options& options, const std::vector<Expansion>& expansions,
                      const model::Pairings* pairings = nullptr, std::vector<Row> storage = {});

}  // namespace kiv_base::diff::layout

namespace kiv_base::diff::review {

struct HunkSpan {
    uint32_t hunk = 0;
    float top = 0;
    float bottom = 0;
    bool operator==(const HunkSpan&) const = default;
};

// The extent of every hunk that has rows: from its first row's top to the top of the row after
// its last. `tops` holds every row's top and then the total height.
std::vector<HunkSpan> hunk_spans(const std::vector<layout::Row>& rows, const std::vector<float>& tops);
std::vector<DiffHunkBounds> hunk_bounds(const std::vector<HunkSpan>& spans, float width);

}  // namespace kiv_base::diff::review
