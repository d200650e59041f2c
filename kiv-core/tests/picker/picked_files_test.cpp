// Picked files: which images are re-encoded, media types by content and by name, names that agree
// with their type, filter extensions, the open panel of a pick, and reading chosen documents within
// the limits of one file and of the whole pick.

#include "kiv-core/file_dialog/file_dialog.h"
#include "kiv-core/log/log.h"
#include "kiv-core/picker/picker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kiv_core::picker {
namespace {

using geometry::DevicePixels;

// The first bytes of a 4000 x 3000 PNG.
std::vector<uint8_t> png(uint32_t width = 4000, uint32_t height = 3000) {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
            uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
            uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height)};
}

std::vector<uint8_t> ftyp(const char* brand) {
    std::vector<uint8_t> out = {0, 0, 0, 24, 'f', 't', 'y', 'p'};
    out.insert(out.end(), brand, brand + 4);
    out.resize(24, 0);
    return out;
}

std::vector<uint8_t> text(std::string_view t) { return {t.begin(), t.end()}; }

TEST(PickedImages, WhichAreReEncodedAndHow) {
    PickRequest plain;
    PickRequest small;
    small.max_dimension = DevicePixels(1000);
    PickRequest current;
    current.format = PickFormat::Current;
    PickRequest tuned;
    tuned.quality = 0.5f;
    PickRequest zero;
    zero.max_dimension = DevicePixels(0);
    struct Case {
        const PickRequest* request;
        const char* mime;
        int32_t width, height;
        ImageEncoding expected;
    };
    const Case cases[] = {
        {&small, "image/png", 4000, 3000, ImageEncoding::Png},
        {&small, "image/jpeg", 4000, 3000, ImageEncoding::Jpeg},
        {&small, "image/heic", 4000, 3000, ImageEncoding::Jpeg},
        {&small, "image/png", 1000, 1000, ImageEncoding::Keep},
        {&plain, "image/heic", 10, 10, ImageEncoding::Jpeg},
        {&plain, "image/webp", 10, 10, ImageEncoding::Keep},
        {&plain, "IMAGE/GIF", 10, 10, ImageEncoding::Keep},
        {&current, "image/heic", 10, 10, ImageEncoding::Keep},
        {&tuned, "image/webp", 10, 10, ImageEncoding::Keep},
        {&tuned, "IMAGE/JPEG", 10, 10, ImageEncoding::Jpeg},
        // A longest side of at most 0 counts as 1.
        {&zero, "image/png", 1, 1, ImageEncoding::Keep},
        {&zero, "image/png", 2, 1, ImageEncoding::Png},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.request->needs_encoding(c.mime, c.width, c.height), c.expected)
            << c.mime << " " << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(plain.jpeg_quality(), 0.9f);
    tuned.quality = 1.5f;
    EXPECT_FLOAT_EQ(tuned.jpeg_quality(), 1.0f);
    tuned.quality = -1;
    EXPECT_FLOAT_EQ(tuned.jpeg_quality(), 0.0f);
}

TEST(PickedTypes, ContentDecidesBeforeTheName) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string_view expected;
    };
    const Case cases[] = {
        {"notes.txt", png(), "image/png"},
        {"data.bin", png(), "image/png"},
        {"README", text("hello"), "application/octet-stream"},
        {"archive.TAR.GZ", text("hello"), "application/gzip"},
        {"photo.JPE", text("x"), "image/jpeg"},
        {"clip.heic", text("x"), "image/heic"},
        {"x", ftyp("avif"), "image/avif"},
        {"x", ftyp("heic"), "image/heic"},
        {"x", ftyp("mif1"), "image/heic"},
        {"movie.mp4", ftyp("isom"), "video/mp4"},
        {"slides.pptx", text("PK"), "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"trailing.", text("x"), "application/octet-stream"},
        {"", {}, "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(mime_for_file(c.name, c.bytes), c.expected) << c.name;
    EXPECT_EQ(mime_for_name("a.tif"), "image/tiff");
    EXPECT_EQ(mime_for_name("a.txt"), std::nullopt);
    EXPECT_EQ(extension("IMAGE/JPEG"), "jpg");
    EXPECT_EQ(extension("application/pdf"), std::nullopt);
}

TEST(PickedNames, AgreeWithTheirType) {
    struct Case {
        const char* name;
        const char* mime;
        const char* expected;
    };
    const Case cases[] = {
        {"IMG_0001.HEIC", "image/jpeg", "IMG_0001.jpg"},
        {"IMG.HEIC", "image/jpeg", "IMG.jpg"},
        {"photo.jpeg", "image/jpeg", "photo.jpeg"},
        {"scan", "image/png", "scan.png"},
        {"report.draft1", "image/jpeg", "report.draft1.jpg"},
        {"picture.tiff", "image/png", "picture.png"},
        {"", "image/png", "image.png"},
        {".png", "image/jpeg", "image.jpg"},
        {"x", "application/pdf", "x"},
        {"", "application/pdf", "file"},
        {"C:\\photos\\cat.gif", "image/gif", "cat.gif"},
        {"dir/sub/", "image/png", "image.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_name(c.name, c.mime), c.expected) << c.name;
}

TEST(PickedImages, FillingInIsIdempotent) {
    PickedFile file = PickedFile::make("IMG.HEIC", "", image::ImageData::from(png(40, 30)));
    EXPECT_EQ(file.mime, "image/png");
    EXPECT_EQ(file.name, "IMG.png");
    EXPECT_EQ(file.size.width.value, 40);
    EXPECT_EQ(file.size.height.value, 30);
    PickedFile again = file;
    again.fill_in();
    EXPECT_EQ(again, file);
    PickedFile unknown = PickedFile::make("blob", "", image::ImageData::from(text("not an image")));
    EXPECT_EQ(unknown.mime, "application/octet-stream");
    EXPECT_EQ(unknown.size.width.value, 0);
    EXPECT_EQ(unknown.name, "blob");
}

TEST(PickFilters, ExtensionsAreNormalisedAndEmptyFiltersDropped) {
    std::vector<std::string> extensions = {"*.PNG", ".png", "  jpg  ", "JPG", "*", ".", ".*x", "**..tar.gz"};
    file_dialog::normalize(extensions);
    EXPECT_EQ(extensions, (std::vector<std::string>{"png", "jpg", "*x", "tar.gz"}));
    std::vector<std::string> nothing = {"*", "."};
    file_dialog::normalize(nothing);
    EXPECT_TRUE(nothing.empty());

    FilePickRequest request;
    request.limit = 2;
    request.filters = {{"Images", {"png", "jpg"}}, {"None", {}}, {"Pictures", {"png", "gif"}}};
    const file_dialog::OpenDialog dialog = request.dialog();
    EXPECT_EQ(dialog.kind, file_dialog::OpenDialogKind::Files);
    EXPECT_TRUE(dialog.multiple);
    ASSERT_EQ(dialog.filters.size(), 2u);
    EXPECT_EQ(dialog.filters[1].name, "Pictures");
    EXPECT_EQ(file_dialog::extensions(dialog.filters), (std::vector<std::string>{"png", "jpg", "gif"}));
    EXPECT_FALSE(dialog.title || dialog.button_label || dialog.directory);
    request.limit = 1;
    EXPECT_FALSE(request.dialog().multiple);
}

struct Folder {
    Folder() {
        root = std::filesystem::temp_directory_path() / ("kiv-picked-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
    }
    ~Folder() { std::filesystem::remove_all(root); }
    std::string file(const std::string& name, uint64_t size) const {
        const auto path = root / name;
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, size);
        return path.string();
    }
    std::filesystem::path root;
};

// Every warning of the picker, one a line.
std::string warnings(const log::Capture& capture) {
    std::string out;
    for (const std::string& m : capture.messages("kiv_core::picker")) out += m + "\n";
    return out;
}

std::vector<std::string> names(const std::vector<PickedFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.name + " " + f.mime + " " + std::to_string(f.data.size()));
    return out;
}

TEST(PickedDocuments, OnlyTheFirstPathsUpToTheLimitAreRead) {
    Folder folder;
    const std::vector<std::string> paths = {folder.root.string() + "/missing.txt", folder.file("a.txt", 3),
                                            folder.file("b.csv", 4), folder.file("c.md", 5)};
    FilePickRequest request;
    request.limit = 2;
    log::Capture capture;
    auto files = read_picked_files(paths, request);
    EXPECT_EQ(names(files), std::vector<std::string>{"a.txt text/plain 3"});
    EXPECT_NE(warnings(capture).find("cannot read the picked " + paths[0] + ": "), std::string::npos) << warnings(capture);
    EXPECT_TRUE(files[0].modified.has_value());
    request.limit = 0;
    EXPECT_EQ(names(read_picked_files(std::span(paths).subspan(1), request)),
              std::vector<std::string>{"a.txt text/plain 3"});
}

TEST(PickedDocuments, OneFileAndTheWholePickAreBounded) {
    Folder folder;
    // Sparse files: their size is what counts, not the disk they take.
    const std::string exact = folder.file("exact.bin", MAX_PICKED_FILE_BYTES);
    const std::string over = folder.file("over.bin", MAX_PICKED_FILE_BYTES + 1);
    const std::string small = folder.file("small.txt", 1);
    FilePickRequest request;
    request.limit = 3;
    log::Capture capture;
    auto files = read_picked_files(std::vector<std::string>{over, exact, small}, request);
    EXPECT_EQ(names(files), std::vector<std::string>{"exact.bin application/octet-stream 536870912"});
    EXPECT_NE(warnings(capture).find("the picked " + over + " is left out: larger than 536870912 bytes"),
              std::string::npos);
    // The pick is full after the first document: the small one would take it past the total.
    EXPECT_NE(warnings(capture).find("the picked " + small + " is left out: the pick would pass 536870912 bytes in all"),
              std::string::npos)
        << warnings(capture);
}

TEST(PickedDocuments, FinishingCutsToTheLimitAndNamesWithoutDirectories) {
    FilePickRequest request;
    request.limit = 2;
    std::vector<PickedFile> files(3);
    files[0].name = "C:\\temp\\a.txt";
    files[1].name = "dir/";
    files[1].data = image::ImageData::from(png());
    auto finished = finish_files(request, files);
    EXPECT_EQ(names(finished), (std::vector<std::string>{"a.txt text/plain 0", "file image/png 24"}));
    Pick pick{request};
    EXPECT_EQ(pick.finish(files), finished);
}

}  // namespace
}  // namespace kiv_core::picker
