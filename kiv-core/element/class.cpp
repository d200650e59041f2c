#include "kiv-core/element/class.h"

#include <fmt/core.h>

namespace kiv_core::element::class_ {

const Member* ClassDef::constructor() const {
    for (const Member& m : members)
        if (m.member_kind == MemberKind::Constructor) return &m;
    return nullptr;
}

std::string not_an_instance(JsIn value, std::string_view class_name) {
    return fmt::format("expected a {}, got {}", class_name, value.host.describe(value.raw));
}

Thrown disposed_error(std::string_view class_name) { return Thrown::type_error(fmt::format("{} is disposed", class_name)); }

std::string reentrant(std::string_view class_name) { return fmt::format("{} used re-entrantly", class_name); }

Thrown illegal_invocation(std::string_view label, std::string_view class_name) {
    return Thrown::type_error(fmt::format("{}: Illegal invocation: not a {}", label, class_name));
}

js::Result<JsOwned> Ret<system::Stop>::into_js(system::Stop stop, const JsHost& host) {
    // The cleanup holds a share of the stop; the withdraw handle lets the function cancel it.
    system::Stop for_cleanup = stop;
    auto withdraw = std::make_shared<std::optional<js::OnceClosure>>(host.on_cleanup([for_cleanup] { for_cleanup.stop(); }));
    auto function = host.new_function([stop, withdraw] {
        if (auto w = std::exchange(*withdraw, std::nullopt); w && *w) (*w)();
        stop.stop();
    });
    if (!function) return tl::make_unexpected(std::move(function.error()));
    return host.own(*function);
}

}  // namespace kiv_core::element::class_
