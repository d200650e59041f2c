#include "kiv-base/toast/js.h"

#include "kiv-core/element/module.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/time/time.h"

#include <array>
#include <typeindex>

namespace kiv_base::toast::js {

namespace {

using kiv_core::element::value::put_field;

namespace class_ = kiv_core::element::class_;
namespace module = kiv_core::element::module;
using kiv_core::element::JsHost;
using kiv_core::element::JsIn;
using kiv_core::element::js::JsKind;
using kiv_core::element::value::object_field;
using kiv_core::element::value::Usize;

// The queue's view of a toast as a script entry.
std::vector<ToastEntry> toast_entries_of(const std::vector<ToastManager::Queue::Entry>& shown) {
    std::vector<ToastEntry> out;
    out.reserve(shown.size());
    for (const auto& [id, value, status] : shown) out.push_back(entry(id, value, status));
    return out;
}

void toast_manager_class(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&ToastManager::DEF); }

constexpr module::ArgDecl TOAST_MOTION_ARGS[] = {{"motion", module::no_type, true}};
constexpr module::ArgDecl TOAST_PUSH_ARGS[] = {
    {"id", module::no_type, false}, {"value", module::no_type, false}, {"options", module::no_type, true}};
constexpr module::ArgDecl TOAST_ID_ARGS[] = {{"id", module::no_type, false}};
constexpr module::ArgDecl TOAST_PAUSED_ARGS[] = {{"paused", module::no_type, true}};
constexpr module::ArgDecl TOAST_LIMIT_ARGS[] = {{"limit", module::no_type, false}};

using Manager = ToastManager;

const class_::Member TOAST_MANAGER_MEMBERS[] = {
    {module::Sync{[](const JsHost& h) {
         return class_::call_constructor<Manager, std::optional<toast::ToastMotion>>(
             h, "new ToastManager", {"motion"}, [](std::optional<toast::ToastMotion> motion) {
                 return tl::expected<Manager, kiv_core::element::system::JsError>(Manager(motion.value_or(toast::ToastMotion{})));
             });
     }},
     "constructor", "", TOAST_MOTION_ARGS, &toast_manager_class, {}, nullptr, class_::MemberKind::Constructor},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Manager, std::string, Json, std::optional<ToastOptions>>(
             h, "ToastManager.push", {"id", "value", "options"},
             [](Manager& m, std::string id, Json value, std::optional<ToastOptions> options) {
                 const auto now = kiv_core::time::now();
                 std::optional<Duration> timeout = options ? options->timeout : std::nullopt;
                 return m.queue().push(std::move(id), std::move(value), timeout, now);
             });
     }},
     "push", "", TOAST_PUSH_ARGS, nullptr, {}, nullptr, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Manager, std::string>(h, "ToastManager.dismiss", {"id"},
                                                          [](Manager& m, std::string id) {
                                                              const auto now = kiv_core::time::now();
                                                              return m.queue().dismiss(id, now);
                                                          });
     }},
     "dismiss", "", TOAST_ID_ARGS, nullptr, {}, nullptr, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Manager>(h, "ToastManager.dismissAll", {}, [](Manager& m) {
             const auto now = kiv_core::time::now();
             return m.queue().dismiss_all(now);
         });
     }},
     "dismissAll", "", {}, nullptr, {}, nullptr, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Manager, std::optional<bool>>(
             h, "ToastManager.advance", {"paused"}, [](Manager& m, std::optional<bool> paused) {
                 const auto now = kiv_core::time::now();
                 auto outcome = m.queue().advance(now, paused.value_or(false));
                 ToastAdvance out;
                 out.presented = std::move(outcome.presented);
                 out.ending = std::move(outcome.ending);
                 out.removed.reserve(outcome.removed.size());
                 for (auto& [id, value] : outcome.removed)
                     out.removed.push_back(ToastEntry{std::move(id), std::move(value), ToastTransitionStatus::Ending});
                 out.changed = outcome.changed;
                 return out;
             });
     }},
     "advance", "", TOAST_PAUSED_ARGS, nullptr, {}, nullptr, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Manager>(h, "ToastManager.entries", {},
                                             [](const Manager& m) { return toast_entries_of(m.queue().iter()); });
     }},
     "entries", "", {}, nullptr, {}, nullptr, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Manager, Usize>(h, "ToastManager.visible", {"limit"}, [](const Manager& m, Usize limit) {
             return toast_entries_of(m.queue().visible(limit.value));
         });
     }},
     "visible", "", TOAST_LIMIT_ARGS, nullptr, {}, nullptr, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Manager, std::string>(h, "ToastManager.get", {"id"},
                                                          [](const Manager& m, std::string id) {
                                                              const Json* value = m.queue().get(id);
                                                              return value ? std::optional<Json>(*value) : std::nullopt;
                                                          });
     }},
     "get", "", TOAST_ID_ARGS, nullptr, {}, nullptr, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Manager>(h, "ToastManager.len", {},
                                             [](const Manager& m) { return uint64_t(m.queue().size()); });
     }},
     "len", "", {}, nullptr, {}, nullptr, class_::MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return class_::call_member<Manager>(h, "ToastManager.isEmpty", {},
                                             [](const Manager& m) { return m.queue().empty(); });
     }},
     "isEmpty", "", {}, nullptr, {}, nullptr, class_::MemberKind::Method},
};

}  // namespace

ToastEntry entry(const std::string& id, const Json& value, ToastTransitionStatus status) {
    return ToastEntry{id, value, status};
}

kiv_core::element::Decoded<ToastMotion> ToastMotion::from_js(JsIn value) {
    if (value.kind() != JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    ToastMotion out;
    auto duration = object_field<double>(value, "duration", false);
    if (!duration) return tl::make_unexpected(std::move(duration.error()));
    out.duration = *duration;
    auto exit = object_field<double>(value, "exitDuration", false);
    if (!exit) return tl::make_unexpected(std::move(exit.error()));
    out.exit_duration = *exit;
    auto peek = object_field<kiv_core::geometry::Points>(value, "collapsedPeek", false);
    if (!peek) return tl::make_unexpected(std::move(peek.error()));
    out.collapsed_peek = *peek;
    auto gap = object_field<kiv_core::geometry::Points>(value, "expandedGap", false);
    if (!gap) return tl::make_unexpected(std::move(gap.error()));
    out.expanded_gap = *gap;
    auto step = object_field<double>(value, "collapsedScaleStep", false);
    if (!step) return tl::make_unexpected(std::move(step.error()));
    out.collapsed_scale_step = *step;
    auto visible = object_field<Usize>(value, "collapsedVisible", false);
    if (!visible) return tl::make_unexpected(std::move(visible.error()));
    out.collapsed_visible = *visible;
    return out;
}

kiv_core::element::Decoded<ToastOptions> ToastOptions::from_js(JsIn value) {
    if (value.kind() != JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    auto timeout = object_field<double>(value, "timeout", false);
    if (!timeout) return tl::make_unexpected(std::move(timeout.error()));
    ToastOptions out;
    if (*timeout) {
        auto d = ms(**timeout);
        if (!d) return tl::make_unexpected(std::move(d.error()).at_field("timeout"));
        out.timeout = *d;
    }
    return out;
}

const class_::ClassDef ToastManager::DEF{"ToastManager", "A queue of toasts moving through their phases.",
                                         [] { return std::type_index(typeid(ToastManager)); },
                                         [] { return std::string_view("kiv_base::toast::js::ToastManager"); },
                                         TOAST_MANAGER_MEMBERS};

}  // namespace kiv_base::toast::js

namespace kiv_core::element::value {

namespace {

}  // namespace

Result<JsOwned> JsValue<kiv_base::toast::js::ToastEntry>::to_js(const kiv_base::toast::js::ToastEntry& v,
                                                               const JsHost& host) {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    JsOwned made = host.own(*object);
    if (auto r = put_field(host, made.raw(), "id", JsValue<std::string>::to_js(v.id, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, made.raw(), "value", JsValue<Json>::to_js(v.value, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, made.raw(), "status", JsValue<kiv_base::toast::ToastTransitionStatus>::to_js(v.status, host));
        !r)
        return tl::make_unexpected(std::move(r.error()));
    return made;
}

Result<JsOwned> JsValue<kiv_base::toast::js::ToastAdvance>::to_js(const kiv_base::toast::js::ToastAdvance& v,
                                                                 const JsHost& host) {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    JsOwned made = host.own(*object);
    if (auto r = put_field(host, made.raw(), "changed", JsValue<bool>::to_js(v.changed, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, made.raw(), "presented", JsValue<std::vector<std::string>>::to_js(v.presented, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, made.raw(), "ending", JsValue<std::vector<std::string>>::to_js(v.ending, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, made.raw(), "removed",
                          JsValue<std::vector<kiv_base::toast::js::ToastEntry>>::to_js(v.removed, host));
        !r)
        return tl::make_unexpected(std::move(r.error()));
    return made;
}

}  // namespace kiv_core::element::value
