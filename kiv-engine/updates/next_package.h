#pragma once
// What a script application starts from. The updater leaves the package it downloaded for the next
// start as "next.kivpkg" in the application's updates folder; at the start that file is judged again
// as a download is (trusted by the roots the application ships with, for this application, newer
// than the shipped build and no older than the build the updater last accepted, which the trust
// state records), since it lay on disk in between. A package that passes is run in place of the
// shipped bundle; one that does not (also one that is no regular file: it is never waited on) is
// removed, and why is logged.

#include "kiv-engine/error/app_error.h"
#include "kiv-engine/script/script.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_engine::updates {

// The package kept for the next start, in the data directory's "updates" folder.
inline constexpr std::string_view NEXT_PACKAGE = "next.kivpkg";

// The application to start, and the package it runs when it runs one.
struct Start {
    App app;
    std::shared_ptr<const error::PackageInfo> package;
};

// `shipped` as it starts. A script application whose data directory `data_dir` holds a waiting
// package starts from that package's source when the package passes the download check under the
// updater configuration `config` (the bytes of the application's "kiv-updater.json": its id, its
// package roots and its build, 1 when it names none); the rest of what the bundle is given (its
// access rules and services, its main window) stays the shipped one's. A refused package is removed.
// A native application, or one with no package waiting, starts as shipped.
// `config` is asked only when a package waits; none when the application has no configuration.
Start start_from(const App& shipped, const std::optional<std::filesystem::path>& data_dir,
                 const std::function<std::optional<std::vector<uint8_t>>()>& config);

}  // namespace kiv_engine::updates
