#pragma once
// The records the updater module hands to scripts: a found application release, a found script
// package, download progress, the running package and what the shell is. Optional fields become
// null, never a missing property.

#include "kiv-core/element/value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kiv_core::element::system {
class System;
}

namespace kiv_core::runtime::updater {

// The framework version "shellInfo" reports.
inline constexpr std::string_view KIV_VERSION = "0.5.1";

struct AppUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::string url;
    bool can_install = false;
};

struct PackageUpdate {
    std::string version;
    uint64_t build = 0;
    std::optional<std::string> notes;
    std::optional<uint64_t> size;
};

struct UpdateProgress {
    uint64_t received = 0;
    std::optional<uint64_t> total;
};

struct RunningPackage {
    std::string version;
    uint64_t build = 0;
};

struct ShellInfo {
    std::optional<std::string> version;
    std::optional<uint64_t> build;
    bool packages = false;
};

// The package the runtime's updater host says this process runs; none without a host.
std::optional<RunningPackage> running_package(const element::system::System& system);
// Version and build from the updater configuration (build 1 when it names none) and whether script
// packages can update this application. A missing or unreadable configuration reads as none.
ShellInfo shell_info(const element::system::System& system);

}  // namespace kiv_core::runtime::updater

namespace kiv_core::element::value {
template <>
struct JsValue<runtime::updater::AppUpdate> {
    static Result<JsOwned> to_js(const runtime::updater::AppUpdate& v, const JsHost& host);
};
template <>
struct JsValue<runtime::updater::PackageUpdate> {
    static Result<JsOwned> to_js(const runtime::updater::PackageUpdate& v, const JsHost& host);
};
template <>
struct JsValue<runtime::updater::UpdateProgress> {
    static Result<JsOwned> to_js(const runtime::updater::UpdateProgress& v, const JsHost& host);
};
template <>
struct JsValue<runtime::updater::RunningPackage> {
    static Result<JsOwned> to_js(const runtime::updater::RunningPackage& v, const JsHost& host);
};
template <>
struct JsValue<runtime::updater::ShellInfo> {
    static Result<JsOwned> to_js(const runtime::updater::ShellInfo& v, const JsHost& host);
};
}  // namespace kiv_core::element::value
