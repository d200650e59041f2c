#include "kiv-base/tree/model.h"

#include "kiv-base/kit/listbox/index.h"

#include "kiv-core/log/log.h"
#include "kiv-core/text/unicode.h"

#include <xxhash.h>

#include <algorithm>

namespace kiv_base::tree {

namespace {

constexpr std::string_view TARGET = "kiv_base::tree";

// The full lower-case mapping of one character, as the list pickers' type-ahead maps it.
void append_lower(std::string& out, std::string_view character) {
    if (character.size() == 1) {
        const char c = character[0];
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return;
    }
    out += kiv_base::listbox::lower(character);
}

}  // namespace

bool TreeItem::operator==(const TreeItem& o) const {
    return disabled == o.disabled && id == o.id && label == o.label && children == o.children;
}

uint64_t id_key(std::string_view id) { return XXH3_64bits(id.data(), id.size()); }

size_t IdHash::operator()(std::string_view id) const noexcept { return static_cast<size_t>(id_key(id)); }

std::shared_ptr<const Flat> Flat::make(const TreeItems& items) {
    auto flat = std::make_shared<Flat>();
    // Count first, so the nodes and the index are allocated once.
    size_t count = 0;
    {
        std::vector<const TreeItems*> pending{&items};
        while (!pending.empty()) {
            const TreeItems* list = pending.back();
            pending.pop_back();
            count += list->size();
            for (const TreeItem& item : *list)
                if (!item.children.empty()) pending.push_back(&item.children);
        }
    }
    flat->nodes.reserve(count);
    flat->index.reserve(count);
    struct FlatWalk {
        const TreeItems* list;
        size_t next;
        uint32_t parent;
        uint32_t depth;
    };
    std::vector<FlatWalk> stack;
    stack.push_back(FlatWalk{&items, 0, NO_PARENT, 0});
    while (!stack.empty()) {
        FlatWalk& top = stack.back();
        if (top.next == top.list->size()) {
            if (top.parent != NO_PARENT) flat->nodes[top.parent].end = flat->size();
            stack.pop_back();
            continue;
        }
        const TreeItem& item = (*top.list)[top.next++];
        const uint32_t at = flat->size();
        const uint32_t depth = top.depth;
        flat->nodes.push_back(Node{item.id, item.label, id_key(item.id.view()), top.parent, depth, at + 1, item.disabled});
        flat->index.try_emplace(flat->nodes.back().id.view(), at);
        if (!item.children.empty()) stack.push_back(FlatWalk{&item.children, 0, at, depth + 1});
    }
    return flat;
}

std::shared_ptr<const Flat> Flat::flatten(const TreeItems& items) {
    auto flat = make(items);
    if (const size_t repeated = flat->repeats())
        if (const auto first = flat->first_repeat())
            kiv_core::log::warn(TARGET,
                                "Tree: {} item(s) repeat the id of an item before them (the first, `{}`): ids are "
                                "unique in a tree, and only the first item of an id expands or is selected",
                                repeated, flat->nodes[*first].id.view());
    return flat;
}

std::optional<uint32_t> Flat::find(std::string_view id) const {
    const auto found = index.find(id);
    if (found == index.end()) return std::nullopt;
    return found->second;
}

std::optional<uint32_t> Flat::first_repeat() const {
    if (repeats() == 0) return std::nullopt;
    for (uint32_t at = 0; at < size(); ++at)
        if (index.find(nodes[at].id.view())->second != at) return at;
    return std::nullopt;
}

std::vector<uint32_t> Flat::open(std::span<const SharedString> ids) const {
    std::vector<uint32_t> out;
    out.reserve(ids.size());
    for (const SharedString& id : ids)
        if (const auto at = find(id.view()); at && folder(*at)) out.push_back(*at);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<uint32_t> Flat::ancestors(uint32_t at) const {
    std::vector<uint32_t> out;
    if (at >= size()) return out;
    for (uint32_t p = nodes[at].parent; p != NO_PARENT; p = nodes[p].parent) out.push_back(p);
    return out;
}

bool Open::contains(uint32_t at) const { return std::binary_search(positions->begin(), positions->end(), at); }

Shown Shown::make(const Flat& flat, const Open& open) {
    auto rows = std::make_shared<std::vector<uint32_t>>();
    auto keys = std::make_shared<std::vector<uint64_t>>();
    const std::vector<uint32_t>& opened = *open.positions;
    size_t cursor = 0;
    uint32_t i = 0;
    while (i < flat.size()) {
        rows->push_back(i);
        keys->push_back(flat.nodes[i].key);
        while (cursor < opened.size() && opened[cursor] < i) ++cursor;
        if (cursor < opened.size() && opened[cursor] == i)
            i = i + 1;
        else
            i = flat.nodes[i].end;
    }
    return Shown{std::move(rows), std::move(keys)};
}

std::optional<size_t> Shown::row_of(uint32_t at) const {
    const auto found = std::lower_bound(rows->begin(), rows->end(), at);
    if (found == rows->end() || *found != at) return std::nullopt;
    return static_cast<size_t>(found - rows->begin());
}

std::optional<size_t> Shown::row_near(const Flat& flat, uint32_t at) const {
    if (at >= flat.size()) return std::nullopt;
    for (uint32_t p = at; p != NO_PARENT; p = flat.nodes[p].parent)
        if (const auto row = row_of(p)) return row;
    return std::nullopt;
}

std::optional<uint32_t> Shown::step(const Flat& flat, std::optional<uint32_t> current, TreeStep direction) const {
    const std::vector<uint32_t>& r = *rows;
    const size_t n = r.size();
    if (n == 0) return std::nullopt;
    std::optional<size_t> from;
    if (current) from = row_near(flat, *current);
    if (!from && direction == TreeStep::Next) direction = TreeStep::First;
    if (!from && direction == TreeStep::Previous) direction = TreeStep::Last;
    switch (direction) {
    case TreeStep::First:
        for (size_t k = 0; k < n; ++k)
            if (flat.enabled(r[k])) return r[k];
        return std::nullopt;
    case TreeStep::Last:
        for (size_t k = n; k-- > 0;)
            if (flat.enabled(r[k])) return r[k];
        return std::nullopt;
    case TreeStep::Next:
    case TreeStep::Previous: {
        const bool forward = direction == TreeStep::Next;
        for (size_t k = 1; k < n; ++k) {
            const size_t row = forward ? (*from + k) % n : (*from + n - k) % n;
            if (flat.enabled(r[row])) return r[row];
        }
        if (flat.enabled(r[*from])) return r[*from];
        return std::nullopt;
    }
    }
    return std::nullopt;
}

bool label_begins_with(std::string_view label, std::string_view needle) {
    // ASCII maps letter by letter without context: compared in place, nothing allocated.
    size_t i = 0;
    size_t j = 0;
    while (j < needle.size() && i < label.size() && static_cast<unsigned char>(label[i]) < 0x80) {
        char c = label[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != needle[j]) return false;
        ++i;
        ++j;
    }
    if (j == needle.size()) return true;
    const std::string_view rest = needle.substr(j);
    std::string lowered;
    // Lower-case character by character until the rest of the needle is covered or differs.
    while (lowered.size() < rest.size() && i < label.size()) {
        const size_t length = std::min(kiv_core::text::utf8_length_at(label, i), label.size() - i);
        append_lower(lowered, label.substr(i, length));
        i += length;
        const size_t seen = std::min(lowered.size(), rest.size());
        if (lowered.compare(0, seen, rest, 0, seen) != 0) return false;
    }
    return lowered.size() >= rest.size();
}

std::optional<uint32_t> Shown::find_typed(const Flat& flat, std::optional<uint32_t> current,
                                          std::string_view typed) const {
    if (typed.empty()) return std::nullopt;
    const std::vector<uint32_t>& r = *rows;
    const size_t n = r.size();
    if (n == 0) return std::nullopt;
    // One character, or one character typed again and again, cycles through the rows it begins.
    const size_t first_length = std::min(kiv_core::text::utf8_length_at(typed, 0), typed.size());
    const std::string_view first = typed.substr(0, first_length);
    bool repeated = true;
    for (size_t i = 0; i < typed.size(); i += first_length)
        if (typed.substr(i, first_length) != first) {
            repeated = false;
            break;
        }
    const std::string_view needle = repeated ? first : typed;
    std::optional<size_t> near;
    if (current) near = row_near(flat, *current);
    size_t start = 0;
    if (near) start = repeated ? (*near + 1) % n : *near;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t at = r[(start + k) % n];
        if (flat.nodes[at].disabled) continue;
        if (label_begins_with(flat.nodes[at].label.view(), needle)) return at;
    }
    return std::nullopt;
}

}  // namespace kiv_base::tree
