// Opening a 64 MiB signed package (layout, certificate, signature, hashes, copies of its files) and
// unpacking a release archive of 10,000 files beneath a staging directory. Goal: verifying at
// 300 MB/s or more.
#include <benchmark/benchmark.h>

#include "kiv-package/package.h"
#include "kiv-package/tests/package_maker.h"
#include "kiv-updater/installation.h"
#include "kiv-updater/tests/archive_maker.h"

#include <unistd.h>

#include <filesystem>

namespace {

void open_package(benchmark::State& state) {
    kiv_package::testing::Maker maker;
    std::vector<kiv_package::testing::PackageFile> files = {
        {"bundle.js", "source", std::string(4 << 20, 'j')}};
    for (int i = 0; i < 60; ++i)
        files.push_back({"assets/a" + std::to_string(i), "asset", std::string(1 << 20, char('a' + i % 26))});
    std::vector<uint8_t> bytes = maker.build(maker.header(), files);
    std::vector<kiv_package::PublicKey> roots = {maker.root.key()};
    for (auto _ : state) {
        auto opened = kiv_package::package::open(bytes, roots, {}, "tag-1");
        if (!opened) state.SkipWithError(opened.error().text().c_str());
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(open_package)->Unit(benchmark::kMillisecond)->MinTime(3);

void unpack_archive(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("kiv-unpack-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::vector<kiv_updater::testing::ArchiveEntry> entries = {
        kiv_updater::testing::directory("Example.app")};
    for (int d = 0; d < 100; ++d) {
        std::string dir = "Example.app/d" + std::to_string(d);
        entries.push_back(kiv_updater::testing::directory(dir));
        for (int f = 0; f < 100; ++f)
            entries.push_back(
                kiv_updater::testing::file(dir + "/f" + std::to_string(f), std::string(512, 'x')));
    }
    fs::path archive = root / "release.tar.gz";
    kiv_updater::testing::write_archive(archive, kiv_updater::testing::Format::TarGz, entries);
    for (auto _ : state) {
        state.PauseTiming();
        fs::path out = root / "out";
        fs::remove_all(out);
        fs::create_directory(out);
        state.ResumeTiming();
        auto done = kiv_updater::unpack(archive, kiv_updater::ArchiveKind::TarGz, out);
        if (!done) state.SkipWithError(done.error().c_str());
    }
    state.counters["files"] = 10000;
    fs::remove_all(root);
}
BENCHMARK(unpack_archive)->Unit(benchmark::kMillisecond);

}  // namespace
