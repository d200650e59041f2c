#include "kiv-package/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace kiv_package {
namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, removed after it.
class ReadFileDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kiv-read-file-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Only a regular file is read, and never by waiting: a FIFO in its place (which a blocking open would
// wait on until a writer came), a link to a good file, a folder or a device are refused at once.
TEST_F(ReadFileDir, OnlyARegularFileIsReadAndNothingWaits) {
    std::ofstream(dir / "good", std::ios::binary) << "bytes";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "good", dir / "link");
    fs::create_directory(dir / "folder");
    struct Row {
        fs::path path;
        std::string result;
    } rows[] = {
        {dir / "good", "bytes"},
        {dir / "fifo", "not a regular file"},
        {dir / "link", "not a regular file"},
        {dir / "folder", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir / "missing", "No such file or directory"},
    };
    for (const Row& row : rows) {
        auto bytes = read_file(row.path, 100);
        std::string result = bytes ? std::string(bytes->begin(), bytes->end()) : bytes.error().text();
        EXPECT_EQ(result, row.result) << row.path;
    }
    // The link's target is still read by its own name; a link on the way to the file is followed.
    fs::create_directory_symlink(dir, dir / "via");
    EXPECT_TRUE(read_file(dir / "via" / "good", 100));
}

TEST_F(ReadFileDir, AFileOverTheCapIsRefusedByItsSize) {
    std::ofstream(dir / "file", std::ios::binary) << std::string(101, 'x');
    auto over = read_file(dir / "file", 100);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ReadFailure::Kind::TooLarge);
    auto exact = read_file(dir / "file", 101);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 101u);
}

}  // namespace
}  // namespace kiv_package
