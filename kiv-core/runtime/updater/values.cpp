#include "kiv-core/runtime/updater/values.h"

#include "kiv-core/element/system.h"
#include "kiv-core/runtime/updater/host.h"
#include "kiv-updater/config.h"

#include <functional>
#include <initializer_list>
#include <utility>

namespace kiv_core::runtime::updater {

std::optional<RunningPackage> running_package(const element::system::System& system) {
    if (!system.updater) return std::nullopt;
    auto running = system.updater->running_package();
    if (!running) return std::nullopt;
    return RunningPackage{std::move(running->first), running->second};
}

ShellInfo shell_info(const element::system::System& system) {
    if (!system.updater) return {};
    auto bytes = system.updater->config();
    const bool runs = system.updater->runs_packages();
    if (!bytes) return {};
    auto config = kiv_updater::Config::parse(*bytes);
    if (!config) return {};
    return ShellInfo{config->version, config->build.value_or(1), runs && !config->package_roots().empty()};
}

}  // namespace kiv_core::runtime::updater

namespace kiv_core::element::value {

namespace {

using Field = std::pair<std::string_view, std::function<Result<JsOwned>()>>;

// A new object with the fields set in order; on a failure the half-built object is released.
Result<JsOwned> record(const JsHost& host, std::initializer_list<Field> fields) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    for (const auto& [name, make] : fields) {
        auto value = make();
        if (!value) return tl::make_unexpected(std::move(value.error()));
        auto set = host.set_field(object.raw(), name, value->raw());
        if (!set) return tl::make_unexpected(std::move(set.error()));
        // The object holds the value now.
        (void)std::move(*value).into_raw();
    }
    return object;
}

template <class T>
Field field(std::string_view name, const T& value, const JsHost& host) {
    return {name, [&value, &host] { return JsValue<T>::to_js(value, host); }};
}

}  // namespace

Result<JsOwned> JsValue<runtime::updater::AppUpdate>::to_js(const runtime::updater::AppUpdate& v, const JsHost& host) {
    return record(host, {field("version", v.version, host), field("notes", v.notes, host), field("url", v.url, host),
                         field("canInstall", v.can_install, host)});
}

Result<JsOwned> JsValue<runtime::updater::PackageUpdate>::to_js(const runtime::updater::PackageUpdate& v,
                                                                 const JsHost& host) {
    return record(host, {field("version", v.version, host), field("build", v.build, host),
                         field("notes", v.notes, host), field("size", v.size, host)});
}

Result<JsOwned> JsValue<runtime::updater::UpdateProgress>::to_js(const runtime::updater::UpdateProgress& v,
                                                                  const JsHost& host) {
    return record(host, {field("received", v.received, host), field("total", v.total, host)});
}

Result<JsOwned> JsValue<runtime::updater::RunningPackage>::to_js(const runtime::updater::RunningPackage& v,
                                                                  const JsHost& host) {
    return record(host, {field("version", v.version, host), field("build", v.build, host)});
}

Result<JsOwned> JsValue<runtime::updater::ShellInfo>::to_js(const runtime::updater::ShellInfo& v, const JsHost& host) {
    static const std::string kiv_version(runtime::updater::KIV_VERSION);
    return record(host, {field("version", v.version, host), field("build", v.build, host),
                         field("kivVersion", kiv_version, host), field("packages", v.packages, host)});
}

}  // namespace kiv_core::element::value
