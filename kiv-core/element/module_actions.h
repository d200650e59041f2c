#pragma once
// The core actions a native operation queues through its `ModuleCx`: the locale, the translation
// table and the built-in scrollbar renderer. The core applies them in queue order once the
// operation has returned, and drops them unapplied when it failed fatally.

#include <memory>
#include <optional>

#include "kiv-core/element/call.h"
#include "kiv-core/element/module.h"
#include "kiv-core/platform/environment.h"

namespace kiv_core::element::module::action {

// Replaces the core's locale setting; an absent locale is carried as absent.
struct SetLocale {
    std::optional<platform::Locale> locale;
};

// Replaces the translation table every translated text reads.
struct SetTranslations {
    std::shared_ptr<const i18n::Translations> translations;
};

// Installs the renderer of built-in scrollbars together with its state (a theme, say), if any.
struct SetBuiltinScrollbars {
    ScrollbarRenderer render = nullptr;
    std::optional<call::AnyValue> state;
};

}  // namespace kiv_core::element::module::action
