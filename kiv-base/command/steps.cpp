#include "kiv-base/command/steps.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <memory>

namespace kiv_base::command {

namespace {

// How many entries lie before row `row`, and whether the entry there is that row.
std::pair<size_t, bool> place_of(std::span<const RowItem> list, uint32_t row) {
    const auto at = std::lower_bound(list.begin(), list.end(), row,
                                     [](const RowItem& entry, uint32_t r) { return entry.first < r; });
    const size_t i = size_t(at - list.begin());
    return {i, at != list.end() && at->first == row};
}

}  // namespace

const std::string& Typeahead::push(std::string_view character, kiv_core::time::Instant now) {
    // Exactly one second keeps the buffer: only a longer pause starts a new word.
    if (!last || now.saturating_since(*last) > kiv_core::time::Duration::from_secs(1)) buffer.clear();
    last = now;
    buffer += kiv_core::text::to_lower(character);
    return buffer;
}

void Typeahead::clear() {
    buffer.clear();
    last.reset();
}

std::optional<uint32_t> step_among(std::span<const RowItem> list, std::optional<uint32_t> current, ListStep step) {
    using Kind = ListStep::Kind;
    const size_t n = list.size();
    if (n == 0) return std::nullopt;
    if (!current) {
        switch (step.kind) {
            case Kind::Next:
            case Kind::First:
            case Kind::PageDown: return list.front().second;
            case Kind::Previous:
            case Kind::Last:
            case Kind::PageUp: return list.back().second;
        }
    }
    const auto [i, on] = place_of(list, *current);
    const size_t page = std::max<size_t>(step.page, 1);
    size_t target = 0;
    switch (step.kind) {
        case Kind::Next: {
            const size_t next = on ? i + 1 : i;
            target = next >= n ? 0 : next;
            break;
        }
        case Kind::Previous: target = i == 0 ? n - 1 : i - 1; break;
        case Kind::First: target = 0; break;
        case Kind::Last: target = n - 1; break;
        case Kind::PageDown: {
            const size_t base = on ? i : (i == 0 ? 0 : i - 1);
            target = std::min(base + page, n - 1);
            break;
        }
        case Kind::PageUp: {
            const size_t from = std::min(i, n - 1);
            target = from > page ? from - page : 0;
            break;
        }
    }
    return list[target].second;
}

std::optional<uint32_t> find_typed_among(std::span<const RowItem> list, std::optional<uint32_t> current,
                                         std::span<const std::string> texts, std::string_view typed) {
    const size_t n = list.size();
    if (typed.empty() || n == 0) return std::nullopt;
    // One character typed over and over: the characters are whole UTF-8 sequences, so the text is
    // the first one repeated exactly when it is a whole number of copies of it.
    size_t first_len = 1;
    const auto lead = static_cast<unsigned char>(typed[0]);
    if (lead >= 0xF0) first_len = 4;
    else if (lead >= 0xE0) first_len = 3;
    else if (lead >= 0xC0) first_len = 2;
    first_len = std::min(first_len, typed.size());
    const std::string_view first = typed.substr(0, first_len);
    bool repeated = typed.size() % first_len == 0;
    for (size_t at = first_len; repeated && at < typed.size(); at += first_len)
        repeated = typed.substr(at, first_len) == first;

    std::string_view search = typed;
    size_t start = 0;
    if (repeated) {
        search = first;
        // Start after the current row.
        if (current) {
            const auto [i, on] = place_of(list, *current);
            start = on ? i + 1 : i;
        }
    } else if (current) {
        start = place_of(list, *current).first;
    }
    for (size_t k = 0; k < n; ++k) {
        const RowItem& entry = list[(start + k) % n];
        if (entry.second >= texts.size()) continue;
        if (std::string_view(texts[entry.second]).starts_with(search)) return entry.second;
    }
    return std::nullopt;
}

void bind_typeahead(kiv_core::element::reactive::Memo<bool> condition, std::function<void(char)> handler) {
    namespace ambient = kiv_core::element::ambient;
    auto shared = std::make_shared<std::function<void(char)>>(std::move(handler));
    kiv_core::element::reactive::create_effect([condition, shared] {
        if (!condition.get()) return;
        static constexpr std::string_view KEYS = "abcdefghijklmnopqrstuvwxyz0123456789";
        const ambient::KeyOptions options{kiv_core::keymap::When::NotEditing, false, false};
        for (const char key : KEYS)
            ambient::on_key_with(std::string_view(&key, 1), options,
                                 [shared](std::string_view name) { (*shared)(name.empty() ? '\0' : name[0]); });
    });
}

}  // namespace kiv_base::command
