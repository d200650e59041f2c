#include "kiv-base/alert_dialog/alert_dialog.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/thrown.h"

namespace kiv_base::alert_dialog {

namespace element = kiv_core::element;
namespace module = kiv_core::element::module;
namespace task = kiv_core::element::task;
namespace value = kiv_core::element::value;
using element::Decoded;
using element::PropError;
using element::Thrown;
using element::js::JsIn;
using element::js::JsKind;

namespace {

constexpr std::string_view LABEL = "AlertDialog.show";

// A required field: absent or null is "`name` is missing".
template <class T>
Decoded<T> required(JsIn object, std::string_view name) {
    auto field = value::object_field<T>(object, name, false);
    if (!field) return tl::make_unexpected(std::move(field.error()));
    if (!*field) return tl::make_unexpected(value::missing_field(name));
    return std::move(**field);
}

// Asks the platform and waits for its answer, which always comes: a dialog that goes without a
// button is answered too.
task::Async<module::CallResult> ask(AlertDialogOptions options) {
    if (options.actions.empty())
        co_return module::CallResult(tl::make_unexpected(Thrown(std::string_view("AlertDialog.show: `actions` is empty"))));
    const int32_t answer = co_await element::ambient::dialog(dialog_request(options));
    co_return module::CallResult(element::call::to_js_box(result_of(options, answer)));
}

tl::expected<module::Starter, Thrown> show(const element::js::JsHost& host) {
    auto options = decode_options(JsIn{host, host.arg(0)});
    if (!options) return tl::make_unexpected(element::class_::bad_arg(std::move(options.error()), LABEL, "options"));
    return module::Starter([options = std::move(*options)]() mutable -> task::BoxFuture<module::CallResult> {
        return ask(std::move(options)).boxed();
    });
}

constexpr module::ArgDecl SHOW_ARGS[] = {{"options"}};

}  // namespace

Decoded<AlertDialogOptions> decode_options(JsIn value) {
    if (value.kind() != JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    AlertDialogOptions options;
    auto title = value::object_field<std::string>(value, "title", false);
    if (!title) return tl::make_unexpected(std::move(title.error()));
    options.title = std::move(*title);
    auto description = value::object_field<std::string>(value, "description", false);
    if (!description) return tl::make_unexpected(std::move(description.error()));
    options.description = std::move(*description);
    auto actions = required<std::vector<AlertDialogAction>>(value, "actions");
    if (!actions) return tl::make_unexpected(std::move(actions.error()));
    options.actions = std::move(*actions);
    auto presentation = value::object_field<AlertDialogPresentation>(value, "presentation", false);
    if (!presentation) return tl::make_unexpected(std::move(presentation.error()));
    options.presentation = presentation->value_or(AlertDialogPresentation::Alert);
    auto escape = value::object_field<bool>(value, "closeOnEscape", false);
    if (!escape) return tl::make_unexpected(std::move(escape.error()));
    options.close_on_escape = *escape;
    auto backdrop = value::object_field<bool>(value, "closeOnBackdropPress", false);
    if (!backdrop) return tl::make_unexpected(std::move(backdrop.error()));
    options.close_on_backdrop_press = *backdrop;
    return options;
}

kiv_core::ops::Dialog dialog_request(const AlertDialogOptions& options) {
    kiv_core::ops::Dialog dialog;
    dialog.title = options.title;
    dialog.message = options.description;
    dialog.buttons.reserve(options.actions.size());
    for (const AlertDialogAction& action : options.actions)
        dialog.buttons.push_back({action.label, static_cast<kiv_core::ops::DialogButtonStyle>(action.role)});
    dialog.sheet = options.presentation == AlertDialogPresentation::ActionSheet;
    dialog.cancelable = options.close_on_escape.value_or(dialog.sheet) || options.close_on_backdrop_press.value_or(dialog.sheet);
    return dialog;
}

AlertDialogResult result_of(const AlertDialogOptions& options, int32_t answer) {
    if (answer < 0 || size_t(answer) >= options.actions.size()) return {};
    return {options.actions[size_t(answer)].id};
}

const module::Function AlertDialog::FUNCTIONS[1] = {
    {module::Task{show}, "show",
     "Shows an alert or action sheet with the given actions; resolves with the chosen action's id, or null.",
     SHOW_ARGS, nullptr, {}, nullptr, false},
};

}  // namespace kiv_base::alert_dialog

namespace kiv_core::element::value {

using kiv_base::alert_dialog::AlertDialogAction;
using kiv_base::alert_dialog::AlertDialogPresentation;
using kiv_base::alert_dialog::AlertDialogResult;
using kiv_base::alert_dialog::AlertDialogRole;

Decoded<AlertDialogRole> JsValue<AlertDialogRole>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "default") return AlertDialogRole::Default;
        if (*s == "cancel") return AlertDialogRole::Cancel;
        if (*s == "destructive") return AlertDialogRole::Destructive;
    }
    return tl::make_unexpected(v.expected(R"(one of "default" | "cancel" | "destructive")"));
}

Decoded<AlertDialogPresentation> JsValue<AlertDialogPresentation>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "alert") return AlertDialogPresentation::Alert;
        if (*s == "actionSheet") return AlertDialogPresentation::ActionSheet;
    }
    return tl::make_unexpected(v.expected(R"(one of "alert" | "actionSheet")"));
}

// Read in the order label, role, id: an action missing both label and id names its label.
Decoded<AlertDialogAction> JsValue<AlertDialogAction>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    AlertDialogAction action;
    auto label = object_field<std::string>(v, "label", false);
    if (!label) return tl::make_unexpected(std::move(label.error()));
    if (!*label) return tl::make_unexpected(missing_field("label"));
    action.label = std::move(**label);
    auto role = object_field<AlertDialogRole>(v, "role", false);
    if (!role) return tl::make_unexpected(std::move(role.error()));
    action.role = role->value_or(AlertDialogRole::Default);
    auto id = object_field<std::string>(v, "id", false);
    if (!id) return tl::make_unexpected(std::move(id.error()));
    if (!*id) return tl::make_unexpected(missing_field("id"));
    action.id = std::move(**id);
    return action;
}

Result<JsOwned> JsValue<AlertDialogResult>::to_js(const AlertDialogResult& v, const JsHost& host) {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    JsOwned owned = host.own(*object);
    auto action = JsValue<std::optional<std::string>>::to_js(v.action, host);
    if (!action) return tl::make_unexpected(std::move(action.error()));
    auto set = host.set_field(owned.raw(), "action", action->raw());
    if (!set) return tl::make_unexpected(std::move(set.error()));
    return owned;
}

}  // namespace kiv_core::element::value
