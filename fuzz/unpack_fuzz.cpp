// Release archives unpacked into a scratch directory, as a gzip tar or a zip by their first bytes;
// nothing may appear outside the scratch directory.
#include "kiv-updater/installation.h"
#include "kiv-core/testing/temp_dir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    static const kiv_core::testing::TempDir scratch("kiv-unpack-fuzz");
    const fs::path& root = scratch.path();
    fs::path archive = root / "archive";
    fs::path dir = root / "out";
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    fs::create_directory(dir);
    auto kind = size >= 2 && data[0] == 'P' && data[1] == 'K' ? kiv_updater::ArchiveKind::Zip
                                                              : kiv_updater::ArchiveKind::TarGz;
    (void)kiv_updater::unpack(archive, kind, dir);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path() != archive && entry.path() != dir) abort();
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(dir, ignored);
         !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir, ignored);
    return 0;
}
