#pragma once
// The script side of "fs/promises": the argument decoders, the module's function table, the
// classes `Stats` and `Dirent`, and how the results become script values.

#include "kiv-core/element/class.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/module.h"
#include "kiv-core/runtime/fs/fs.h"

#include <string_view>

namespace kiv_core::runtime::fs {

using element::js::JsIn;

// The instance types behind the script classes: a snapshot, holding no file, handle or quota.
struct StatsObject {
    static const element::class_::ClassDef DEF;
    Stats record;
};
struct DirentObject {
    static const element::class_::ClassDef DEF;
    Dirent record;
};

// Argument decoders; a failure is the `TypeError` "{function}: `{argument}`: {detail}".
tl::expected<std::string, JsError> decode_path(std::string_view function, std::string_view argument, JsIn value);
// Whether "readFile" answers text: absent (missing, undefined, null) answers bytes.
tl::expected<bool, JsError> decode_encoding(JsIn value);
tl::expected<FileData, JsError> decode_data(JsIn value);
// The one boolean option `key` of an options object; absent when the object or the key is.
tl::expected<std::optional<bool>, JsError> decode_option(std::string_view function, std::string_view key, JsIn value);

// The module as the registry knows it.
struct FsModule {
    static constexpr std::string_view NAME = "Fs";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::fs::Fs";
    static constexpr std::string_view DOC = "Reads and changes files under the roots capabilities.fs grants.";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = true;
    static const element::module::Function FUNCTIONS[11];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::fs

namespace kiv_core::element::value {

template <>
struct JsValue<runtime::fs::Holding<runtime::fs::FileData>> {
    static Result<JsOwned> to_js(const runtime::fs::Holding<runtime::fs::FileData>& value, const JsHost& host);
};
template <>
struct JsValue<runtime::fs::Holding<runtime::fs::Entries>> {
    static Result<JsOwned> to_js(const runtime::fs::Holding<runtime::fs::Entries>& value, const JsHost& host);
};
template <>
struct JsValue<runtime::fs::Stats> {
    static Result<JsOwned> to_js(const runtime::fs::Stats& value, const JsHost& host);
};

}  // namespace kiv_core::element::value
