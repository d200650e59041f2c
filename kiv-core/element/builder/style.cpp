#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/inline_binder.h"

#include "kiv-core/color/color.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"

#include <cmath>

namespace kiv_core::element::builder {

namespace {

using ::kiv_core::style::StyleDecl;
using ::kiv_core::style::StyleKey;
using ::kiv_core::style::StylePatch;

// Pushes each declaration against one scratch record; a refused plain value is reported by key.
void push_all(StylePatch& patch, ::kiv_core::style::Style& scratch, std::span<const StyleDecl> decls) {
    for (const StyleDecl& d : decls) {
        auto pushed = patch.push(scratch, d);
        if (!pushed && d.tag == StyleDecl::Tag::Value)
            log::warn("kiv_core::element::builder", "invalid value for style `{}`",
                      ::kiv_core::style::style_key_name(d.key));
    }
}

bool unconditional(const style::Variant& v) { return v == style::Variant{}; }

std::pair<color::Hsla, color::Hsla> both(::kiv_core::style::Color c) {
    color::Hsla h = color::Hsla::from(c);
    return {h, h};
}

const std::optional<::kiv_core::style::Color>* colour_value(StyleKey key,
                                                            const ::kiv_core::style::PropertyValue& v) {
    if (key != StyleKey::BackgroundColor || v.tag != ::kiv_core::style::PropertyValue::Tag::Color)
        return nullptr;
    return std::get_if<std::optional<::kiv_core::style::Color>>(&v.payload);
}

bool all_zero(const color::Hsla& c) {
    auto z = [](float f) { return f == 0.0f && !std::signbit(f); };
    return z(c.h) && z(c.s) && z(c.l) && z(c.a);
}

}  // namespace

Style Style::from_decls(std::span<const StyleDecl> decls) {
    ::kiv_core::style::Style scratch;
    auto patch = std::make_shared<StylePatch>();
    push_all(*patch, scratch, decls);
    Style out;
    out.patch = std::move(patch);
    return out;
}

std::span<const StyleDecl> Style::decls() const {
    if (!patch) return {};
    return patch->decls();
}

Style Style::then(const Style& first, const Style& second) {
    Style out;
    if (first.patch && second.patch) {
        ::kiv_core::style::Style scratch;
        auto patch = std::make_shared<StylePatch>();
        push_all(*patch, scratch, first.patch->decls());
        push_all(*patch, scratch, second.patch->decls());
        out.patch = std::move(patch);
    } else if (second.patch) {
        if (first.refinement.is_empty()) return second;
        out.patch = second.patch;
    } else {
        if (second.refinement.is_empty()) return first;
        if (first.patch) {
            out.patch = first.patch;
        } else if (first.refinement.is_empty()) {
            return second;
        }
    }
    out.refinement = first.refinement;
    out.refinement.extend_as(style::Variant{}, second.refinement);
    return out;
}

std::optional<std::pair<color::Hsla, color::Hsla>> Style::background_color() const {
    std::optional<std::pair<color::Hsla, color::Hsla>> found;
    bool decided = false;
    auto entries = refinement.entries.items();
    for (auto it = entries.rbegin(); it != entries.rend() && !decided; ++it) {
        if (!unconditional(it->first)) continue;
        if (auto c = std::get_if<style::decl::Color>(&it->second)) {
            if (c->key != StyleKey::BackgroundColor) continue;
            found = std::make_pair(c->color.light, c->color.dark);
            decided = true;
        } else if (auto v = std::get_if<style::decl::Value>(&it->second)) {
            auto colour = colour_value(v->key, v->value);
            if (!colour) continue;
            // A background value without a colour leaves the answer to the patch.
            if (*colour) found = both(**colour);
            decided = true;
        }
    }
    if (!found && patch) {
        const auto& list = patch->decls();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->tag != StyleDecl::Tag::Value) continue;
            auto colour = colour_value(it->key, it->value);
            if (!colour) continue;
            if (*colour) found = both(**colour);
            break;
        }
    }
    if (found && all_zero(found->first) && all_zero(found->second)) return std::nullopt;
    return found;
}

bool Style::operator==(const Style& o) const {
    if ((patch == nullptr) != (o.patch == nullptr)) return false;
    if (patch && patch != o.patch && !(patch->decls() == o.patch->decls())) return false;
    return refinement == o.refinement;
}

void apply_style(ElNode& element, const Style& style, style::Variant condition, const PatchSetter& setter) {
    setter(element.attrs.mut(), style.patch);
    if (!style.refinement.is_empty()) element.style.extend_as(condition, style.refinement);
}

namespace {

// Whether a style read through `getter` keeps a bound refinement: when the first (untracked) read
// carries refinement entries or `always_bound` is set.
bool binds_refinement(const StyleGetter& getter, bool always_bound) {
    if (always_bound) return true;
    return reactive::untracked([&] { return !(*getter)().refinement.is_empty(); });
}

// The bound entry merging the refinement of each read under `condition`.
void bind_refinement(ElNode& element, const StyleGetter& getter, style::Variant condition) {
    element.style.bind(std::make_shared<const std::function<void(style::StyleRefinement&)>>(
        [getter, condition](style::StyleRefinement& r) {
            r.extend_as(condition, (*getter)().refinement.resolved());
        }));
}

}  // namespace

void apply_bound_style(ElNode& element, StyleGetter getter, style::Variant condition, PatchSetter setter,
                       bool always_bound) {
    const bool bound = binds_refinement(getter, always_bound);
    element.binders.push_back(std::make_shared<const std::function<void(Attrs&)>>(
        [getter, setter = std::move(setter)](Attrs& a) { setter(a, (*getter)().patch); }));
    if (bound) bind_refinement(element, getter, condition);
}

void InlineStyleBinder::operator()(Attrs& a) const { a.inline_style = (*getter)().patch; }

void apply_bound_inline_style(ElNode& element, StyleGetter getter, bool always_bound) {
    const bool bound = binds_refinement(getter, always_bound);
    element.binders.push_back(std::make_shared<const std::function<void(Attrs&)>>(InlineStyleBinder{getter}));
    if (bound) bind_refinement(element, getter, style::Variant{});
}

PatchSetter inline_style_setter() {
    return [](Attrs& a, PatchRef patch) { a.inline_style = std::move(patch); };
}

}  // namespace kiv_core::element::builder
