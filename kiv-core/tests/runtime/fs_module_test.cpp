// The script side of "fs/promises": argument decoding with its exact messages, and whole calls
// through the module's function table, settled into script values by a JSON value host that also
// keeps class instances.

#include "kiv-core/element/json_host.h"
#include "kiv-core/runtime/fs/module.h"
#include "kiv-core/tests/runtime/fs_test_support.h"

#include <gtest/gtest.h>

namespace kiv_core::runtime::fs {
namespace {

using element::Json;
using element::js::JsKind;
using element::js::JsRaw;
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

// A call host: arguments, this runtime's context, and class instances kept by index.
struct CallHost : JsonHost {
    explicit CallHost(System system, std::vector<Json> args) : JsonHost(std::move(args)), context(std::move(system)) {}
    System context;
    mutable std::vector<std::shared_ptr<element::class_::ClassInstance>> instances;
    System system() const override { return context; }
    element::js::Result<JsRaw> wrap(std::shared_ptr<element::class_::ClassInstance> i) const override {
        instances.push_back(std::move(i));
        return JsRaw{instances.size() - 1, 1};
    }
    JsKind kind(JsRaw v) const override { return v.b == 1 ? JsKind::Object : JsonHost::kind(v); }
    std::string describe(JsRaw v) const override { return v.b == 1 ? "[instance]" : JsonHost::describe(v); }
};

std::string call(const System& system, std::string_view name, std::vector<Json> args) {
    CallHost host(system, std::move(args));
    for (const element::module::Function& f : FsModule::FUNCTIONS) {
        if (f.name != name) continue;
        auto starter = std::get<element::module::Start>(f.call).call(host);
        if (!starter) return "rejected " + described(starter.error().error());
        auto future = (*starter)();
        auto answer = testing::run(future);
        if (!answer) return "rejected " + described(answer.error().error());
        auto value = std::move(**answer).to_js_value(host);
        if (!value) return "unconverted " + value.error();
        std::string out = host.describe(value->raw());
        for (const auto& instance : host.instances) out += " " + std::string(instance->def().name);
        return out;
    }
    return "no function";
}

TEST(FsModule, CallsSettleIntoScriptValues) {
    testing::TempTree tree;
    tree.file("root/a.txt", "alpha");
    access::Capabilities caps{};
    caps.fs.read = {"${dataDir}"};
    caps.fs.write = {"${dataDir}"};
    const System system = testing::system_of(caps, std::nullopt, tree.at("root"));
    EXPECT_EQ(call(system, "readFile", {Json("a.txt"), Json("utf8")}), "\"alpha\"");
    EXPECT_EQ(call(system, "writeFile", {Json("b.txt"), Json("beta")}), "undefined");
    EXPECT_EQ(tree.read("root/b.txt"), "beta");
    EXPECT_EQ(call(system, "exists", {Json("b.txt")}), "true");
    EXPECT_EQ(call(system, "mkdir", {Json("d"), Json::parse(R"({"recursive": null})")}), "undefined");
    EXPECT_EQ(call(system, "readdir", {Json(".")}), "[\"a.txt\",\"b.txt\",\"d\"]");
    EXPECT_EQ(call(system, "rename", {Json("b.txt"), Json("c.txt")}), "undefined");
    EXPECT_EQ(call(system, "stat", {Json("c.txt")}), "[instance] Stats");
    EXPECT_EQ(call(system, "unlink", {Json("c.txt")}), "undefined");
    EXPECT_EQ(call(system, "rmdir", {Json("d")}), "undefined");
    EXPECT_EQ(call(system, "readlink", {Json("a.txt")}),
              "rejected Error: cannot read link `a.txt`: Invalid argument (os error 22) [code=EINVAL, "
              "syscall=readlink, path=a.txt]");
    EXPECT_EQ(call(system, "exists", {Json("/etc/passwd")}),
              "rejected Error: filesystem read of `/etc/passwd` is not granted by capabilities.fs.read "
              "[code=ERR_ACCESS_DENIED, permission=fs, resource=/etc/passwd]");
    EXPECT_EQ(call(system, "writeFile", {Json("x.txt")}),
              "rejected TypeError: writeFile: `data`: expected a string or Uint8Array, got undefined");
    EXPECT_EQ(call(system, "readFile", {Json("a.txt"), Json("latin1")}),
              "rejected TypeError: readFile: `encoding`: expected \"utf8\" (only UTF-8 text decoding is supported), got "
              "\"latin1\"");
    // Every function refuses a path that is not a string before anything else.
    for (const element::module::Function& f : FsModule::FUNCTIONS) {
        const std::string argument = f.name == "rename" ? "from" : "path";
        EXPECT_EQ(call(system, f.name, {Json(1)}),
                  fmt::format("rejected TypeError: {}: `{}`: expected a string, got 1", f.name, argument));
    }
    // The answer's bytes stop counting once the script has them.
    EXPECT_EQ(system.quotas.in_use(FS_BYTES).value_or(0), 0u);
    EXPECT_EQ(system.quotas.in_use(FS_PENDING).value_or(0), 0u);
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
