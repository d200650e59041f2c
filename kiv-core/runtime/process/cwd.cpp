#include "kiv-core/runtime/process/cwd.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "kiv-core/runtime/process/supervise.h"

namespace kiv_core::runtime::process::native {

using element::system::IoError;
using element::system::JsError;

namespace fs = std::filesystem;

tl::expected<std::string, JsError> working_directory(const element::system::System& system,
                                                     const std::optional<std::string>& cwd) {
    fs::path dir;
    if (cwd) {
        auto granted = system.access->authorize_file_with_paths(*cwd, system.data_dir, system.paths, true);
        if (!granted) {
            std::string message = fmt::format("cwd `{}`: {}", *cwd, granted.error().message);
            if (granted.error().kind == access::FileRefusal::Kind::Denied)
                return tl::make_unexpected(JsError::access_denied(std::move(message), "fs", *cwd));
            return tl::make_unexpected(JsError::type_error(std::move(message)));
        }
        dir = std::move(*granted);
    } else {
        if (!system.data_dir)
            return tl::make_unexpected(JsError::type_error(
                "this host configured no app data directory for a default cwd; pass options.cwd"));
        dir = *system.data_dir;
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            IoError io = IoError::from(ec);
            JsError error = JsError::error(fmt::format("could not create the app data directory: {}", io.text()));
            if (auto code = element::system::io_code(io)) error = std::move(error).with_code(*code);
            return tl::make_unexpected(std::move(error));
        }
    }
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const bool exists = ::stat(dir.c_str(), &st) == 0;
        return tl::make_unexpected(JsError::error("cwd must be an existing directory")
                                       .with_code(exists ? "ENOTDIR" : "ENOENT")
                                       .with("path", lossy_utf8(dir.string())));
    }
    return dir.string();
}

}  // namespace kiv_core::runtime::process::native
