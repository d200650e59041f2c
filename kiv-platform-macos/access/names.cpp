#include "kiv-platform-macos/access/names.h"

#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/access/access.h"
#include "kiv-platform-macos/access/scroll_bar.h"
#include "kiv-platform-macos/scroll/scroll_state.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv_platform_macos::access {

using view::KivView;
using view::NativeView;

namespace {

bool name_contributing(AxKind k) {
    switch (k) {
    case AxKind::None:
    case AxKind::StaticText:
    case AxKind::Image:
    case AxKind::Group:
    case AxKind::Heading:
    case AxKind::Status:
    case AxKind::Timer: return true;
    default: return false;
    }
}

bool flattened(AxKind k) { return k != AxKind::None && name_contributing(k); }

// Stops the whole gathering once the name is long enough: a label request on a large container costs
// no more than the text it reads.
constexpr size_t NAME_LIMIT = 999;

bool gather(NativeView& view, std::string& text) {
    for (const auto& sub : view.subviews()) {
        if (text.size() > NAME_LIMIT) return false;
        auto* node = KivView::from(sub.get());
        if (!node) {
            if (!gather(*sub, text)) return false;
            continue;
        }
        const auto* ax = find(*node);
        if (ax && ax->spec && (ax->spec->hidden || !name_contributing(ax->spec->kind))) continue;
        std::string piece;
        const auto& st = node->state();
        if (st.props->accessibility.label) {
            piece = std::string(st.props->accessibility.label->view());
        } else if (!(st.text && st.text->text)) {
            if (!gather(*node, text)) return false;
            continue;
        } else {
            std::string storage;
            piece = std::string(st.text->text->visible_text(storage));
        }
        auto trimmed = trim(piece);
        if (trimmed.empty()) continue;
        if (!text.empty()) text += ' ';
        text += trimmed;
    }
    return true;
}

void hoist(NativeView& holder, Elements& out) {
    for (const auto& sub : holder.subviews()) {
        if (sub->hidden()) continue;
        auto* node = KivView::from(sub.get());
        if (!node) {
            // Containers and backdrops are the framework's plumbing; foreign views are elements of
            // their own.
            if (sub->is_ours())
                hoist(*sub, out);
            else
                out.push_back(Element::of(sub));
            continue;
        }
        const auto* ax = find(*node);
        // A text input's native field makes it an element whatever its own props say.
        bool field = node->kind() == view::ViewKind::Input && !(ax && ax->state.hidden);
        if (attributes(*node).element || field)
            out.push_back(Element::of(sub));
        else if (!(ax && ax->state.hidden))
            hoist(*node, out);
    }
}

// Orders two floats by the total order (negative zero before zero, NaN at the ends by sign).
int total_order(float a, float b) {
    auto key = [](float f) {
        int32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits ^ int32_t(uint32_t(bits >> 31) >> 1);
    };
    auto ka = key(a), kb = key(b);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

void gather_name(NativeView& view, std::string& text) { gather(view, text); }

std::optional<std::string> folded_name(KivView& view, bool for_value) {
    const auto* ax = find(view);
    if (!ax || ax->state.hidden || !ax->state.control || !ax->spec) return std::nullopt;
    const auto& a = view.state().props->accessibility;
    if (a.label) return std::nullopt;
    if (is_text_like_kind(ax->spec->kind) != for_value) return std::nullopt;
    std::string text;
    gather_name(view, text);
    if (text.empty()) return std::nullopt;
    if (for_value && a.value && a.value->text) text += ", " + std::string(a.value->text->view());
    return text;
}

Elements controls(const std::optional<Elements>& children) {
    Elements out;
    if (!children) return out;
    for (const auto& e : *children) {
        auto* node = e.node_view();
        const auto* ax = node ? find(*node) : nullptr;
        if (!ax || !ax->spec || ax->spec->hidden || !flattened(ax->spec->kind)) {
            out.push_back(e);
            continue;
        }
        auto inner = controls(accessibility_children(*node));
        out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
}

std::optional<bool> reading_axis(const KivView& view) {
    if (view.state().parts().scroll) return view.state().parts().scroll->horizontal;
    // Lists read along their own axis; other views keep the order their children were mounted in.
    if (view.state().tag == kiv_core::ops::Tag::List) return view.state().props->list_horizontal;
    return std::nullopt;
}

std::optional<Elements> in_reading_order(KivView& view, std::optional<Elements> children) {
    auto axis = reading_axis(view);
    if (!axis || !children || children->size() < 2) return children;
    const NativeView* container = view.container() ? static_cast<const NativeView*>(view.container()) : &view;
    std::vector<std::pair<std::pair<float, float>, size_t>> keyed;
    for (size_t i = 0; i < children->size(); ++i) {
        const NativeView* v = (*children)[i].view.get();
        if (!v) return children;
        while (v && v->superview() != container) v = v->superview();
        auto* node = v ? KivView::from(const_cast<NativeView*>(v)) : nullptr;
        if (!node) return children;
        const auto& p = node->state().placement;
        keyed.push_back({*axis ? std::pair{p.x, p.y} : std::pair{p.y, p.x}, i});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        int first = total_order(a.first.first, b.first.first);
        if (first != 0) return first < 0;
        return total_order(a.first.second, b.first.second) < 0;
    });
    Elements out;
    for (const auto& [key, i] : keyed) out.push_back((*children)[i]);
    return out;
}

std::optional<std::string> accessibility_label(KivView& view) {
    const auto* ax = find(view);
    if (ax && ax->attributes.label) return ax->attributes.label;
    return folded_name(view, false);
}

std::optional<std::string> accessibility_value(KivView& view) {
    const auto* ax = find(view);
    if (ax && ax->attributes.value.index() == 1) return std::get<1>(ax->attributes.value);
    if (ax && ax->attributes.value.index() != 0) return std::nullopt;
    return folded_name(view, true);
}

Elements inherited_children(KivView& view) {
    Elements out;
    hoist(view, out);
    return out;
}

Elements accessibility_children(KivView& view) {
    const auto* ax = find(view);
    if (ax && ax->state.hidden) return {};
    auto ordered = in_reading_order(view, inherited_children(view));
    if (ax && ax->state.control) return controls(ordered);
    return scroll_bar::with_bar(view, std::move(*ordered));
}

KivView* Element::node_view() const { return view ? KivView::from(view.get()) : nullptr; }

}  // namespace kiv_platform_macos::access
