// The storage file ("storage.json") as it may be found on disk, damaged or edited by hand: read
// through the file backend's reader, and what it reads written back and read again unchanged.
#include "kiv-engine/storage/file_storage.h"
#include "kiv-core/testing/temp_dir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kiv_core::testing::TempDir scratch("kiv-storage-fuzz");
    const auto path = scratch.path() / "storage.json";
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
