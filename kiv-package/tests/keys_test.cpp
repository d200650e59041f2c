#include "kiv-package/keys.h"
#include "kiv-package/json/strict.h"
#include "kiv-package/tests/package_maker.h"
#include "kiv-package/trust.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiv_package {
namespace {

using testing::bytes_of;
using testing::KeyPair;

TEST(PackageKeys, KeyTextReadsTheSameKeyWhateverWhiteSpaceSurroundsIt) {
    KeyPair pair = KeyPair::make();
    std::string text = pair.text();
    for (std::string variant :
         {text + "\n", "  " + text, "\t" + text + " \r\n", "\u00a0" + text + "\u3000"}) {
        auto key = PublicKey::from_base64(variant);
        ASSERT_TRUE(key) << variant;
        EXPECT_EQ(key->bytes(), pair.public_key);
    }
}

TEST(PackageKeys, MalformedKeyTextsNameTheirFault) {
    std::string good = KeyPair::make().text();
    std::string unpadded = good.substr(0, good.size() - 1);
    std::string bytes31 = testing::base64_of(std::string(31, 'a'));
    std::string bytes33 = testing::base64_of(std::string(33, 'a'));
    // The last symbol of a one-padded text carries two bits beyond the bytes: "B" sets one of them.
    std::string stray_bits = good.substr(0, 42) + "B=";
    struct Row {
        std::string text;
        std::string error;
    } rows[] = {
        {unpadded, "key: a public key is not base64: invalid length 43"},
        {good.substr(0, 10) + "!" + good.substr(11),
         "key: a public key is not base64: invalid symbol `!` at offset 10"},
        {good.substr(0, 10) + "=" + good.substr(11),
         "key: a public key is not base64: invalid padding at offset 10"},
        {"", "key: a public key must be 32 bytes"},
        {bytes31, "key: a public key must be 32 bytes"},
        {bytes33, "key: a public key must be 32 bytes"},
        {stray_bits, "key: a public key is not base64: invalid last symbol `B` at offset 42"},
        // The identity point: on the curve, but of small order.
        {testing::base64_of(std::string("\x01", 1) + std::string(31, '\0')),
         "key: not an Ed25519 public key: not the encoding of a curve point of prime order"},
    };
    for (const Row& row : rows) {
        auto key = PublicKey::from_base64(row.text);
        ASSERT_FALSE(key) << row.text;
        EXPECT_EQ(key.error().text(), row.error) << row.text;
    }
}

TEST(PackageKeys, KeyIdIsTheFirstEightBytesOfTheKeysDigestInHex) {
    KeyPair pair = KeyPair::make();
    keys::Digest digest = keys::sha256(pair.public_key);
    EXPECT_EQ(pair.key().id(), keys::hex(std::span<const uint8_t>(digest.data(), 8)));
    EXPECT_EQ(pair.key().id().size(), 16u);
    EXPECT_EQ(keys::hex(std::vector<uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
    EXPECT_EQ(keys::hex({}), "");
}

TEST(PackageKeys, FramedMessageOfNothingIsAZeroByteAndTheDigestOfNothing) {
    std::vector<uint8_t> frame = keys::framed("", {});
    ASSERT_EQ(frame.size(), 33u);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(keys::hex(std::span<const uint8_t>(frame).subspan(1)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(keys::framed("ab", bytes_of("x")).size(), 35u);
}

TEST(PackageKeys, SignatureHoldsOnlyForItsContextMessageAndLength) {
    KeyPair pair = KeyPair::make();
    PublicKey key = pair.key();
    std::vector<uint8_t> signature = pair.sign(CERTIFICATE_CONTEXT, bytes_of("body"));
    EXPECT_TRUE(key.verify(CERTIFICATE_CONTEXT, bytes_of("body"), signature));
    EXPECT_FALSE(key.verify(REVOCATIONS_CONTEXT, bytes_of("body"), signature));
    EXPECT_FALSE(key.verify(CERTIFICATE_CONTEXT, bytes_of("bodY"), signature));
    EXPECT_FALSE(KeyPair::make().key().verify(CERTIFICATE_CONTEXT, bytes_of("body"), signature));
    EXPECT_FALSE(
        key.verify(CERTIFICATE_CONTEXT, bytes_of("body"), std::span<const uint8_t>(signature).first(63)));
    std::vector<uint8_t> longer = signature;
    longer.push_back(0);
    EXPECT_FALSE(key.verify(CERTIFICATE_CONTEXT, bytes_of("body"), longer));
}

// Opens an envelope given as JSON text as a certificate under `roots`.
tl::expected<Certified, Error> open_envelope(const std::string& text, const std::vector<PublicKey>& roots) {
    auto document = json::parse(text);
    if (!document) return tl::unexpected(Error::invalid("test: " + document.error()));
    auto envelope = Signed::read(*document, document->root());
    if (!envelope) return tl::unexpected(Error::invalid("envelope: " + envelope.error()));
    return Certificate::open(*envelope, roots);
}

TEST(PackageKeys, EnvelopesAreCheckedBeforeTheirBodyIsRead) {
    KeyPair root = KeyPair::make();
    KeyPair other = KeyPair::make();
    KeyPair release = KeyPair::make();
    std::string body = testing::certificate_body(release).dump();
    nlohmann::json good = testing::envelope(root, CERTIFICATE_CONTEXT, body);
    auto with = [&](std::string_view member, nlohmann::json value) {
        nlohmann::json e = good;
        e[std::string(member)] = std::move(value);
        return e.dump();
    };
    std::vector<uint8_t> short_signature = root.sign(CERTIFICATE_CONTEXT, bytes_of(body));
    short_signature.pop_back();
    nlohmann::json without_signer = good;
    without_signer.erase("signer");
    struct Row {
        std::string name;
        std::string text;
        std::vector<PublicKey> roots;
        std::string error;
    } rows[] = {
        {"untrusted signer",
         good.dump(),
         {other.key()},
         fmt::format("signed by key `{}`, which is not trusted", root.id())},
        {"first of two roots with the id decides", good.dump(), {other.key(), root.key()}, ""},
        {"body not base64",
         with("body", "e30"),
         {root.key()},
         "not a valid kiv package: signed body: invalid length 3"},
        {"signature not base64",
         with("signature", "!!!!"),
         {root.key()},
         "not a valid kiv package: signature: invalid symbol `!` at offset 0"},
        {"signature of 63 bytes",
         with("signature", testing::base64_of(short_signature)),
         {root.key()},
         "the signature does not verify"},
        {"signed for revocations",
         testing::envelope(root, REVOCATIONS_CONTEXT, body).dump(),
         {root.key()},
         "the signature does not verify"},
        {"body not JSON and not signed",
         with("body", testing::base64_of(std::string("not json"))),
         {root.key()},
         "the signature does not verify"},
        {"extra member",
         with("comment", "x"),
         {root.key()},
         "not a valid kiv package: envelope: unknown field `comment`, expected one of `body`, `signer`, "
         "`signature` at "
         "line 1 column 172"},
        {"no signer",
         without_signer.dump(),
         {root.key()},
         "not a valid kiv package: envelope: missing field `signer` at line 1 column 266"},
    };
    for (const Row& row : rows) {
        auto opened = open_envelope(row.text, row.roots);
        if (row.error.empty()) {
            EXPECT_TRUE(opened) << row.name << ": " << opened.error().text();
            continue;
        }
        ASSERT_FALSE(opened) << row.name;
        EXPECT_EQ(opened.error().text(), row.error) << row.name;
    }
}

TEST(PackageKeys, SignedBodyFaultsNameTheField) {
    KeyPair root = KeyPair::make();
    KeyPair release = KeyPair::make();
    nlohmann::json body = testing::certificate_body(release);
    auto changed = [&](const nlohmann::json& change) {
        nlohmann::json b = body;
        b.update(change);
        return b.dump();
    };
    struct Row {
        std::string name;
        std::string body;
        std::string error;
    } rows[] = {
        {"format 2", changed({{"format", 2}}), "not a valid kiv package: certificate format 2"},
        {"extra member", changed({{"extra", 1}}),
         "not a valid kiv package: signed body: unknown field `extra`, expected one of `format`, `key`, "
         "`notBefore`, "
         "`notAfter`, `apps` at line 1 column 21"},
        {"negative time", changed({{"notBefore", -1}}),
         "not a valid kiv package: signed body: invalid value: integer `-1`, expected u64 at line 1 column "
         "115"},
        {"bad release key", changed({{"key", "abc"}}), "key: a public key is not base64: invalid length 3"},
        {"not an object", "[1]",
         "not a valid kiv package: signed body: invalid type: sequence, expected struct CertificateBody at "
         "line 1 column 3"},
        {"repeated member", R"({"format":1,"format":1})",
         "not a valid kiv package: signed body: duplicate field `format` at line 1 column 20"},
        {"nested too deep", std::string(300, '[') + std::string(300, ']'),
         "not a valid kiv package: signed body: nested more than 256 deep at line 1 column 257"},
        {"not JSON", "{",
         "not a valid kiv package: signed body: syntax error while parsing object key - unexpected end of "
         "input; expected string literal at line 1 column 1"},
    };
    for (const Row& row : rows) {
        auto opened =
            open_envelope(testing::envelope(root, CERTIFICATE_CONTEXT, row.body).dump(), {root.key()});
        ASSERT_FALSE(opened) << row.name;
        EXPECT_EQ(opened.error().text(), row.error) << row.name;
    }
}

}  // namespace
}  // namespace kiv_package
