// The component setters of a script's URL object: a table of (URL, setter, value, resulting href),
// refused values included, then the limit on a setter's value.

#include "kiv-core/url/url.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::url {
namespace {

enum class Setter : uint8_t { Protocol, Username, Password, Host, Hostname, Port, Pathname, Search, Hash };

void apply_setter(Url& url, Setter setter, std::string_view value) {
    switch (setter) {
    case Setter::Protocol: set_protocol(url, value); break;
    case Setter::Username: set_username(url, value); break;
    case Setter::Password: set_password(url, value); break;
    case Setter::Host: set_host(url, value); break;
    case Setter::Hostname: set_hostname(url, value); break;
    case Setter::Port: set_port(url, value); break;
    case Setter::Pathname: set_pathname(url, value); break;
    case Setter::Search: set_search(url, value); break;
    case Setter::Hash: set_hash(url, value); break;
    }
}

struct SetterCase {
    const char* href;
    Setter setter;
    std::string value;
    const char* expected;
};

TEST(UrlSetters, EachSetterChangesItsComponentOrRefusesTheValue) {
    using S = Setter;
    const SetterCase cases[] = {
        // The scheme changes only within its kind; a default port goes with the change.
        {"a://example.net", S::Protocol, "b", "b://example.net"},
        {"http://example.net", S::Protocol, "b", "http://example.net/"},
        {"a://example.net", S::Protocol, "http", "a://example.net"},
        {"https://example.net:1234", S::Protocol, "http", "http://example.net:1234/"},
        {"https://example.net:80", S::Protocol, "http", "http://example.net/"},
        {"http://example.net", S::Protocol, "HTTPS", "https://example.net/"},
        {"http://example.net", S::Protocol, "https:foo : bar", "https://example.net/"},
        {"http://test@example.net", S::Protocol, "file", "http://test@example.net/"},
        {"http://example.net:8080", S::Protocol, "file", "http://example.net:8080/"},
        {"file:///test", S::Protocol, "https", "file:///test"},
        {"mailto:me@example.net", S::Protocol, "http", "mailto:me@example.net"},
        {"http://example.net", S::Protocol, "", "http://example.net/"},
        {"http://example.net", S::Protocol, "ht tp", "http://example.net/"},
        {"http://example.net", S::Protocol, "\xC3\xA9", "http://example.net/"},
        {"http://example.net", S::Protocol, "1http", "http://example.net/"},
        // User information needs a host and no file scheme; it is percent-encoded whole.
        {"unix:/run/foo.socket", S::Username, "me", "unix:/run/foo.socket"},
        {"file:///home/me", S::Username, "me", "file:///home/me"},
        {"http://example.net", S::Username, "me", "http://me@example.net/"},
        {"http://:secret@example.net", S::Username, "me", "http://me:secret@example.net/"},
        {"http://me@example.net", S::Username, "", "http://example.net/"},
        {"http://me:secret@example.net", S::Username, "", "http://:secret@example.net/"},
        {"http://example.net", S::Username, std::string("\x00\x01\t\n\r\x1f !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~\x7f", 46) + "\xC3\x89",
         "http://%00%01%09%0A%0D%1F%20!%22%23$%&'()*+,-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az%7B%7C%7D~%7F%C3%89@example.net/"},
        {"http://example.net", S::Password, "secret", "http://:secret@example.net/"},
        {"http://me:secret@example.net", S::Password, "", "http://me@example.net/"},
        {"http://example.net", S::Password, "a:b@c", "http://:a%3Ab%40c@example.net/"},
        {"sc:///x", S::Password, "p", "sc:///x"},
        // Host: a port after it is taken too; a refused port keeps the new host.
        {"http://example.net", S::Host, "example.com:8080", "http://example.com:8080/"},
        {"http://example.net:8080", S::Host, "example.com", "http://example.com:8080/"},
        {"http://example.net:8080", S::Host, "example.com:", "http://example.com:8080/"},
        {"http://example.net", S::Host, "example.com:65536", "http://example.com/"},
        {"http://example.net/path", S::Host, "example.com:8080stuff2", "http://example.com:8080/path"},
        {"http://example.net", S::Host, "", "http://example.net/"},
        {"sc://x/", S::Host, "", "sc:///"},
        {"sc://test@x/", S::Host, "", "sc://test@x/"},
        {"sc://x:12/", S::Host, "", "sc://x:12/"},
        {"sc://x/", S::Host, std::string("\0", 1), "sc://x/"},
        {"mailto:me@example.net", S::Host, "example.com", "mailto:me@example.net"},
        {"http://example.net", S::Host, "[::1]:8080", "http://[::1]:8080/"},
        {"http://example.net", S::Host, "example.com?stuff", "http://example.com/"},
        {"http://example.net", S::Host, "example.com#stuff", "http://example.com/"},
        {"http://example.net", S::Host, "example.com/stuff", "http://example.com/"},
        {"http://example.net", S::Host, "example.com\\stuff", "http://example.com/"},
        {"sc://example.net", S::Host, "example.com\\stuff", "sc://example.net"},
        {"http://example.net", S::Host, "0x7F000001:8080", "http://127.0.0.1:8080/"},
        {"http://example.net", S::Host, "b\xC3\xBC" "cher.de", "http://xn--bcher-kva.de/"},
        {"http://example.net", S::Host, "a b", "http://example.net/"},
        {"file://y/", S::Host, "x:123", "file://y/"},
        {"file://y/", S::Host, "loc%41lhost", "file:///"},
        {"file://hi/x", S::Host, "", "file:///x"},
        // Hostname stops short of a port: a colon refuses the whole value.
        {"http://example.net/path", S::Hostname, "example.com", "http://example.com/path"},
        {"http://example.net:8080/path", S::Hostname, "example.com", "http://example.com:8080/path"},
        {"http://example.net/path", S::Hostname, "example.com:8080", "http://example.net/path"},
        {"http://example.net/path", S::Hostname, "example.com/x", "http://example.com/path"},
        {"file://y/", S::Hostname, "x:123", "file://y/"},
        {"mailto:me@example.net", S::Hostname, "example.com", "mailto:me@example.net"},
        // Port: digits up to the first other character; nothing for hosts that cannot have one.
        {"http://example.net", S::Port, "8080", "http://example.net:8080/"},
        {"http://example.net:8080", S::Port, "", "http://example.net/"},
        {"http://example.net:8080", S::Port, "80", "http://example.net/"},
        {"https://example.net", S::Port, "8080stuff", "https://example.net:8080/"},
        {"http://example.net:8080", S::Port, "randomstring", "http://example.net:8080/"},
        {"http://example.net", S::Port, "65536", "http://example.net/"},
        {"http://example.net/path", S::Port, "8080?stuff", "http://example.net:8080/path"},
        {"http://example.net", S::Port, "\t8080", "http://example.net:8080/"},
        {"non-special://example.net:8080", S::Port, "65535", "non-special://example.net:65535"},
        {"file://test/", S::Port, "12", "file://test/"},
        {"unix:/run/foo.socket", S::Port, "12", "unix:/run/foo.socket"},
        {"sc://x/", S::Port, "12", "sc://x:12/"},
        // Pathname: "?" and "#" are part of the path here; an opaque path cannot change.
        {"mailto:me@example.net", S::Pathname, "/foo", "mailto:me@example.net"},
        {"unix:/run/foo.socket?timeout=10", S::Pathname, "/var/log/../run/bar.socket", "unix:/var/run/bar.socket?timeout=10"},
        {"https://example.net#nav", S::Pathname, "home", "https://example.net/home#nav"},
        {"https://example.net#nav", S::Pathname, "../home", "https://example.net/home#nav"},
        {"a:/", S::Pathname, "?x#y", "a:/%3Fx%23y"},
        {"http://example.net/a", S::Pathname, "", "http://example.net/"},
        {"http://example.net/a", S::Pathname, " a ", "http://example.net/%20a%20"},
        {"sc://example.net/a", S::Pathname, "", "sc://example.net"},
        {"sc:/a", S::Pathname, "", "sc:/"},
        {"sc:/a", S::Pathname, "//p", "sc:/.//p"},
        {"file:///x", S::Pathname, "C|", "file:///C:"},
        {"http://example.net", S::Pathname, "\\a\\b", "http://example.net/a/b"},
        // Search: one leading "?" goes; "#" is part of the query here.
        {"https://example.net#nav", S::Search, "lang=fr", "https://example.net/?lang=fr#nav"},
        {"https://example.net?lang=en-US#nav", S::Search, "?", "https://example.net/?#nav"},
        {"https://example.net?lang=en-US#nav", S::Search, "", "https://example.net/#nav"},
        {"https://example.net", S::Search, "??lang=fr", "https://example.net/??lang=fr"},
        {"a:/", S::Search, "#x", "a:/?%23x"},
        {"https://example.net", S::Search, "a b'", "https://example.net/?a%20b%27"},
        {"sc://x", S::Search, "a'b", "sc://x?a'b"},
        {"data:space ?query", S::Search, "", "data:space%20"},
        // Hash: one leading "#" goes; tabs and line breaks are dropped.
        {"https://example.net", S::Hash, "main", "https://example.net/#main"},
        {"https://example.net#nav", S::Hash, "", "https://example.net/"},
        {"https://example.net?lang=en-US#nav", S::Hash, "##nav", "https://example.net/?lang=en-US##nav"},
        {"http://example.net", S::Hash, "#a b", "http://example.net/#a%20b"},
        {"javascript:alert(1)", S::Hash, "castle", "javascript:alert(1)#castle"},
        {"http://example.net", S::Hash, "a\tb\n", "http://example.net/#ab"},
        {"data:space #frag", S::Hash, "", "data:space%20"},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(std::string(c.href) + " <- " + std::to_string(int(c.setter)) + " \"" + c.value + "\"");
        auto url = parse(c.href);
        ASSERT_TRUE(url.has_value());
        apply_setter(*url, c.setter, c.value);
        EXPECT_EQ(url->href(), c.expected);
        // What a setter leaves reads back as the same URL.
        auto again = parse(url->href());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->href(), url->href());
    }
}

TEST(UrlSetters, HrefReplacesTheWholeUrlOrRefusesAndKeepsIt) {
    auto url = parse("https://example.net/a?b#c");
    ASSERT_TRUE(url.has_value());
    EXPECT_FALSE(set_href(*url, "not a url"));
    EXPECT_EQ(url->href(), "https://example.net/a?b#c");
    EXPECT_FALSE(set_href(*url, "/relative"));
    EXPECT_EQ(url->href(), "https://example.net/a?b#c");
    EXPECT_TRUE(set_href(*url, "  HTTP://Other.example:80/x  "));
    EXPECT_EQ(url->href(), "http://other.example/x");
}

TEST(UrlSetters, ValuesPastTheInputLimitAreRefused) {
    auto url = parse("https://example.net/");
    ASSERT_TRUE(url.has_value());
    const std::string huge(MAX_INPUT_BYTES + 1, 'a');
    for (Setter setter : {Setter::Protocol, Setter::Username, Setter::Password, Setter::Host, Setter::Hostname,
                          Setter::Port, Setter::Pathname, Setter::Search, Setter::Hash}) {
        apply_setter(*url, setter, huge);
        EXPECT_EQ(url->href(), "https://example.net/");
    }
    EXPECT_FALSE(set_href(*url, "https://example.net/" + huge));
    // At the limit the value is taken.
    set_search(*url, std::string(MAX_INPUT_BYTES, 'q'));
    EXPECT_EQ(url->search().size(), MAX_INPUT_BYTES + 1);
}

}  // namespace
}  // namespace kiv_core::url
