// The storage file ("storage.json") as it may be found on disk, damaged or edited by hand: read
// through the file backend's reader, and what it reads written back and read again unchanged.
#include "kiv-engine/storage/file_storage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::filesystem::path& storage_fuzz_dir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-storage-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

struct StorageFuzzCleanup {
    ~StorageFuzzCleanup() {
        std::error_code ec;
        std::filesystem::remove_all(storage_fuzz_dir(), ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static StorageFuzzCleanup cleanup;
    const auto path = storage_fuzz_dir() / "storage.json";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto entries = kiv_engine::storage::read(path);
    if (!entries) return 0;
    if (!kiv_engine::storage::write_file(path, *entries)) std::abort();
    auto again = kiv_engine::storage::read(path);
    if (!again || *again != *entries) std::abort();
    return 0;
}
