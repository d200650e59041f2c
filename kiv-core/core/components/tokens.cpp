// Design tokens and the class lists that belong to a component as a whole: the effective token set
// (the host's laid over the application's), what a token change restyles, the user class of a
// component, the attributes an outer element gives it, and the cached merge of two class lists.

#include "kiv-core/core/components/engine.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/engine.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/i18n/translations.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/command.h"

namespace kiv_core::core::components {

namespace {

bool same_tokens(const element::tokens::Tokens& a, const element::tokens::Tokens& b) {
    return a.colors() == b.colors() && a.numbers() == b.numbers() && a.fonts() == b.fonts();
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

}  // namespace

}  // namespace kiv_core::core::components

namespace kiv_core::core {

using components::Instance;
using ClassRef = std::shared_ptr<const ::kiv_core::classes::ClassList>;
using element::tokens::Tokens;

void Core::set_tokens(Tokens tokens) {
    comps().app_tokens = std::make_shared<const Tokens>(std::move(tokens));
    tokens_changed();
}

void Core::set_host_tokens(std::optional<Tokens> tokens) {
    comps().host_tokens = tokens ? std::make_shared<const Tokens>(std::move(*tokens)) : nullptr;
    tokens_changed();
}

void Core::tokens_changed() {
    components::Components& c = comps();
    if (!c.app_tokens) c.app_tokens = std::make_shared<const Tokens>();
    std::shared_ptr<const Tokens> candidate =
        c.host_tokens ? std::make_shared<const Tokens>(c.host_tokens->over(*c.app_tokens)) : c.app_tokens;
    if (c.tokens && components::same_tokens(*candidate, *c.tokens)) {
        c.tokens = std::move(candidate);
        return;
    }
    c.tokens = candidate;
    {
        auto entered = c.runtime.enter();
        c.runtime.set_tokens(candidate);
    }
    commands.emplace_back(ops::ROOT_NODE, ops::Command(ops::command::Tokens{candidate}));

    std::optional<std::string> family;
    if (const element::SharedString* font = candidate->font("font-sans")) family = std::string(font->view());
    if (family != c.default_font_family) {
        c.default_font_family = std::move(family);
        ch_changed(root);
        relayout_text();
    }

    auto change = class_core.engine->set_tokens(*candidate);
    if (!change.changed) return;
    const uint16_t mask = change.affected;
    for (Key k : nodes_with_class_text(mask))
        if (contains(k)) set_classes(k, std::nullopt, std::nullopt);
    for (auto& [k, part, text] : part_class_strings())
        if (contains(k)) set_part_class(k, part, text);
    std::vector<uint32_t> users;
    for (auto& [id, inst] : c.instances) {
        if (!inst || (inst->user_class.empty() && inst->user_class_names.empty())) continue;
        if (mask == 0xFFFF || (inst->user && (inst->user->deps & mask))) users.push_back(id);
    }
    std::sort(users.begin(), users.end());
    for (uint32_t id : users) update_user_class(id);
    std::vector<uint32_t> nodes;
    for (auto& [id, record] : c.app_classes) nodes.push_back(id);
    std::sort(nodes.begin(), nodes.end());
    for (uint32_t id : nodes) {
        auto it = c.app_classes.find(id);
        if (it == c.app_classes.end()) continue;
        // The class string resolves against the new tokens; the element's own classes stay.
        ClassRef from_text = merge_user(app_class_list(it->second.text), it->second.user);
        components::show_classes(*this, id, it->second.lowered, from_text);
    }
}

void Core::set_ui_theme(std::optional<std::string_view> theme) {
    components::Components& c = comps();
    std::optional<element::component::TokensResult> read;
    if (c.registry) read = c.registry->tokens(theme);
    if (!read) {
        log::warn(components::TARGET, "theme: no UI set reads themes");
        return;
    }
    if (!*read) {
        log::warn(components::TARGET, "theme: {}", read->error());
        return;
    }
    auto& [tokens, skipped] = **read;
    for (const std::string& message : skipped) log::warn(components::TARGET, "theme: {}, ignored", message);
    set_tokens(std::move(tokens));
}

void Core::set_translations(std::shared_ptr<const i18n::Translations> translations) {
    components::Components& c = comps();
    auto entered = c.runtime.enter();
    element::ambient::global<std::shared_ptr<const i18n::Translations>>().set(std::move(translations));
}

ClassRef Core::app_class_list(std::string_view text) {
    auto found = class_core.engine->get(text);
    if (found.fresh && found.list && !found.list->unknown.empty())
        log::warn(components::TARGET, "unknown classes: {}", components::joined_names(found.list->unknown));
    return found.list;
}

ClassRef Core::app_class_list(const element::SharedString& text) {
    components::Components& c = comps();
    const uint64_t generation = class_core.engine->generation();
    // Only long texts are worth it: a short one is hashed as fast as it is compared here.
    constexpr size_t LONG = 256;
    if (text.size() < LONG) return app_class_list(text.view());
    for (const auto& seen : c.app_classes_seen)
        if (seen.list && seen.text.data() == text.data() && seen.text.size() == text.size() &&
            seen.generation == generation)
            return seen.list;
    ClassRef list = app_class_list(text.view());
    if (!list) return list;
    auto& slot = c.app_classes_seen[c.app_classes_seen_next];
    c.app_classes_seen_next = (c.app_classes_seen_next + 1) % c.app_classes_seen.size();
    slot = components::Components::AppClassSeen{text, generation, list};
    return list;
}

ClassRef Core::merge_user(ClassRef a, ClassRef b) {
    if (!a) return b;
    if (!b) return a;
    components::Components& c = comps();
    components::Components::MergeKey k{a.get(), b.get()};
    if (auto hit = c.merge_cache.find(k); hit != c.merge_cache.end()) return hit->second.merged;
    if (c.merge_cache.size() >= components::Components::MERGE_CACHE_LIMIT) c.merge_cache.clear();
    auto merged = std::make_shared<const ::kiv_core::classes::ClassList>(a->merged(*b));
    c.merge_cache.emplace(k, components::Components::Merged{std::move(a), std::move(b), merged});
    return merged;
}

ClassRef Core::layered_classes(ClassRef own, ClassRef shared) {
    if (!own) return shared;
    if (!shared) return own;
    components::Components& c = comps();
    components::Components::MergeKey k{own.get(), shared.get()};
    if (auto hit = c.layered_cache.find(k); hit != c.layered_cache.end()) return hit->second.merged;
    if (c.layered_cache.size() >= components::Components::MERGE_CACHE_LIMIT) c.layered_cache.clear();
    auto layered = std::make_shared<const ::kiv_core::classes::ClassList>(::kiv_core::classes::ClassList::layered(*own, shared));
    c.layered_cache.emplace(k, components::Components::Merged{std::move(own), std::move(shared), layered});
    return layered;
}

void Core::update_user_class(uint32_t id) {
    Instance* inst = comps().instance(id);
    if (!inst) return;
    std::string text = inst->user_class;
    for (const std::string& name : inst->user_class_names) {
        text += ' ';
        text += name;
    }
    ClassRef list;
    if (text.find_first_not_of(" \t\n\r\f\v") != std::string::npos) list = class_core.engine->get(text).list;
    set_user(id, std::move(list));
}

void Core::set_user(uint32_t id, ClassRef list) {
    components::Components& c = comps();
    Instance* inst = c.instance(id);
    if (!inst || inst->user == list) return;
    inst->user = std::move(list);
    c.mark(id);
}

void Core::set_given(uint32_t id, element::builder::Attrs attrs) {
    components::Components& c = comps();
    attrs.target = nullptr;
    static const element::builder::Attrs empty;
    std::optional<element::builder::Attrs> given;
    if (!(attrs == empty)) given = std::move(attrs);
    Instance* inst = c.instance(id);
    if (!inst) return;
    if (inst->attrs && given && *inst->attrs == *given) return;
    if (!inst->attrs && !given) return;
    inst->attrs = std::move(given);
    inst->attrs_changed = true;
    c.mark(id);
}

}  // namespace kiv_core::core
