#include "kiv-platform-macos/text/selection.h"

#include "kiv-host/system/clipboard.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/text/draw.h"
#include "kiv-platform-macos/text/engine.h"
#include "kiv-platform-macos/text/geometry.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::text {

namespace ct = kiv_core::text;

namespace {

struct Char {
    char32_t c;
    uint32_t offset;  // UTF-16
};

std::vector<Char> characters(std::string_view text) {
    std::u16string units = kiv_host::text::utf16_from_utf8(text);
    std::vector<Char> out;
    for (size_t i = 0; i < units.size();) {
        char32_t c = kiv_host::text::code_point_at(units, i);
        out.push_back({c, uint32_t(i)});
        i += c > 0xFFFF ? 2 : 1;
    }
    return out;
}

bool apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }


// The selection drawn changed: the view shows it anew.
void redraw_if_changed(view::KivView& v, const view::TextSelection& before) {
    const auto& after = *v.state().text->selection;
    const bool changed = before.active != after.active ||
                         (after.active && (before.start != after.start || before.end != after.end));
    if (changed) v.redraw();
}

}  // namespace

bool selectable_text(const view::KivView& v) {
    const auto& t = v.state().text;
    return t && t->text && t->text->selectable.value_or(false) && t->selection;
}

uint32_t offset_at(const view::KivView& v, double x, double y) {
    if (!v.state().text) return 0;
    const auto& drawn = *v.state().text;
    const CoreTextLayout* layout = drawn_layout(drawn);
    if (!layout) return 0;
    return layout->hit_test(x - drawn.rect.x, y - drawn.rect.y).index;
}

uint8_t word_class(char32_t c) {
    if (u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE)) return 0;
    const bool cjk = (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x31FF) ||
                     (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
                     (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
    if (cjk) return 2;
    const int8_t type = u_charType(UChar32(c));
    const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC) || numeric || c == U'_') return 1;
    return 3;
}

std::pair<uint32_t, uint32_t> unit_at(std::string_view text, uint32_t index, uint8_t unit) {
    const std::vector<Char> chars = characters(text);
    if (chars.empty()) return {0, 0};
    const uint32_t total = chars.back().offset + (chars.back().c > 0xFFFF ? 2 : 1);
    size_t k = 0;
    for (size_t i = 0; i < chars.size() && chars[i].offset <= index; ++i) k = i;
    auto next_offset = [&](size_t i) { return i + 1 < chars.size() ? chars[i + 1].offset : total; };
    if (unit == 2) {
        auto separator = [](char32_t c) { return c == U'\n' || c == U'\r' || c == U'\u2029'; };
        uint32_t start = 0, end = total;
        for (size_t i = k; i-- > 0;)
            if (separator(chars[i].c)) {
                start = next_offset(i);
                break;
            }
        for (size_t i = k; i < chars.size(); ++i)
            if (separator(chars[i].c)) {
                end = chars[i].offset;
                break;
            }
        return {start, end};
    }
    auto class_at = [&](size_t i) {
        const char32_t c = chars[i].c;
        if (apostrophe(c) && i > 0 && i + 1 < chars.size() && word_class(chars[i - 1].c) == 1 &&
            word_class(chars[i + 1].c) == 1)
            return uint8_t(1);
        return word_class(c);
    };
    const uint8_t cls = class_at(k);
    if (cls == 3) return {chars[k].offset, next_offset(k)};
    size_t first = k, last = k;
    while (first > 0 && class_at(first - 1) == cls) --first;
    while (last + 1 < chars.size() && class_at(last + 1) == cls) ++last;
    return {chars[first].offset, next_offset(last)};
}

void clear(Selected& selected) {
    if (auto v = selected.get()) {
        auto& t = v->state().text;
        if (t && t->selection && t->selection->active) {
            t->selection->active = false;
            v->redraw();
        }
    }
    selected.clear();
}

void selection_down(Selected& selected, const std::shared_ptr<view::KivView>& view, uint32_t clicks, bool shift,
                    bool on_pressable, double x, double y) {
    std::shared_ptr<view::KivView> target = view && selectable_text(*view) ? view : nullptr;
    if (auto current = selected.get()) {
        if (!target) {
            clear(selected);
            return;
        }
        if (current != target) clear(selected);
    } else if (!target) {
        return;
    }
    selected.set(target);
    auto& drawn = *target->state().text;
    auto& s = *drawn.selection;
    const view::TextSelection before = s;
    const uint32_t h = offset_at(*target, x, y);
    std::optional<uint32_t> c;
    if (const auto* handle = drawn_handle(drawn)) c = char_at(*handle, {drawn.rect.x, drawn.rect.y}, x, y);
    s.on_pressable = on_pressable;
    if (clicks <= 1 && !shift) {
        s.anchor = {h, h};
        s.unit = 0;
        s.dragging = false;
        s.active = false;
    } else if (clicks <= 1) {
        const uint32_t a = before.active ? (h > before.start ? before.start : before.end) : h;
        s.anchor = {a, a};
        s.unit = 0;
        s.dragging = true;
        s.start = std::min(h, a);
        s.end = std::max(h, a);
        s.active = s.start < s.end;
    } else {
        const uint8_t unit = clicks == 2 ? 1 : 2;
        auto [a, b] = unit_at(drawn.text->text, c.value_or(h), unit);
        s.anchor = {a, b};
        s.unit = unit;
        s.dragging = true;
        s.start = a;
        s.end = b;
        s.active = a < b;
    }
    redraw_if_changed(*target, before);
}

bool selection_drag(view::KivView& v, double dx, double dy, double x, double y) {
    if (!selectable_text(v)) return false;
    auto& drawn = *v.state().text;
    auto& s = *drawn.selection;
    const view::TextSelection before = s;
    if (!s.dragging) {
        if (std::hypot(dx, dy) <= (s.on_pressable ? 10.0 : 3.0)) return false;
        s.dragging = true;
    }
    uint32_t g = offset_at(v, x, y), t = g;
    if (s.unit != 0) {
        const uint32_t i = g < s.anchor.second ? g : std::max(s.anchor.first, g > 0 ? g - 1 : 0);
        std::tie(g, t) = unit_at(drawn.text->text, i, s.unit);
    }
    s.start = std::min(g, s.anchor.first);
    s.end = std::max(s.anchor.second, t);
    s.active = s.start < s.end;
    redraw_if_changed(v, before);
    return true;
}

bool select_all(Selected& selected) {
    auto v = selected.get();
    if (!v || !v->state().text) return false;
    auto& drawn = *v->state().text;
    if (drawn.text && drawn.text->selectable.value_or(false) && drawn.selection) {
        const view::TextSelection before = *drawn.selection;
        const uint32_t length = drawn.text->len_utf16();
        drawn.selection->start = 0;
        drawn.selection->end = length;
        drawn.selection->active = length != 0;
        redraw_if_changed(*v, before);
    }
    return true;
}

std::optional<std::string> selection_text(const Selected& selected) {
    auto v = selected.get();
    if (!v || !v->state().text) return std::nullopt;
    const auto& drawn = *v->state().text;
    if (!drawn.text || !drawn.selection || !drawn.selection->active) return std::nullopt;
    std::string copied = drawn.text->copied_text(drawn.selection->start, drawn.selection->end);
    if (copied.empty()) return std::nullopt;
    return copied;
}

bool can_copy(const Selected& selected) {
    auto v = selected.get();
    return v && v->state().text && v->state().text->selection && v->state().text->selection->active;
}

bool write_selection(const Selected& selected, kiv_host::system::Clipboard& clipboard) {
    auto copied = selection_text(selected);
    if (!copied) return false;
    clipboard.set_text(*copied);
    return true;
}

bool escape(Selected& selected) {
    if (!can_copy(selected)) return false;
    clear(selected);
    return true;
}

std::optional<std::string> look_up_title(std::string_view selection) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    size_t b = 0, e = selection.size();
    while (b < e && blank(selection[b])) ++b;
    while (e > b && blank(selection[e - 1])) --e;
    if (b == e) return std::nullopt;
    std::string_view trimmed = selection.substr(b, e - b);
    const std::vector<Char> chars = characters(trimmed);
    // The first 30 characters, cut on a character boundary of the UTF-8 text.
    size_t bytes = trimmed.size();
    if (chars.size() > 30) {
        size_t count = 0;
        for (bytes = 0; bytes < trimmed.size() && count < 30; ++count) {
            const unsigned char lead = static_cast<unsigned char>(trimmed[bytes]);
            bytes += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
    }
    const std::string prefix(trimmed.substr(0, std::min(bytes, trimmed.size())));
    return chars.size() < 31 ? "Look Up \u201C" + prefix + "\u201D" : "Look Up \u201C" + prefix + "\u2026\u201D";
}

std::vector<RangeRect> range_rects(const view::KivView& v, uint32_t start, uint32_t end) {
    std::vector<RangeRect> out;
    const auto& drawn = v.state().text;
    if (!drawn) return out;
    const CoreTextLayout* layout = drawn_layout(*drawn);
    if (!layout) return out;
    layout->range_rects(start, end, out);
    for (RangeRect& r : out) {
        r.x += drawn->rect.x;
        r.y += drawn->rect.y;
    }
    return out;
}

std::optional<ct::TextLink> link_at(const view::KivView& v, double x, double y) {
    const auto& drawn = v.state().text;
    if (!drawn || !drawn->text || drawn->text->links.empty()) return std::nullopt;
    const auto* handle = drawn_handle(*drawn);
    if (!handle) return std::nullopt;
    auto c = char_at(*handle, {drawn->rect.x, drawn->rect.y}, x, y);
    if (!c) return std::nullopt;
    const ct::TextLink* link = drawn->text->link_at(*c);
    if (!link) return std::nullopt;
    return *link;
}

}  // namespace kiv_platform_macos::text
