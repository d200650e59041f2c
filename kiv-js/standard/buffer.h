#pragma once
// The library's `Buffer`: a Uint8Array subclass with Node's constructors and text encodings
// ("utf8", "hex", "base64", "base64url", "latin1"/"binary", "ascii", "utf16le"), and the module
// "buffer". Every buffer it makes is zero-filled.

#include "kiv-js/web/js.h"

namespace kiv_js::standard::buffer {

// Defines the global `Buffer`.
web::js::Result<void> setup(JSContext* ctx);
JSModuleDef* declare_module(JSContext* ctx);

}  // namespace kiv_js::standard::buffer
