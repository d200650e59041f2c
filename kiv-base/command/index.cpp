#include "kiv-base/command/index.h"

#include "kiv-core/text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <xxhash.h>

#include <cstring>

namespace kiv_base::command {

namespace {

enum : uint8_t { HEADER = 0, ITEM = 1, SEPARATOR = 2 };

// The kind byte, the text, then the position as eight little-endian bytes when there is one.
uint64_t row_hash(uint8_t kind, std::string_view text, std::optional<uint32_t> position) {
    thread_local std::string bytes;
    bytes.clear();
    bytes.push_back(char(kind));
    bytes.append(text);
    if (position)
        for (int i = 0; i < 8; ++i) bytes.push_back(char(uint8_t(uint64_t(*position) >> (8 * i))));
    return XXH3_64bits(bytes.data(), bytes.size());
}

}  // namespace

size_t IdHash::operator()(const SharedString& text) const noexcept {
    return size_t(XXH3_64bits(text.data(), text.size()));
}

uint64_t header_key(std::string_view group, uint32_t start) { return row_hash(HEADER, group, start); }
uint64_t item_key(std::string_view id) { return row_hash(ITEM, id, std::nullopt); }
uint64_t separator_key(uint32_t start) { return row_hash(SEPARATOR, {}, start); }

Index::Index(std::span<const CommandItem> items) {
    texts.reserve(items.size());
    group_starts.reserve(items.size());
    id_keys.reserve(items.size());
    ids.reserve(items.size());
    std::string joined;
    for (uint32_t i = 0; i < items.size(); ++i) {
        const CommandItem& item = items[i];
        // A line feed is neither cased nor ignorable, so the one call maps every part as it would
        // alone (a final sigma stays final at the end of a keyword).
        joined.assign(item.label.view());
        for (const SharedString& k : item.keywords) {
            joined.push_back('\n');
            joined.append(k.view());
        }
        texts.push_back(kiv_core::text::to_lower(joined));
        group_starts.push_back(i == 0 || item.group != items[i - 1].group ? i : group_starts[i - 1]);
        id_keys.push_back(item_key(item.id.view()));
        ids.emplace(item.id, i);
    }
}

Shown Shown::make(std::span<const CommandItem> items, const Index& index, std::span<const uint32_t> matches,
                  bool separators) {
    Shown shown;
    shown.rows.reserve(matches.size());
    shown.items.reserve(matches.size());
    shown.enabled.reserve(matches.size());
    shown.keys.reserve(matches.size());
    std::optional<uint32_t> previous_start;
    for (const uint32_t m : matches) {
        if (m >= items.size() || m >= index.group_starts.size()) continue;
        const uint32_t s = index.group_starts[m];
        if (!previous_start || s != *previous_start) {
            if (separators && previous_start) {
                shown.keys.push_back(separator_key(s));
                shown.rows.push_back(Row::separator());
            }
            if (const auto& group = items[m].group) {
                shown.keys.push_back(header_key(group->view(), s));
                shown.rows.push_back(Row::header(*group, s));
            }
            previous_start = s;
        }
        const uint32_t r = uint32_t(shown.rows.size());
        shown.rows.push_back(Row::item(m));
        shown.keys.push_back(index.id_keys[m]);
        shown.items.push_back({r, uint32_t(m)});
        if (!items[m].disabled) shown.enabled.push_back({r, uint32_t(m)});
    }
    return shown;
}

std::string normalise_query(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t before = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, before, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = before;
    }
    return kiv_core::text::to_lower(text.substr(size_t(start), size_t(end - start)));
}

std::vector<uint32_t> matching(std::string_view query, std::span<const std::string> texts,
                               std::span<const uint32_t> candidates) {
    if (query.empty()) return {candidates.begin(), candidates.end()};
    std::vector<uint32_t> out;
    for (const uint32_t c : candidates)
        if (c < texts.size() && std::string_view(texts[c]).find(query) != std::string_view::npos) out.push_back(c);
    return out;
}

Shown filter(std::span<const CommandItem> items, const std::shared_ptr<const Index>& index, std::string query,
             bool separators, std::optional<Narrow>& narrow) {
    std::vector<uint32_t> matches;
    if (narrow && narrow->index == index && query.find(narrow->query) != std::string::npos) {
        matches = matching(query, index->texts, narrow->matches);
    } else {
        std::vector<uint32_t> all(index->texts.size());
        for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
        matches = matching(query, index->texts, all);
    }
    Shown shown = Shown::make(items, *index, matches, separators);
    if (query.empty())
        narrow.reset();
    else
        narrow = Narrow{std::move(query), std::move(matches), index};
    return shown;
}

}  // namespace kiv_base::command
