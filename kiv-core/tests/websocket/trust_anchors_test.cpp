// Trust anchors read from PEM text, and the built-in list of public roots embedded in the program.

#include "kiv-core/runtime/io/io.h"
#include "kiv-core/tests/websocket/ws_peer.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::runtime::io {
namespace {

TEST(TrustAnchors, PemTextIsReadWholeOrRefusedWithAReason) {
    testing::TestAuthority first("a.test");
    const std::string one = first.ca_pem();
    std::string two;
    {
        testing::TestAuthority second("b.test");
        two = second.ca_pem();
    }
    // A certificate with its body cut in the middle.
    const std::string cut = one.substr(0, one.size() / 2) + "\n-----END CERTIFICATE-----\n";
    struct Case {
        const char* name;
        std::string pem;
        size_t count;         // when read
        const char* refusal;  // the start of the error text otherwise
    };
    const Case cases[] = {
        {"one certificate", one, 1, nullptr},
        {"two with comment lines around them", "# first\n" + one + "\n# second\n" + two + "# end\n", 2, nullptr},
        {"the same certificate twice", one + one, 2, nullptr},
        {"empty", "", 0, "the text holds no certificate"},
        {"only comments", "# nothing here\n", 0, "the text holds no certificate"},
        {"a damaged second certificate", one + cut, 0, "certificate 2 cannot be read: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = TrustAnchors::from_pem(c.pem);
        if (c.refusal) {
            ASSERT_FALSE(read);
            EXPECT_TRUE(read.error().starts_with(c.refusal)) << read.error();
        } else {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ((*read)->size(), c.count);
        }
    }
}

TEST(TrustAnchors, TheBuiltInRootsAreReadOnceFromTheProgram) {
    auto roots = public_roots();
    ASSERT_TRUE(roots);
    // The list is Debian's bundle of public authorities (well over a hundred of them).
    EXPECT_GT(roots->size(), 100u);
    EXPECT_EQ(public_roots(), roots);
    EXPECT_EQ(TrustAnchors::system()->size(), 0u);
    EXPECT_TRUE(TlsClient::make(roots));
    EXPECT_FALSE(TlsClient::make(nullptr));
}

}  // namespace
}  // namespace kiv_core::runtime::io
