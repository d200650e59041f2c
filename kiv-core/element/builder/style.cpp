#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/inline_binder.h"

#include "kiv-core/color/color.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

std::shared_ptr<InlineStyleTable> InlineStyleTable::computed(std::function<std::vector<PatchRef>()> compute,
                                                             PatchRef outside) {
    std::shared_ptr<InlineStyleTable> table(new InlineStyleTable());
    table->m_outside = std::move(outside);
    table->m_runs = reactive::Signal<uint64_t>::new_(0);
    // The effect holds the table weakly: the table lives while its maker or a bound element holds
    // it, and holds nothing of the effect's.
    reactive::render_effect([weak = std::weak_ptr<InlineStyleTable>(table), compute = std::move(compute)] {
        std::vector<PatchRef> fresh = compute();
        if (const auto t = weak.lock()) t->run(std::move(fresh));
    });
    return table;
}

void InlineStyleTable::run(std::vector<PatchRef> fresh) {
    std::vector<PatchRef> old = std::exchange(m_entries, std::move(fresh));
    if (!std::exchange(m_ran, true)) return;
    const auto entry = [this](const std::vector<PatchRef>& entries, size_t index) -> const PatchRef& {
        return index < entries.size() ? entries[index] : m_outside;
    };
    bool changed = old.size() != m_entries.size();
    for (size_t i = 0, n = std::min(old.size(), m_entries.size()); i < n && !changed; ++i)
        changed = old[i] != m_entries[i];
    if (!changed) return;
    if (m_send)
        for (const Place& p : m_followers) {
            if (!p.live) continue;
            const PatchRef& now = entry(m_entries, p.follower.index);
            if (now != entry(old, p.follower.index)) m_send(p.follower, now);
        }
    // Read without tracking: the run would otherwise wait on its own count.
    const uint64_t runs = reactive::untracked([this] { return m_runs.try_get().value_or(0); });
    (void)m_runs.try_set(runs + 1);
}

const PatchRef& InlineStyleTable::tracked_at(size_t index) const {
    (void)m_runs.try_get();
    return at(index);
}

void InlineStyleTable::follow(const Follower& follower, const Send& send) {
    if (!m_send) m_send = send;
    uint32_t id = 0;
    if (m_free_ids.empty()) {
        id = uint32_t(m_at.size());
        m_at.push_back(0);
    } else {
        id = m_free_ids.back();
        m_free_ids.pop_back();
    }
    m_at[id] = uint32_t(m_followers.size());
    m_followers.push_back(Place{follower, id, true});
    reactive::cleanup_boxed([weak = weak_from_this(), id] {
        if (const auto t = weak.lock()) t->unfollow(id);
    });
}

void InlineStyleTable::unfollow(uint32_t id) {
    if (id >= m_at.size() || m_at[id] >= m_followers.size()) return;
    Place& place = m_followers[m_at[id]];
    if (!place.live || place.id != id) return;
    place.live = false;
    ++m_gone;
    m_free_ids.push_back(id);
    // The gaps close once they are as many as the followers left, keeping the order.
    if (m_gone < 64 || m_gone * 2 < m_followers.size()) return;
    size_t to = 0;
    for (size_t from = 0; from < m_followers.size(); ++from) {
        if (!m_followers[from].live) continue;
        if (to != from) m_followers[to] = m_followers[from];
        m_at[m_followers[to].id] = uint32_t(to);
        ++to;
    }
    m_followers.resize(to);
    m_gone = 0;
}

void InlineStyleEntryBinder::operator()(Attrs& a) const { a.inline_style = table->tracked_at(index); }

void bind_inline_style_entry(ElNode& element, std::shared_ptr<InlineStyleTable> table, size_t index) {
    element.binders.push_back(
        std::make_shared<const std::function<void(Attrs&)>>(InlineStyleEntryBinder{std::move(table), index}));
}

PatchSetter inline_style_setter() {
    return [](Attrs& a, PatchRef patch) { a.inline_style = std::move(patch); };
}

}  // namespace kiv_core::element::builder
