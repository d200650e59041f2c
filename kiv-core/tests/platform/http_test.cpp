#include "kiv-core/platform/http.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::platform {
namespace {

TEST(HttpRequest, Constructors) {
    struct Case {
        const char* method;
        const char* want;
    };
    const Case cases[] = {{"post", "POST"}, {"pOsT", "POST"}, {"GET", "GET"}, {"m\xc3\xa9thode", "M\xc3\xa9THODE"},
                          {"", ""}};
    for (const Case& c : cases) {
        const HttpRequest r = HttpRequest::make(c.method, "https://example.test/a?b");
        EXPECT_EQ(r.method, c.want) << c.method;
        EXPECT_EQ(r.url, "https://example.test/a?b");
        EXPECT_TRUE(r.headers.empty());
        EXPECT_FALSE(r.has_body());
        EXPECT_TRUE(r.follow_redirects);
    }
    const std::string borrowed = "https://example.test/feed";
    const HttpRequest from_view = HttpRequest::from(std::string_view(borrowed));
    EXPECT_EQ(from_view.method, "GET");
    EXPECT_EQ(from_view.url, borrowed);
    EXPECT_TRUE(from_view.follow_redirects);
    std::string owned(200, 'x');
    const char* bytes = owned.data();
    const HttpRequest from_owned = HttpRequest::from(std::move(owned));
    EXPECT_EQ(from_owned.url.data(), bytes) << "the text is taken over, not copied";
    EXPECT_EQ(HttpRequest::from("").url, "");
    EXPECT_TRUE(HttpRequest::from("").follow_redirects);
}

}  // namespace
}  // namespace kiv_core::platform
