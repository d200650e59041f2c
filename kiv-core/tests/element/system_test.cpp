#include "kiv-core/element/system.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "kiv-core/fatal.h"
#include "kiv-core/url_scheme/app_url.h"

namespace kiv_core::element::system {
namespace {

TEST(JsError, WithCodeOnTypeErrorKeepsTheTypeErrorClass) {
    JsError e = JsError::type_error("bad").with_code("ERR_X");
    EXPECT_EQ(e.form(), JsError::Form::WithFields);
    EXPECT_EQ(e.error_class(), 0);
    EXPECT_EQ(e.message(), "bad");
    ASSERT_TRUE(e.fields());
    ASSERT_EQ(e.fields()->fields.size(), 1u);
    EXPECT_EQ(e.fields()->fields[0].first, "code");
    EXPECT_EQ(e.fields()->fields[0].second, Json("ERR_X"));
}

TEST(JsError, ALaterFieldOfTheSameNameReplacesAndMovesToTheEnd) {
    JsError e = JsError::error("m").with("code", "A").with("other", uint16_t{7}).with("code", "B");
    const auto& fields = e.fields()->fields;
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].first, "other");
    EXPECT_TRUE(json_equal(fields[0].second, Json(uint64_t{7})));
    EXPECT_EQ(fields[1].first, "code");
    EXPECT_EQ(fields[1].second, Json("B"));
}

TEST(JsError, AccessDeniedCarriesCodePermissionAndResourceInOrder) {
    JsError e = JsError::access_denied("network access is not granted", "network", "example.com:443");
    EXPECT_EQ(e.error_class(), 2);
    EXPECT_EQ(e.message(), "network access is not granted");
    const auto& f = e.fields()->fields;
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].first, "code");
    EXPECT_EQ(f[0].second, Json("ERR_ACCESS_DENIED"));
    EXPECT_EQ(f[1].first, "permission");
    EXPECT_EQ(f[1].second, Json("network"));
    EXPECT_EQ(f[2].first, "resource");
}

TEST(JsError, CopiesAreDeep) {
    JsError a = JsError::range_error("r").with("code", "C");
    JsError b = a;
    a = std::move(a).with("code", "D");
    EXPECT_EQ(b.fields()->fields[0].second, Json("C"));
    EXPECT_EQ(b.error_class(), 1);
}

TEST(IoCode, NamesOperatingSystemErrorsBySymbolThenByKind) {
    struct Case {
        IoError error;
        std::optional<std::string_view> code;
    } cases[] = {
        {IoError::os(ENOENT), "ENOENT"},
        {IoError::os(EPERM), "EPERM"},  // named by number, although its kind is permission denied
        {IoError::os(EAGAIN), "EAGAIN"},
        {IoError::os(ELOOP), "ELOOP"},
        {IoError::os(ENOTEMPTY), "ENOTEMPTY"},
        {IoError::os(ETIMEDOUT), "ETIMEDOUT"},
        {IoError::os(ECONNREFUSED), "ECONNREFUSED"},
        {IoError::os(ENOSYS), "ENOTSUP"},
        {IoError::os(EDEADLK), "EDEADLK"},
        {IoError::os(ESTALE), std::nullopt},
        {IoError::of_kind(IoErrorKind::TimedOut, "timed out"), "ETIMEDOUT"},
        {IoError::of_kind(IoErrorKind::InvalidData, "bad data"), std::nullopt},
        {IoError::of_kind(IoErrorKind::FilesystemLoop, "loop"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(io_code(c.error), c.code) << c.error.text();
}

TEST(IoCode, ConversionToJsErrorAddsTheCodeWhenThereIsOne) {
    JsError e = to_js_error(IoError::os(ENOENT));
    EXPECT_EQ(e.message(), "No such file or directory (os error 2)");
    EXPECT_EQ(e.fields()->fields[0].second, Json("ENOENT"));
    JsError plain = to_js_error(IoError::of_kind(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
    EXPECT_EQ(plain.form(), JsError::Form::Error);
    EXPECT_EQ(plain.message(), "stream did not contain valid UTF-8");
}

TEST(Quotas, RefusedReservationLeavesTheCounterAndReleaseFreesRoom) {
    Quotas q;
    std::vector<Held> held;
    for (int i = 0; i < 32; ++i) held.push_back(*q.take("net.sockets", 32));
    EXPECT_FALSE(q.take("net.sockets", 32));
    EXPECT_EQ(q.in_use("net.sockets"), 32u);
    held.pop_back();
    EXPECT_EQ(q.in_use("net.sockets"), 31u);
    EXPECT_TRUE(q.take("net.sockets", 32));
}

TEST(Quotas, ZeroAmountOverflowAndFirstRefusal) {
    Quotas q;
    EXPECT_TRUE(q.reserve("fs.bytes", 0, 0));
    EXPECT_FALSE(q.reserve("x", 5, 4));
    EXPECT_EQ(q.in_use("x"), 0u);  // a refused first reservation still files the counter
    auto big = q.reserve("y", UINT64_MAX, UINT64_MAX);
    ASSERT_TRUE(big);
    EXPECT_FALSE(q.reserve("y", 1, UINT64_MAX));
    Quotas shared = q;
    EXPECT_EQ(shared.in_use("y"), UINT64_MAX);
}

struct Registry {
    static inline std::vector<std::string>* log = nullptr;
    std::string name = "first";
    void close() { log->push_back("closed " + name); }
};
struct Other {
    int value = 0;
};
struct Closer {
    static inline std::vector<std::string>* log = nullptr;
    void close() { log->push_back("closer"); }
};

TEST(Locals, GetGivesOneObjectPerTypeAndCloseAllClosesInOrderOfFirstUse) {
    std::vector<std::string> log;
    Registry::log = &log;
    Closer::log = &log;
    Locals locals;
    auto c = locals.get<Closer>();
    auto a = locals.get<Registry>();
    a->name = "mine";
    EXPECT_EQ(locals.get<Registry>(), a);
    locals.get<Other>()->value = 3;
    EXPECT_EQ(locals.get<Other>()->value, 3);
    locals.close_all();
    EXPECT_EQ(log, (std::vector<std::string>{"closer", "closed mine"}));
    auto fresh = locals.get<Registry>();
    EXPECT_NE(fresh, a);
    EXPECT_EQ(fresh->name, "first");
}

TEST(Stop, RunsItsUnsubscribeAtMostOnce) {
    int runs = 0;
    Stop stop([&] { ++runs; });
    Stop share = stop;
    EXPECT_TRUE(share.armed());
    stop.stop();
    share.stop();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(stop.armed());
}

TEST(System, ANewSystemHasItsOwnDeepLinkStateUntilAHostSharesOne) {
    System a(access::Access::all(), std::nullopt, {}, Quotas());
    System b(access::Access::all(), std::nullopt, {}, Quotas());
    ASSERT_NE(a.app_url, nullptr);
    ASSERT_NE(b.app_url, nullptr);
    EXPECT_NE(a.app_url, b.app_url);
    EXPECT_FALSE(a.app_url->url);
    auto shared = std::make_shared<url_scheme::AppUrlState>();
    shared->url = "tidings://feed/1";
    System c = std::move(a).with_app_url(shared);
    EXPECT_EQ(c.app_url, shared);
}

}  // namespace
}  // namespace kiv_core::element::system
