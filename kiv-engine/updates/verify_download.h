#pragma once
// The engine's judgement of a downloaded script package before it may become the next package to run:
// trusted by the roots the application ships with and the trust state beside the downloads, for this
// application, and newer than what runs.

#include "kiv-package/package.h"
#include "kiv-package/trust.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kiv_engine::updates {

// The tag of the bytecode this engine runs; a package's bytecode is kept only when made for it.
inline constexpr std::string_view BYTECODE_TAG = "quickjs-ng-0.16.2+0fdea21/bc28/le";
// The folder of the directory handed to the check that holds the trust state.
inline constexpr std::string_view TRUST_DIR = "trust";
// A package is read whole to be checked; nothing larger is a package this engine takes.
inline constexpr uint64_t PACKAGE_LIMIT = 256u * 1024 * 1024;

// The application as shipped, for one check.
struct Shipped {
    std::string app_id;
    std::vector<kiv_package::PublicKey> roots;
    uint64_t build = 0;

    // The trust store of dir/"trust" with every shipped root added, or its error as text.
    tl::expected<kiv_package::TrustStore, std::string> trust(const std::filesystem::path& dir) const;
};

// The package's identity, or one line saying why the file at `package_path` is refused. `roots` are
// the shipped package root keys as key texts; `dir` holds the trust state in its "trust" folder.
tl::expected<kiv_package::App, std::string> verify_download(const std::filesystem::path& package_path,
                                                            const std::filesystem::path& dir,
                                                            const std::string& app_id,
                                                            const std::vector<std::string>& roots,
                                                            uint64_t build);

// Records `build` as accepted for `app_id` in the trust state of dir/"trust", once a downloaded
// package passed the check: from then on no staged package of the application older than it starts,
// whatever the shipped build. Why it could not be recorded otherwise (the package is then not taken).
tl::expected<void, std::string> record_accepted(const std::filesystem::path& dir, const std::string& app_id,
                                                uint64_t build);

// The same check, keeping the verified package whole: what an application starts from.
tl::expected<kiv_package::VerifiedPackage, std::string> verified_download(const std::filesystem::path& package_path,
                                                                          const std::filesystem::path& dir,
                                                                          const std::string& app_id,
                                                                          const std::vector<std::string>& roots,
                                                                          uint64_t build);

}  // namespace kiv_engine::updates
