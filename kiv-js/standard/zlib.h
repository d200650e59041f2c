#pragma once
// The modules "zlib" (deflate, raw deflate, gzip, Brotli and Zstandard, synchronous and with
// callbacks) and "crypto". Decompressors run under an output cap (the caller's `maxOutputLength`,
// never above the VM's) that stops them while they stream, so a small bomb never grows past it.

#include "kiv-js/web/js.h"

namespace kiv_js::standard::zlib {

// The compression library's functions, uncapped, as one object.
web::js::Result<web::js::V> library(JSContext* ctx);
// The object the module "zlib" exports: the library with its decompressors capped.
web::js::Result<web::js::V> module_object(JSContext* ctx);
JSModuleDef* declare_module(JSContext* ctx);

// The crypto library's functions as one object (randomBytes unguarded).
web::js::Result<web::js::V> crypto_library(JSContext* ctx);
JSModuleDef* declare_crypto_module(JSContext* ctx);

}  // namespace kiv_js::standard::zlib
