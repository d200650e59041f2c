#pragma once
// The script module "AlertDialog": a script asks the user a question in the platform's own alert or
// action sheet (a title, a description and action buttons) and gets back the id of the action the
// user chose, or null when the dialog went without one. `show` decodes its options inside the call;
// the request then goes to the engine, which hands it to the platform and fills the answer.

#include "kiv-core/element/module.h"
#include "kiv-core/element/value.h"
#include "kiv-core/ops/command.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::alert_dialog {

// How the platform styles and treats a button; numbered like the platform's button styles.
enum class AlertDialogRole : uint8_t { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertDialogPresentation : uint8_t { Alert = 0, ActionSheet = 1 };

struct AlertDialogAction {
    std::string label;
    std::string id;
    AlertDialogRole role = AlertDialogRole::Default;
    bool operator==(const AlertDialogAction&) const = default;
};

struct AlertDialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::vector<AlertDialogAction> actions;
    AlertDialogPresentation presentation = AlertDialogPresentation::Alert;
    std::optional<bool> close_on_escape;
    std::optional<bool> close_on_backdrop_press;
    bool operator==(const AlertDialogOptions&) const = default;
};

// What the script's promise resolves with: the chosen action's id, or none.
struct AlertDialogResult {
    std::optional<std::string> action;
    bool operator==(const AlertDialogResult&) const = default;
};

// Reads the options object, stopping at the first field that does not decode.
kiv_core::element::Decoded<AlertDialogOptions> decode_options(kiv_core::element::js::JsIn value);
// The engine's request for the options. The two dismissal options merge into one flag: an alert may
// be dismissed only when either says so, an action sheet unless both say no.
kiv_core::ops::Dialog dialog_request(const AlertDialogOptions& options);
// The result of the platform's answer, the chosen button's position (anything else is no choice).
AlertDialogResult result_of(const AlertDialogOptions& options, int32_t answer);

struct AlertDialog {
    static constexpr std::string_view NAME = "AlertDialog";
    static constexpr std::string_view TYPE_PATH = "kiv_base::alert_dialog::AlertDialog";
    static constexpr std::string_view DOC = "Asks the user to choose one of a few actions in the platform's own alert.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const kiv_core::element::module::Function FUNCTIONS[1];
    static constexpr std::span<const kiv_core::element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_base::alert_dialog

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::alert_dialog::AlertDialogRole> {
    static Decoded<kiv_base::alert_dialog::AlertDialogRole> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::alert_dialog::AlertDialogPresentation> {
    static Decoded<kiv_base::alert_dialog::AlertDialogPresentation> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::alert_dialog::AlertDialogAction> {
    static Decoded<kiv_base::alert_dialog::AlertDialogAction> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::alert_dialog::AlertDialogResult> {
    static Result<JsOwned> to_js(const kiv_base::alert_dialog::AlertDialogResult& v, const JsHost& host);
};

}  // namespace kiv_core::element::value
