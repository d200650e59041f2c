#include "kiv-core/image/data_uri.h"

#include <gtest/gtest.h>

namespace kiv_core::image {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(DataUri, PercentPayloadsKeepTheirMediaTypeAndDecodeEscapes) {
    struct Case {
        const char* uri;
        const char* media_type;
        std::string_view decoded;
    };
    const Case cases[] = {
        {"data:,hello", "", "hello"},
        {"data:image/svg+xml;utf8,%3Csvg%3E", "image/svg+xml;utf8", "<svg>"},
        {"data:,%zz%4", "", "%zz%4"},
        {"data:,a%2", "", "a%2"},
        {"data:,a+b", "", "a+b"},
        {"data:,%4a%4A", "", "JJ"},
        // The base64 marker only counts in lower case.
        {"data:text/plain;BASE64,aGk=", "text/plain;BASE64", "aGk="},
    };
    for (const Case& c : cases) {
        auto d = decode_data_uri(c.uri);
        ASSERT_TRUE(d) << c.uri;
        EXPECT_EQ(d->media_type, c.media_type) << c.uri;
        EXPECT_EQ(d->bytes, bytes(c.decoded)) << c.uri;
    }
}

TEST(DataUri, Base64IgnoresSpacesAndPaddingAndTakesBothAlphabets) {
    auto plain = decode_data_uri("data:image/png;base64,AAECAwQF");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->media_type, "image/png");
    EXPECT_EQ(plain->bytes, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(decode_data_uri("data:image/png;base64,AAEC\r\n Aw Q F")->bytes, plain->bytes);
    EXPECT_EQ(decode_data_uri("data:image/png;base64,aGk=")->bytes, bytes("hi"));
    EXPECT_EQ(decode_data_uri("data:image/png;base64,aGk")->bytes, bytes("hi"));
    EXPECT_EQ(decode_data_uri("data:image/png;base64,a=G=k")->bytes, bytes("hi"));
    EXPECT_EQ(decode_data_uri("data:x;base64,-_-_")->bytes, decode_data_uri("data:x;base64,+/+/")->bytes);
    EXPECT_EQ(decode_data_uri("data:x;base64,-/+_")->bytes, decode_data_uri("data:x;base64,+/+/")->bytes);
    EXPECT_EQ(decode_data_uri("data:image/png;base64,iVBO")->bytes.size(), 3u);
}

TEST(DataUri, FailuresSayWhatIsWrong) {
    EXPECT_EQ(decode_data_uri("DATA:,x").error(), "not a data: URI");
    EXPECT_EQ(decode_data_uri("https://x/a.png").error(), "not a data: URI");
    EXPECT_EQ(decode_data_uri("data:image/png").error(), "malformed data: URI");
    EXPECT_EQ(decode_data_uri("data:;base64").error(), "malformed data: URI");
    EXPECT_EQ(decode_data_uri("data:image/png;base64,aG$k").error(), "invalid base64 in a data: URI");
    EXPECT_EQ(decode_data_uri("data:image/png;base64,aG*k").error(), "invalid base64 in a data: URI");
}

TEST(DataKey, EqualBytesShareAKeyWhateverTheTypeParameters) {
    auto a = bytes("abc");
    // SHA-256("abc") begins ba7816bf8f01cfea414140de5dae2223.
    EXPECT_EQ(data_key("image/png", a), "data:image/png;kiv-key=ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ(data_key("image/png;charset=x", a), data_key("image/png", a));
    EXPECT_NE(data_key("image/png", bytes("abd")), data_key("image/png", a));
    EXPECT_EQ(data_key("", {}), "data:;kiv-key=e3b0c44298fc1c149afbf4c8996fb924");
}

}  // namespace
}  // namespace kiv_core::image
