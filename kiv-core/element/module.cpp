#include "kiv-core/element/module.h"

#include <fmt/core.h>

#include "kiv-core/element/module_actions.h"
#include "kiv-core/fatal.h"

namespace kiv_core::element::module {

namespace {
std::vector<ResolvedArg> resolve_args(std::span<const ArgDecl> args, TsTypes& types) {
    std::vector<ResolvedArg> out;
    out.reserve(args.size());
    for (const ArgDecl& a : args) out.push_back({a.name, a.type ? a.type(types) : std::string(), a.optional});
    return out;
}

uint8_t call_kind_of(const Call& call) {
    switch (call.index()) {
    case 0: return 0;
    case 1: return 1;
    default: return 2;
    }
}

class Catching final : public task::Future<CallResult> {
public:
    explicit Catching(task::BoxFuture<CallResult> inner) : m_inner(std::move(inner)) {}
    std::optional<CallResult> poll(task::Context& cx) override {
        if (!m_inner) return std::nullopt;
        std::optional<std::string> failure;
        try {
            return m_inner->poll(cx);
        } catch (const Fatal& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "a panic";
        }
        m_inner.reset();
        return CallResult(tl::make_unexpected(Thrown(*failure)));
    }

private:
    task::BoxFuture<CallResult> m_inner;
};
}  // namespace

void ModuleCx::set_locale(std::optional<platform::Locale> locale) {
    queue(task::Action::of(action::SetLocale{std::move(locale)}));
}

void ModuleCx::set_translations(std::shared_ptr<const i18n::Translations> translations) {
    queue(task::Action::of(action::SetTranslations{std::move(translations)}));
}

void ModuleCx::set_builtin_scrollbars(ScrollbarRenderer render, std::optional<call::AnyValue> state) {
    queue(task::Action::of(action::SetBuiltinScrollbars{render, std::move(state)}));
}

FunctionSpec resolve(const Function& f, TsTypes& types) {
    FunctionSpec spec;
    spec.args = resolve_args(f.args, types);
    if (f.result) spec.result = f.result(types);
    for (const Overload& o : f.overloads) {
        auto args = resolve_args(o.args, types);
        std::optional<std::string> result;
        if (o.result) result = o.result(types);
        spec.overloads.emplace_back(std::move(args), std::move(result));
    }
    spec.call = f.call;
    spec.name = f.name;
    spec.doc = f.doc;
    spec.getter = f.getter;
    spec.call_kind = call_kind_of(f.call);
    spec.classes = f.classes;
    return spec;
}

std::string function_label(const ModuleSpec& module, std::string_view function) {
    if (module.flat) return std::string(function);
    return fmt::format("{}.{}", module.name, function);
}

task::BoxFuture<CallResult> catching(task::BoxFuture<CallResult> future) {
    return std::make_unique<Catching>(std::move(future));
}

}  // namespace kiv_core::element::module
