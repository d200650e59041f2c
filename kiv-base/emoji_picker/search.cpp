#include "kiv-base/emoji_picker/search.h"

#include "kiv-base/kit/listbox/index.h"

#include "kiv-core/log/log.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

namespace kiv_base::emoji_picker {

namespace {

constexpr std::string_view SEARCH_TARGET = "kiv_base::emoji_picker";

// Alphabetic, or of a numeric type (decimal, digit or numeric).
bool alphanumeric(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Whether byte position `p` of `text` starts a word: at 0, or after a character that is not
// alphanumeric (a malformed byte counts as none).
bool word_start(std::string_view text, size_t p) {
    if (p == 0) return true;
    const auto c0 = static_cast<unsigned char>(text[p - 1]);
    if (c0 < 0x80) return !((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z') || (c0 >= '0' && c0 <= '9'));
    int32_t at = int32_t(p);
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, at, c);
    return c < 0 || !alphanumeric(c);
}

}  // namespace

Index::Index(const data::Catalog& catalog, std::span<const EmojiAnnotation> list) {
    for (const EmojiAnnotation& a : list) {
        const auto row = catalog.find(a.emoji.view());
        if (!row) continue;
        annotations.insert_or_assign(*row, Annotated{a.label, a.keywords});
    }
    texts.reserve(catalog.rows.size());
    name_ends.reserve(catalog.rows.size());
    std::string part;
    for (uint32_t r = 0; r < catalog.rows.size(); ++r) {
        const data::Emoji& row = catalog.rows[r];
        const Annotated* extra = annotation(r);
        // A line feed is neither cased nor case-ignorable, so lowering the parts one by one maps
        // them as lowering the whole text would.
        part.assign(row.name.view());
        if (extra) {
            part.push_back('\n');
            part.append(extra->label.view());
        }
        std::string text = listbox::lower(part);
        name_ends.push_back(uint32_t(text.size()));
        part.clear();
        for (const SharedString& k : row.keywords) {
            part.push_back('\n');
            part.append(k.view());
        }
        if (extra)
            for (const SharedString& k : extra->keywords) {
                part.push_back('\n');
                part.append(k.view());
            }
        text += listbox::lower(part);
        texts.push_back(std::move(text));
    }
}

const Annotated* Index::annotation(uint32_t row) const {
    const auto found = annotations.find(row);
    return found == annotations.end() ? nullptr : &found->second;
}

std::optional<uint8_t> Index::rank(uint32_t row, std::string_view query) const {
    if (row >= texts.size() || query.empty()) return std::nullopt;
    const std::string_view text = texts[row];
    const size_t name_end = name_ends[row];
    std::optional<uint8_t> best;
    size_t from = 0;
    while (from + query.size() <= text.size()) {
        const void* hit = memmem(text.data() + from, text.size() - from, query.data(), query.size());
        if (!hit) break;
        const size_t p = size_t(static_cast<const char*>(hit) - text.data());
        uint8_t r = 2;
        if (word_start(text, p)) r = p < name_end ? 0 : 1;
        if (!best || r < *best) best = r;
        if (r == 0) break;
        from = p + query.size();
    }
    return best;
}

std::vector<uint32_t> matching(const Index& index, std::string_view query,
                               std::optional<std::span<const uint32_t>> candidates) {
    std::vector<std::pair<uint8_t, uint32_t>> ranked;
    const auto consider = [&](uint32_t row) {
        if (const auto r = index.rank(row, query)) ranked.emplace_back(*r, row);
    };
    if (candidates) {
        ranked.reserve(candidates->size());
        for (const uint32_t row : *candidates) consider(row);
    } else {
        for (uint32_t row = 0; row < index.texts.size(); ++row) consider(row);
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<uint32_t> out;
    out.reserve(ranked.size());
    for (const auto& [r, row] : ranked) out.push_back(row);
    return out;
}

std::string normalise_search(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(std::min<size_t>(text.size(), INT32_MAX));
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
    return listbox::lower(text.substr(size_t(start), size_t(end - start)));
}

std::vector<EmojiGroupId> all_groups() {
    std::vector<EmojiGroupId> out;
    for (size_t i = 0; i < GROUP_COUNT; ++i) out.push_back(EmojiGroupId(i));
    return out;
}

std::vector<grid::Section> sections(const data::Catalog& catalog, std::span<const EmojiGroupId> groups,
                                    std::span<const SharedString> recent, const EmojiGroupLabels& labels,
                                    bool group_renderer, std::optional<data::Version> limit) {
    const auto allowed = [&](uint32_t row) { return !limit || catalog.rows[row].version <= *limit; };
    std::vector<grid::Section> out;
    out.reserve(groups.size());
    for (const EmojiGroupId group : groups) {
        grid::Section s;
        s.group = group;
        s.header = group_renderer || labels.labels[size_t(group)].has_value();
        if (group == EmojiGroupId::Recent) {
            std::vector<bool> taken(catalog.rows.size(), false);
            for (const SharedString& text : recent) {
                const auto row = catalog.find(text.view());
                if (!row) {
                    kiv_core::log::debug(SEARCH_TARGET, "EmojiPicker: no recent emoji `{}` in the data", text.view());
                    continue;
                }
                if (!allowed(*row) || taken[*row]) continue;
                taken[*row] = true;
                s.items.push_back(*row);
            }
        } else {
            for (uint32_t r = 0; r < catalog.rows.size(); ++r)
                if (catalog.rows[r].group == group && allowed(r)) s.items.push_back(r);
        }
        out.push_back(std::move(s));
    }
    return out;
}

grid::Grid make_shown(const data::Catalog& catalog, const ShownInputs& in, std::optional<Narrow>& narrow) {
    const std::vector<EmojiGroupId> every = in.groups ? std::vector<EmojiGroupId>() : all_groups();
    const std::span<const EmojiGroupId> groups = in.groups ? *in.groups : std::span<const EmojiGroupId>(every);
    const uint32_t columns = grid::effective_columns(in.columns);
    if (in.search.empty()) {
        narrow.reset();
        static const EmojiGroupLabels NO_LABELS;
        return grid::Grid::make(
            sections(catalog, groups, in.recent, in.labels ? *in.labels : NO_LABELS, in.group_renderer, in.limit),
            columns);
    }
    std::vector<uint32_t> matches;
    if (narrow && narrow->index == in.index && in.search.find(narrow->searched) != std::string_view::npos)
        matches = matching(*in.index, in.search, std::span<const uint32_t>(narrow->matches));
    else
        matches = matching(*in.index, in.search);
    bool listed[GROUP_COUNT] = {};
    for (const EmojiGroupId g : groups) listed[size_t(g)] = true;
    grid::Section found;
    found.items.reserve(matches.size());
    for (const uint32_t row : matches) {
        if (row >= catalog.rows.size()) continue;
        const data::Emoji& e = catalog.rows[row];
        if (!listed[size_t(e.group)] || (in.limit && e.version > *in.limit)) continue;
        found.items.push_back(row);
    }
    if (!found.items.empty()) found.group = catalog.rows[found.items.front()].group;
    narrow = Narrow{std::string(in.search), std::move(matches), in.index};
    return grid::Grid::make({std::move(found)}, columns);
}

std::optional<data::Version> version_limit(const std::optional<SharedString>& text) {
    if (!text) return std::nullopt;
    const auto v = data::Version::parse(text->view());
    if (!v) kiv_core::log::warn(SEARCH_TARGET, "EmojiPicker: `emojiVersion` `{}` is no Emoji version", text->view());
    return v;
}

}  // namespace kiv_base::emoji_picker
