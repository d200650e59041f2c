// The script side of "fs/promises": argument decoding with its exact messages, and the members of
// the result classes. Whole calls, settled into script values, are played by a script application
// on the application stage.

#include "kiv-core/element/json_host.h"
#include "kiv-core/runtime/fs/module.h"
#include "kiv-core/tests/runtime/fs_test_support.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::fs {
namespace {

using element::Json;
using element::json_host::JsonHost;
using testing::described;

std::string decoded(const tl::expected<bool, JsError>& r) { return r ? (*r ? "text" : "bytes") : described(r.error()); }

TEST(FsModule, EncodingsAreUtf8OrAbsent) {
    struct Case {
        Json value;
        std::string result;
    };
    const std::string only = "TypeError: readFile: `encoding`: expected \"utf8\" (only UTF-8 text decoding is supported), got ";
    const Case cases[] = {
        {Json(), "bytes"},
        {Json("utf8"), "text"},
        {Json("UTF-8"), "text"},
        {Json("utf-8"), "text"},
        {Json::parse(R"({"encoding":"utf-8"})"), "text"},
        {Json("latin1"), only + "\"latin1\""},
        {Json::object(), only + "{}"},
        {Json(8), only + "8"},
        {Json::parse(R"({"encoding":"utf8","flag":"r"})"), "TypeError: readFile: `encoding`: unknown field `flag`"},
    };
    for (const Case& c : cases) {
        JsonHost host;
        EXPECT_EQ(decoded(decode_encoding(JsIn{host, host.value(c.value)})), c.result) << c.value.dump();
    }
    JsonHost host;
    EXPECT_EQ(decoded(decode_encoding(JsIn{host, host.undefined()})), "bytes");
}

TEST(FsModule, DataAndOptionsDecodeOrSayWhatTheyExpected) {
    JsonHost host;
    const auto data = [&](const Json& value) -> std::string {
        auto r = decode_data(JsIn{host, host.value(value)});
        if (!r) return described(r.error());
        if (auto* t = std::get_if<FileData::Text>(&r->form)) return "text " + t->text;
        if (auto* big = std::get_if<FileData::TooLarge>(&r->form)) return "too large " + std::to_string(big->length);
        return "bytes";
    };
    EXPECT_EQ(data(Json("hi")), "text hi");
    EXPECT_EQ(data(Json::parse(R"({"byteLength": 8388609})")), "too large 8388609");
    EXPECT_EQ(data(Json(5)), "TypeError: writeFile: `data`: expected a string or Uint8Array, got 5");
    EXPECT_EQ(described(decode_data(JsIn{host, host.undefined()}).error()),
              "TypeError: writeFile: `data`: expected a string or Uint8Array, got undefined");

    const auto option = [&](std::string_view function, std::string_view key, const Json& value) -> std::string {
        auto r = decode_option(function, key, JsIn{host, host.value(value)});
        if (!r) return described(r.error());
        return *r ? (**r ? "true" : "false") : "unset";
    };
    EXPECT_EQ(option("mkdir", "recursive", Json::parse(R"({"recursive": true})")), "true");
    EXPECT_EQ(option("mkdir", "recursive", Json::parse(R"({"recursive": null})")), "unset");
    EXPECT_EQ(option("mkdir", "recursive", Json()), "unset");
    EXPECT_EQ(option("mkdir", "recursive", Json(true)), "TypeError: mkdir: `options`: expected an object, got true");
    EXPECT_EQ(option("readdir", "withFileTypes", Json::parse(R"({"withFileTypes": 1})")),
              "TypeError: readdir: `options`: `withFileTypes`: expected a boolean, got 1");
    EXPECT_EQ(option("readdir", "withFileTypes", Json::parse(R"({"recursive": true})")),
              "TypeError: readdir: `options`: unknown field `recursive`");
    EXPECT_EQ(described(decode_path("stat", "path", JsIn{host, host.value(Json(3))}).error()),
              "TypeError: stat: `path`: expected a string, got 3");
}

TEST(FsModule, StatsAndDirentsAnswerTheirMembers) {
    // Dates are made from the millisecond fields, negative and NaN read as the epoch.
    EXPECT_EQ(date_ms(-5), 0);
    EXPECT_EQ(date_ms(std::nan("")), 0);
    EXPECT_DOUBLE_EQ(date_ms(1234.5678), 1234.5678);
    std::vector<std::string> stats_members, dirent_members;
    for (const auto& m : StatsObject::DEF.members) stats_members.emplace_back(m.name);
    for (const auto& m : DirentObject::DEF.members) dirent_members.emplace_back(m.name);
    EXPECT_EQ(stats_members, (std::vector<std::string>{"size", "mode", "mtimeMs", "atimeMs", "birthtimeMs", "mtime",
                                                       "atime", "birthtime", "isFile", "isDirectory", "isSymbolicLink"}));
    EXPECT_EQ(dirent_members, (std::vector<std::string>{"name", "isDirectory"}));
}

}  // namespace
}  // namespace kiv_core::runtime::fs
