#include "kiv-base/kit/listbox/index.h"

#include "kiv-core/text/unicode.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>

namespace kiv_base::listbox {

namespace {

// Header rows hash kind 0 first, item rows kind 1, so the two never meet by their texts.
constexpr uint8_t HEADER_KIND = 0;
constexpr uint8_t ITEM_KIND = 1;

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

}  // namespace

uint64_t item_key(std::string_view value) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, &ITEM_KIND, 1);
    XXH3_64bits_update(&state, value.data(), value.size());
    return XXH3_64bits_digest(&state);
}

uint64_t header_key(std::string_view group, size_t start) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, &HEADER_KIND, 1);
    // The length keeps the group's bytes apart from the start's.
    const uint64_t length = group.size();
    const uint64_t at = start;
    XXH3_64bits_update(&state, &length, sizeof length);
    XXH3_64bits_update(&state, group.data(), group.size());
    XXH3_64bits_update(&state, &at, sizeof at);
    return XXH3_64bits_digest(&state);
}

std::string lower(std::string_view text) {
    // ASCII text maps letter by letter and has no context: ICU would give the same bytes.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return kiv_core::text::to_lower(text);
}

std::shared_ptr<const Index> Index::make(std::span<const SelectItem> items) {
    auto index = std::make_shared<Index>();
    index->titles.reserve(items.size());
    index->group_starts.reserve(items.size());
    index->value_keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const SelectItem& item = items[i];
        index->titles.push_back(lower(item.title));
        if (i == 0 || item.group != items[i - 1].group)
            index->group_starts.push_back(static_cast<uint32_t>(i));
        else
            index->group_starts.push_back(index->group_starts.back());
        index->value_keys.push_back(item_key(item.value));
    }
    return index;
}

Shown Shown::make(std::span<const SelectItem> items, const Index& index, std::span<const uint32_t> matches) {
    Shown shown;
    shown.rows.reserve(matches.size());
    shown.keys.reserve(matches.size());
    shown.items.reserve(matches.size());
    shown.enabled.reserve(matches.size());
    std::optional<uint32_t> previous;
    for (const uint32_t m : matches) {
        const SelectItem& item = items[m];
        const uint32_t start = index.group_starts[m];
        if (!previous || *previous != start) {
            if (item.group) {
                shown.keys.push_back(header_key(*item.group, start));
                shown.rows.emplace_back(Header{*item.group, start});
            }
            previous = start;
        }
        const auto row = static_cast<uint32_t>(shown.rows.size());
        shown.rows.emplace_back(Item{m});
        shown.keys.push_back(index.value_keys[m]);
        shown.items.push_back(Entry{row, m});
        if (!item.disabled) shown.enabled.push_back(Entry{row, m});
    }
    return shown;
}

Query Query::own() {
    return Query{Prop<std::optional<SharedString>>(std::nullopt),
                 Prop<std::optional<SharedString>>(std::nullopt)};
}

std::vector<uint32_t> matching(std::string_view query, std::span<const std::string> titles,
                               std::optional<std::span<const uint32_t>> candidates) {
    std::vector<uint32_t> out;
    const auto matches = [&](uint32_t i) {
        return query.empty() || std::string_view(titles[i]).find(query) != std::string_view::npos;
    };
    if (candidates) {
        out.reserve(candidates->size());
        for (const uint32_t i : *candidates)
            if (i < titles.size() && matches(i)) out.push_back(i);
    } else {
        out.reserve(titles.size());
        for (uint32_t i = 0; i < titles.size(); ++i)
            if (matches(i)) out.push_back(i);
    }
    return out;
}

std::vector<uint32_t> narrow(std::optional<Narrow>& remembered, const std::shared_ptr<const Index>& index,
                             std::string query) {
    std::vector<uint32_t> matches;
    if (remembered && remembered->index == index && query.find(remembered->query) != std::string::npos)
        matches = matching(query, index->titles, std::span<const uint32_t>(remembered->matches));
    else
        matches = matching(query, index->titles);
    if (query.empty())
        remembered.reset();
    else
        remembered = Narrow{std::move(query), matches, index};
    return matches;
}

}  // namespace kiv_base::listbox
