// The stream classes as scripts meet them: each case of the script files under tests/streams runs
// in a fresh script host, and reports its own result.

#include "kiv-js/tests/web_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kiv_js::testing {
namespace {

std::string streams_read_file(const std::string& name) {
    const char* root = std::getenv("KIV_SOURCE_DIR");
    std::string path = std::string(root ? root : ".") + "/kiv-js/tests/streams/" + name;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> streams_case_names(const std::string& list) {
    // The list is a JSON array of strings without escapes beyond \" (our own case names).
    std::vector<std::string> out;
    std::string current;
    bool inside = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (!inside) {
            if (c == '"') inside = true;
            continue;
        }
        if (c == '\\' && i + 1 < list.size()) {
            current += list[++i];
        } else if (c == '"') {
            out.push_back(current);
            current.clear();
            inside = false;
        } else {
            current += c;
        }
    }
    return out;
}

class StreamScripts : public ::testing::TestWithParam<const char*> {};

TEST_P(StreamScripts, EveryCasePasses) {
    const std::string harness = streams_read_file("harness.js");
    const std::string cases = streams_read_file(GetParam());
    ASSERT_FALSE(cases.empty()) << GetParam();
    const std::string source = harness + "\n" + cases;
    std::vector<std::string> names;
    {
        WebHost f;
        ASSERT_EQ(f.run(source), "");
        names = streams_case_names(f.value("__names()"));
    }
    ASSERT_FALSE(names.empty());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(std::string(GetParam()) + ": " + names[i]);
        WebHost f;
        ASSERT_EQ(f.run(source), "");
        EXPECT_EQ(f.run("__run(" + std::to_string(i) + ")"), "");
        const std::string result = f.value("__result");
        EXPECT_EQ(result, "ok") << names[i];
        EXPECT_TRUE(f.errors.empty()) << names[i] << ": " << (f.errors.empty() ? "" : f.errors.front());
        EXPECT_TRUE(f.rejections.empty()) << names[i] << ": " << (f.rejections.empty() ? "" : f.rejections.front());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, StreamScripts,
                         ::testing::Values("strategies.js", "readable.js", "byte.js", "writable.js", "transform.js",
                                           "piping.js", "encoding.js"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace kiv_js::testing
