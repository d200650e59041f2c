// The one-time setup call of a compiled application ("kiv:rt" `setup`): the application's
// information, its class and interface themes, the status bar and the appearance it starts with.

#include "kiv-js/env/setup.h"

#include "kiv-core/ops/command.h"
#include "kiv-core/ops/decode.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/prop.h"
#include "kiv-js/classes/call_host.h"
#include "kiv-js/classes/classes.h"
#include "kiv-js/dom/dom.h"
#include "kiv-js/env/env.h"

namespace kiv_js::dom {

namespace {

namespace ops = kiv_core::ops;

Result<std::optional<std::string>> setup_text(JSContext* ctx, JSValueConst value) {
    if (!JS_IsString(value)) return std::nullopt;
    auto text = web::js::to_string(ctx, value);
    if (!text) return web::js::thrown();
    return std::move(*text);
}

Result<void> setup_root_prop(JSContext* ctx, ops::Prop prop) {
    Dom* dom = of(ctx);
    if (!dom) return {};
    return dom->push(ctx, ops::op::SetProp{ROOT_ID, std::make_shared<const ops::Prop>(std::move(prop))});
}

// The status bar as JSON text; text that is not JSON, or no setting, changes nothing.
Result<void> setup_status_bar(JSContext* ctx, JSValueConst value) {
    if (JS_IsUndefined(value)) return {};
    auto text = web::js::to_string(ctx, value);
    if (!text) return web::js::thrown();
    V parsed = V::take(ctx, JS_ParseJSON(ctx, text->c_str(), text->size(), "statusBar"));
    if (parsed.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return {};
    }
    classes::CallHost host(ctx);
    std::optional<ops::StatusBarSetting> setting =
        ops::decode_status_bar_setting(kiv_core::element::js::JsIn{host, classes::raw_of(parsed.get())});
    if (host.thrown()) return web::js::thrown();
    if (!setting) return {};
    Dom* dom = of(ctx);
    if (!dom) return {};
    return dom->push(ctx, ops::op::Command{ops::Command(ops::command::SetStatusBar{*setting}), ROOT_ID});
}

}  // namespace

JSValue js_setup(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    web::js::Args args{argc, argv};
    auto app_info = setup_text(ctx, args[4]);
    if (!app_info) return JS_EXCEPTION;
    if (*app_info) env::set_app_info(ctx, **app_info);
    auto class_theme = setup_text(ctx, args[0]);
    if (!class_theme) return JS_EXCEPTION;
    if (*class_theme && !setup_root_prop(ctx, ops::prop::ClassTheme{**class_theme})) return JS_EXCEPTION;
    auto ui_theme = setup_text(ctx, args[1]);
    if (!ui_theme) return JS_EXCEPTION;
    if (*ui_theme) {
        if (!setup_root_prop(ctx, ops::prop::UiTheme{**ui_theme})) return JS_EXCEPTION;
        env::take_theme(ctx, **ui_theme);
    }
    if (!setup_status_bar(ctx, args[3])) return JS_EXCEPTION;
    auto appearance = web::js::to_string(ctx, args[2]);
    if (!appearance) return JS_EXCEPTION;
    std::optional<uint8_t> chosen;
    if (*appearance == "dark") chosen = 2;
    if (*appearance == "light") chosen = 1;
    if (*appearance == "system") chosen = 0;
    if (chosen && !env::set_appearance(ctx, *chosen)) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

}  // namespace kiv_js::dom
