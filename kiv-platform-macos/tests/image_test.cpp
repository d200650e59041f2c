#include "kiv-core/access/access.h"
#include "kiv-core/access/media.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/image/assets.h"
#include "kiv-platform-macos/image/blur.h"
#include "kiv-platform-macos/image/loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace blur = kiv_platform_macos::image::blur;
namespace canvas = kiv_host::canvas;
namespace fs = std::filesystem;
using kiv_platform_macos::image::AssetBase;
using kiv_platform_macos::image::AssetReader;

namespace {

std::shared_ptr<canvas::Image> row_of(std::initializer_list<uint32_t> pixels) {
    auto img = std::make_shared<canvas::Image>(int(pixels.size()), 1);
    img->flush();
    int x = 0;
    for (uint32_t p : pixels) img->set_pixel(x++, 0, p);
    img->mark_dirty();
    return img;
}

blur::ColorMatrix identity() {
    blur::ColorMatrix m{};
    m[0] = m[6] = m[12] = m[18] = 1;
    return m;
}

}  // namespace

TEST(Blur, NothingToDoGivesNoImage) {
    auto img = row_of({0xFF112233u});
    EXPECT_EQ(blur::filtered(*img, std::nullopt, 0.4), nullptr);
    EXPECT_NE(blur::filtered(*img, std::nullopt, 0.5), nullptr);
    canvas::Image empty(0, 0);
    EXPECT_EQ(blur::filtered(empty, identity(), 3), nullptr);
}

TEST(Blur, TheKernelIsTriangularWithRepeatedEdges) {
    // One channel 0, 255, 0 with radius 1: weights 1, 2, 1 over 4.
    auto out = blur::filtered(*row_of({0xFF000000u, 0xFF0000FFu, 0xFF000000u}), std::nullopt, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixel(0, 0) & 255, 63u);
    EXPECT_EQ(out->pixel(1, 0) & 255, 127u);
    EXPECT_EQ(out->pixel(2, 0) & 255, 63u);
    EXPECT_EQ(out->pixel(1, 0) >> 24, 255u);
}

TEST(Blur, OnePixelKeepsItsValueAndHugeRadiiAreCapped) {
    auto one = blur::filtered(*row_of({0x80402010u}), std::nullopt, 1000);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pixel(0, 0), 0x80402010u);
    canvas::Image wide(600, 3);
    canvas::Canvas2D c(wide);
    c.set_fill_color({1, 0, 0, 1});
    c.fill_rect({290, 0, 20, 3});
    auto a = blur::filtered(wide, std::nullopt, 1000), b = blur::filtered(wide, std::nullopt, 254);
    ASSERT_TRUE(a && b);
    for (int x = 0; x < 600; x += 37) EXPECT_EQ(a->pixel(x, 1), b->pixel(x, 1)) << x;
}

TEST(Blur, ColourMatrixWorksOnStraightColours) {
    auto img = row_of({0x80402010u, 0u});
    auto same = blur::filtered(*img, identity(), 0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->pixel(0, 0), 0x80402010u);
    EXPECT_EQ(same->pixel(1, 0), 0u);
    // Only adding alpha: transparent pixels become black at half alpha.
    blur::ColorMatrix add_alpha = identity();
    add_alpha[18] = 0;
    add_alpha[19] = 0.5f;
    auto half = blur::filtered(*img, add_alpha, 0);
    EXPECT_EQ(half->pixel(1, 0), 0x80000000u);
    // Inverting red on the straight colour: red 0x80 over alpha 0x80 is full red, so it goes to 0.
    blur::ColorMatrix invert = identity();
    invert[0] = -1;
    invert[4] = 1;
    auto inverted = blur::filtered(*row_of({0x80800000u}), invert, 0);
    EXPECT_EQ(inverted->pixel(0, 0), 0x80000000u);
}

TEST(Blur, BlurredShapesLookAsReferenced) {
    canvas::Image img(80, 50);
    canvas::Canvas2D c(img);
    c.set_fill_color({1, 1, 1, 1});
    c.fill_rect({0, 0, 80, 50});
    c.set_fill_color({0.9, 0.2, 0.1, 1});
    c.fill_rect({10, 10, 25, 30});
    c.set_fill_color({0.1, 0.3, 0.9, 1});
    c.fill_path(canvas::Path::rounded_rect({45, 10, 25, 30}, canvas::CornerRadii::uniform(12)));
    auto out = blur::filtered(img, std::nullopt, 6);
    ASSERT_TRUE(out);
    auto m = kiv_host::testing::compare_to_reference(*out, "kiv-platform-macos/tests/reference/blur.png");
    EXPECT_TRUE(m) << m.message;
}

class Assets : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kiv-assets-" + std::to_string(::getpid()));
        fs::create_directories(root / "assets" / "img");
        std::ofstream(root / "assets" / "img" / "a.txt") << "inside";
        std::ofstream(root / "secret.txt") << "outside";
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(Assets, ReadsFilesInsideTheAssetLocation) {
    AssetReader reader(AssetBase::directory(root / "assets"));
    auto bytes = reader.read("asset:/img/a.txt");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "inside");
    EXPECT_TRUE(reader.read("asset:///img/./a.txt"));
    EXPECT_EQ(reader.url("asset:/img/a.txt"), std::nullopt);
    EXPECT_EQ(reader.base(), (root / "assets").string());
}

TEST_F(Assets, RefusesWhatIsNoAssetOrHasNoLocation) {
    AssetReader reader(AssetBase::directory(root / "assets"));
    EXPECT_EQ(reader.read("https://example.com/a.png").error(), "not an asset URI: https://example.com/a.png");
    EXPECT_EQ(reader.read("asset:img/a.txt").error(), "not an asset URI: asset:img/a.txt");
    AssetReader none(std::nullopt);
    EXPECT_EQ(none.read("asset:/img/a.txt").error(), "asset:/img/a.txt: no asset location configured");
    EXPECT_EQ(none.base(), "");
}

TEST_F(Assets, NeverReadsOutsideTheAssetLocation) {
    fs::create_symlink(root / "secret.txt", root / "assets" / "link.txt");
    AssetReader reader(AssetBase::directory(root / "assets"));
    // Any "..", even one that would come back inside, and separators written as escapes or
    // backslashes name nothing.
    for (const char* uri : {"asset:/../secret.txt", "asset:/img/../../secret.txt", "asset:/img/../../assets/../secret.txt",
                            "asset:/link.txt", "asset:/img/../img/a.txt", "asset:/..%2Fsecret.txt",
                            "asset:/img%2f..%2f..%2Fsecret.txt", "asset:/img%5C..%5c..%5Csecret.txt",
                            "asset:/img\\a.txt"}) {
        auto bytes = reader.read(uri);
        ASSERT_FALSE(bytes) << uri;
        EXPECT_EQ(bytes.error(), std::string(uri) + ": outside the asset location");
    }
}

// Files are opened beneath the asset directory: a relative link that stays inside is read, while
// an absolute one is refused even where it points back inside, as nothing beneath the directory may
// name a place by where it stands in the whole file system.
TEST_F(Assets, LinksAreFollowedOnlyBeneathTheAssetDirectory) {
    fs::create_symlink("img/a.txt", root / "assets" / "near.txt");
    fs::create_symlink(root / "assets" / "img" / "a.txt", root / "assets" / "absolute.txt");
    AssetReader reader(AssetBase::directory(root / "assets"));
    auto near = reader.read("asset:/near.txt");
    ASSERT_TRUE(near) << near.error();
    EXPECT_EQ(std::string(near->begin(), near->end()), "inside");
    auto absolute = reader.read("asset:/absolute.txt");
    ASSERT_FALSE(absolute);
    EXPECT_EQ(absolute.error(), "asset:/absolute.txt: outside the asset location");
    EXPECT_EQ(reader.read("asset:/img").error(), "asset:/img: cannot read " + (root / "assets" / "img").string())
        << "a directory is no asset";
}

// The image loader reads an asset the same way: the location it resolved names the asset directory
// and the path beneath it, so a file swapped for a link after it was resolved cannot lead out.
TEST_F(Assets, ImagesReadAnAssetBeneathItsDirectoryWhateverWasSwappedIn) {
    namespace loader = kiv_core::image::loader;
    loader::Context context;
    context.asset_base = kiv_platform_macos::image::loader::asset_base(AssetBase::directory(root / "assets"));
    const auto read = [&](const loader::Location& location) -> std::string {
        auto data = loader::read_now(location, context);
        if (!data) return data.error();
        const auto bytes = data->bytes();
        return std::string(bytes.begin(), bytes.end());
    };
    auto location = context.resolve("asset:/img/a.txt");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->key(), "file://" + (root / "assets" / "img" / "a.txt").string());
    EXPECT_EQ(read(*location), "inside");

    struct Case {
        const char* name;
        fs::path target;  // what the swapped-in link points at
        std::string read;
    };
    const std::string file = (root / "assets" / "img" / "a.txt").string();
    const Case cases[] = {
        {"an absolute link out", root / "secret.txt", file + ": a path led outside of the filesystem"},
        {"a relative link out", "../../secret.txt", file + ": a path led outside of the filesystem"},
        {"a relative link that stays inside", "b.txt", "also inside"},
    };
    std::ofstream(root / "assets" / "img" / "b.txt") << "also inside";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "assets" / "img" / "a.txt");
        fs::create_symlink(c.target, root / "assets" / "img" / "a.txt");
        EXPECT_EQ(read(*location), c.read);
    }
    // A directory swapped in for the file is no image either.
    fs::remove(root / "assets" / "img" / "a.txt");
    fs::create_directory(root / "assets" / "img" / "a.txt");
    EXPECT_EQ(read(*location), file + ": Is a directory (os error 21)");
}

TEST_F(Assets, SeveralDirectoriesAreSearchedInOrder) {
    fs::create_directories(root / "second");
    std::ofstream(root / "second" / "b.txt") << "second";
    AssetReader reader(AssetBase{{root / "assets", root / "second"}, std::nullopt});
    auto b = reader.read("asset:/b.txt");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(std::string(b->begin(), b->end()), "second");
    EXPECT_TRUE(reader.read("asset:/img/a.txt"));
}

// ---- GPU usage probe ------------------------------------------------------------------------------

#include "kiv-platform-macos/shader/gpu_probe.h"

namespace {

struct FakeRegistry final : kiv_platform_macos::shader::GpuRegistry {
    std::optional<std::vector<std::vector<kiv_platform_macos::shader::GpuClient>>> list;
    std::optional<std::vector<std::vector<kiv_platform_macos::shader::GpuClient>>> accelerators() override {
        return list;
    }
};

}  // namespace

TEST(GpuProbe, ThisMachineHasNoAcceleratorToProbe) {
    using kiv_platform_macos::shader::GpuProbe;
    EXPECT_FALSE(GpuProbe::create(kiv_platform_macos::shader::system_gpu_registry(), 12, [] { return uint64_t(0); }));
}

TEST(GpuProbe, UsageIsTheGrowthOfThisProcesssGpuTimeOverWallClockTime) {
    using kiv_platform_macos::shader::GpuClient;
    using kiv_platform_macos::shader::GpuProbe;
    auto registry = std::make_shared<FakeRegistry>();
    uint64_t now = 1'000'000;
    auto set_time = [&](int64_t mine) {
        registry->list = std::vector<std::vector<GpuClient>>{
            {{"pid 12, kiv", std::vector<int64_t>{mine, -5}}, {"pid 123, other", std::vector<int64_t>{999'999'999}}},
            {{std::nullopt, std::vector<int64_t>{77}}}};
    };
    set_time(2'000'000);
    auto probe = GpuProbe::create(registry, 12, [&] { return now; });
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->needle(), "pid 12,");
    EXPECT_EQ(probe->sample(), std::nullopt);  // the first sample only sets the mark
    now += 16'000'000;
    set_time(10'000'000);  // 8 ms of GPU time in 16 ms
    EXPECT_EQ(probe->sample(), 50.0f);
    // Without a client of this process: none, and the previous sample stays the reference.
    registry->list = std::vector<std::vector<GpuClient>>{{{"pid 123, other", std::vector<int64_t>{1}}}};
    now += 16'000'000;
    EXPECT_EQ(probe->sample(), std::nullopt);
    set_time(14'000'000);
    now += 16'000'000;
    EXPECT_EQ(probe->sample(), 12.5f);  // 4 ms over the 32 ms since the last good sample
}

TEST(AssetLocations, BaseUrlsTakeThePathAndRefuseClimbingAboveThem) {
    using kiv_platform_macos::image::resolve_asset;
    auto base = AssetBase::base_url("https://cdn.example/app");
    auto url = resolve_asset(base, "asset:/img/a.png");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->url, "https://cdn.example/app/img/a.png");
    EXPECT_EQ(resolve_asset(base, "asset:/../a.png").error(), "asset:/../a.png: outside the asset location");
}

// Local image files outside the assets are read inside a granted media folder, and directly only under
// unrestricted capabilities; reads stop at 64 MiB.
TEST_F(Assets, LocalFilesAreReadThroughTheGrantedMediaFolders) {
    namespace access = kiv_core::access;
    namespace loader = kiv_core::image::loader;
    fs::create_directories(root / "media");
    std::ofstream(root / "media" / "a.png") << "granted";
    fs::create_symlink(root / "secret.txt", root / "media" / "out.png");
    const fs::path canonical = fs::canonical(root);
    access::Capabilities granted;
    granted.fs.read = {(canonical / "media").string()};
    const auto restricted = std::make_shared<const access::Access>(access::Capabilities{}, std::nullopt);
    const auto with_media = std::make_shared<const access::Access>(granted, std::nullopt);
    const auto media = std::make_shared<const access::MediaFiles>(
        access::MediaFiles::make(*with_media, std::nullopt, access::TrustedPaths{}, true));
    const auto none = std::make_shared<const access::MediaFiles>();

    const auto read = [](std::shared_ptr<const access::Access> capabilities,
                         std::shared_ptr<const access::MediaFiles> files, const fs::path& path) -> std::string {
        loader::Context context;
        context.access = std::move(capabilities);
        context.media_files = std::move(files);
        auto location = context.resolve(path.string());
        if (!location) return "unresolved";
        auto bytes = loader::read_now(*location, context);
        if (!bytes) return bytes.error();
        return {bytes->bytes().begin(), bytes->bytes().end()};
    };
    const std::string secret = (canonical / "secret.txt").string();
    struct Case {
        const char* name;
        std::shared_ptr<const access::Access> capabilities;
        std::shared_ptr<const access::MediaFiles> files;
        fs::path path;
        std::string want;
    };
    const Case cases[] = {
        {"unrestricted without folders", access::Access::all(), none, canonical / "secret.txt", "outside"},
        {"no capabilities at all", nullptr, nullptr, canonical / "secret.txt", "outside"},
        {"restricted without folders", restricted, none, canonical / "secret.txt", secret + ": not granted"},
        {"inside a granted folder", with_media, media, canonical / "media" / "a.png", "granted"},
        {"outside the granted folders", with_media, media, canonical / "secret.txt", secret + ": not granted"},
        {"granted folders bind the unrestricted too", access::Access::all(), media, canonical / "secret.txt",
         secret + ": not granted"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.capabilities, c.files, c.path), c.want) << c.name;
    // A link inside the folder does not lead the read out of it.
    EXPECT_NE(read(with_media, media, canonical / "media" / "out.png"), "outside");

    for (const auto& [size, readable] : {std::pair{uint64_t(64) << 20, true}, std::pair{(uint64_t(64) << 20) + 1, false}}) {
        const fs::path big = root / "big.png";
        std::ofstream{big};
        fs::resize_file(big, size);
        const std::string got = read(access::Access::all(), none, big);
        if (readable)
            EXPECT_EQ(got.size(), size);
        else
            EXPECT_EQ(got, big.string() + ": larger than 67108864 bytes");
    }
}
