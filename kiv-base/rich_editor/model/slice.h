#pragma once
// Slices (a fragment cut out of a document with its open depths) and the replacement of a range of
// a document with a slice, keeping every rebuilt node valid for the schema.

#include "kiv-base/rich_editor/model/resolved_pos.h"

#include <optional>
#include <string>

namespace kiv_base::rich_editor::model {

struct ReplaceError {
    std::string message;
    const std::string& text() const { return message; }
    static ReplaceError from(const SchemaError& e) { return ReplaceError{e.text()}; }
};

class Slice {
public:
    Slice() = default;
    Slice(Fragment content, size_t open_start, size_t open_end)
        : m_content(std::move(content)), m_open_start(open_start), m_open_end(open_end) {}
    static Slice empty() { return Slice(); }
    static Slice max_open(const Fragment& fragment, bool open_isolating = true);

    const Fragment& content() const { return m_content; }
    size_t open_start() const { return m_open_start; }
    size_t open_end() const { return m_open_end; }
    size_t size() const {
        size_t open = m_open_start + m_open_end;
        return m_content.size() > open ? m_content.size() - open : 0;
    }
    bool operator==(const Slice& o) const {
        return m_content == o.m_content && m_open_start == o.m_open_start && m_open_end == o.m_open_end;
    }
    std::optional<Json> to_json() const;
    static SchemaResult<Slice> from_json(const Schema& schema, const Json& value);

private:
    Fragment m_content;
    size_t m_open_start = 0;
    size_t m_open_end = 0;
};

std::optional<Fragment> insert_into(const Fragment& content, size_t dist, const Fragment& insert,
                                    const Node* parent);
Result<Fragment, std::string> remove_range(const Fragment& content, size_t from, size_t to);

}  // namespace kiv_base::rich_editor::model
