#pragma once
// The one-time setup call of a compiled application ("kiv:rt" `setup`).

extern "C" {
#include "quickjs.h"
}

namespace kiv_js::dom {

// setup(classTheme, uiTheme, appearance, statusBar, appInfo).
JSValue js_setup(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::dom
