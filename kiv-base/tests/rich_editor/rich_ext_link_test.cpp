// The link options, the options plugin and the three link commands through their factories: target
// checks (built-in schemes, the command's and the installed options' protocols, the options' hook),
// attributes the link mark does not declare, removing a whole link at a cursor, and the mark that
// keeps automatic linking away from what the commands hand on.

#include "kiv-base/rich_editor/extensions/link.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rl = kiv_base::rich_editor::extensions::link;
namespace rreg = kiv_base::rich_editor::commands::registry;

// Each linked text with its target: "ab->https://x; cd->y".
std::string link_cmd_marks(const Node& doc) {
    std::string out;
    doc.nodes_between(0, doc.content_size(), [&](const Node& node, size_t, const Node*, size_t) {
        if (!node.is_text()) return true;
        for (const Mark& m : node.marks()) {
            if (m.type().name() != "link") continue;
            if (!out.empty()) out += "; ";
            out += node.text() + "->" + m.attrs().to_json().dump();
        }
        return true;
    });
    return out;
}

rreg::CommandRegistry link_cmd_registry() {
    rreg::CommandRegistry r;
    rl::register_commands(r);
    return r;
}

rc::CommandFn link_cmd_make(const char* name, const Json& args) {
    auto made = link_cmd_registry().make(name, args, rich_schema());
    EXPECT_TRUE(made) << name << " " << args.dump() << ": " << (made ? "" : made.error());
    return made ? made.value() : rc::CommandFn();
}

TEST(RichLinkCommands, FactoryErrors) {
    struct LinkFactoryCase {
        const char* name;
        Json args;
        const char* error;
    };
    const std::vector<LinkFactoryCase> cases = {
        {"setLink", Json::object(), "setLink needs a string `href`"},
        {"setLink", Json::parse(R"({"href": 3})"), "setLink needs a string `href`"},
        {"setLink", Json::parse(R"(["https://a"])"), "setLink needs a string `href`"},
        {"setLink", Json(), "setLink needs a string `href`"},
        {"setLink", Json::parse(R"({"href": "https://a", "name": "anchor"})"), "the schema has no mark type `anchor`"},
        {"toggleLink", Json::parse(R"({"name": "anchor"})"), "the schema has no mark type `anchor`"},
        {"unsetLink", Json::parse(R"({"name": "anchor"})"), "the schema has no mark type `anchor`"},
    };
    const rreg::CommandRegistry r = link_cmd_registry();
    for (const LinkFactoryCase& c : cases) {
        auto made = r.make(c.name, c.args, rich_schema());
        ASSERT_FALSE(made) << c.name << " " << c.args.dump();
        EXPECT_EQ(made.error(), c.error);
    }
    // "name" that is not a string falls back to "link"; arguments that are not an object too.
    EXPECT_TRUE(r.make("toggleLink", Json(7), rich_schema()));
    EXPECT_TRUE(r.make("unsetLink", Json::parse(R"({"name": 3})"), rich_schema()));
}

TEST(RichLinkCommands, SetLink) {
    const auto with_options = [](rl::LinkOptions options) {
        return rcs::Plugins{std::make_shared<const rl::LinkConfig>(std::move(options))};
    };
    rl::LinkOptions listed;
    listed.protocols = {"gopher"};
    rl::LinkOptions refusing;
    refusing.is_allowed = std::make_shared<const std::function<bool(std::string_view)>>([](std::string_view) {
        return false;
    });
    struct SetLinkCase {
        const char* what;
        Json args;
        rcs::Plugins plugins;
        bool applies;
        const char* marks;
    };
    const std::vector<SetLinkCase> cases = {
        {"a listed scheme", Json::parse(R"({"href": "https://a.b"})"), {}, true, R"(bc->{"href":"https://a.b"})"},
        {"an unlisted scheme", Json::parse(R"({"href": "gopher://a"})"), {}, false, ""},
        {"the command's protocols", Json::parse(R"({"href": "gopher://a", "protocols": ["gopher", 1]})"), {}, true,
         R"(bc->{"href":"gopher://a"})"},
        {"the installed options' protocols", Json::parse(R"({"href": "gopher://a"})"), with_options(listed), true,
         R"(bc->{"href":"gopher://a"})"},
        {"a script scheme", Json::parse(R"~({"href": "javascript:alert(1)"})~"), {}, false, ""},
        {"a member the mark does not declare is dropped", Json::parse(R"({"href": "/x", "title": "t"})"), {},
         true, R"(bc->{"href":"/x"})"},
        {"a hook refusing everything", Json::parse(R"({"href": "https://a.b", "protocols": ["https"]})"),
         with_options(refusing), false, ""},
    };
    for (const SetLinkCase& c : cases) {
        const rcs::EditorState state = rc_state(doc({p({"a<a>bc<b>d"})}), c.plugins);
        const RcOutcome out = rc_run(link_cmd_make("setLink", c.args), state);
        EXPECT_EQ(out.dry, c.applies) << c.what;
        EXPECT_EQ(out.real, c.applies) << c.what;
        EXPECT_EQ(out.handed, c.applies ? 1u : 0u) << c.what;
        if (out.after) {
            EXPECT_EQ(link_cmd_marks(out.after->doc()), c.marks) << c.what;
        }
    }
    // The refusing hook also stops toggling on, whatever the command lists.
    const rcs::EditorState hooked = rc_state(doc({p({"a<a>bc<b>d"})}), with_options(refusing));
    EXPECT_FALSE(rc_run(link_cmd_make("toggleLink", Json::parse(R"({"href": "https://a"})")), hooked).real);
}

TEST(RichLinkCommands, ToggleAndUnset) {
    struct ToggleCase {
        const char* what;
        const char* command;
        Json args;
        RichDoc before;
        bool applies;
        const char* marks;
    };
    const std::vector<ToggleCase> cases = {
        {"toggle without href over linked text removes it", "toggleLink", Json::object(),
         doc({p({"x", a("https://a", {"<a>ab<b>"}), "y"})}), true, ""},
        {"toggle at a cursor inside a link removes the whole link", "toggleLink", Json::object(),
         doc({p({"x", a("https://a", {"a<a>b"}), "y"})}), true, ""},
        {"toggle with href over plain text adds it", "toggleLink", Json::parse(R"({"href": "mailto:a@b.c"})"),
         doc({p({"x<a>ab<b>y"})}), true, R"(ab->{"href":"mailto:a@b.c"})"},
        {"toggle with a refused href", "toggleLink", Json::parse(R"({"href": "data:x"})"),
         doc({p({"x<a>ab<b>y"})}), false, ""},
        {"unset at a cursor inside a link", "unsetLink", Json::object(),
         doc({p({"x", a("https://a", {"a<a>b"}), "y"})}), true, ""},
        {"unset with no link around", "unsetLink", Json::object(), doc({p({"x<a>y"})}), true, ""},
    };
    for (const ToggleCase& c : cases) {
        const rcs::EditorState state = rc_state(c.before);
        std::vector<rcs::Transaction> handed;
        const auto take = [&](rcs::Transaction tr) { handed.push_back(std::move(tr)); };
        const rc::CommandFn command = link_cmd_make(c.command, c.args);
        EXPECT_EQ(command(state, rc::DispatchFn(take)), c.applies) << c.what;
        for (const rcs::Transaction& tr : handed) {
            const Json* prevent = tr.get_meta("preventAutolink");
            ASSERT_TRUE(prevent) << c.what;
            EXPECT_EQ(*prevent, Json(true)) << c.what;
        }
        if (c.applies && !handed.empty()) {
            auto after = state.apply(std::move(handed.back()));
            ASSERT_TRUE(after) << c.what;
            EXPECT_EQ(link_cmd_marks(after.value().doc()), c.marks) << c.what;
        }
    }
}

TEST(RichLinkCommands, Options) {
    const rl::LinkOptions defaults = rl::LinkOptions::defaults();
    EXPECT_EQ(defaults.mark, "link");
    EXPECT_TRUE(defaults.autolink && defaults.link_on_paste && defaults.open_on_click);
    EXPECT_FALSE(defaults.enable_click_selection);
    EXPECT_EQ(defaults.default_protocol, "http");
    const rl::LinkOptions read = rl::LinkOptions::from_json(Json::parse(
        R"({"mark": "anchor", "autolink": false, "linkOnPaste": "no", "openOnClick": false,
            "enableClickSelection": true, "protocols": ["ftp", 2, "irc"], "defaultProtocol": "https"})"));
    EXPECT_EQ(read.mark, "anchor");
    EXPECT_FALSE(read.autolink);
    EXPECT_TRUE(read.link_on_paste) << "a value of another type keeps the default";
    EXPECT_FALSE(read.open_on_click);
    EXPECT_TRUE(read.enable_click_selection);
    EXPECT_EQ(read.protocols, (std::vector<std::string>{"ftp", "irc"}));
    EXPECT_EQ(read.default_protocol, "https");
    EXPECT_EQ(rl::LinkOptions::from_json(Json("x")).mark, "link");

    // The options plugin publishes its options unchanged through every transaction.
    rl::LinkOptions options;
    options.protocols = {"irc"};
    rcs::EditorState state = rc_state(doc({p({"a<a>"})}), {std::make_shared<const rl::LinkConfig>(options)});
    rcs::Transaction tr = state.tr();
    tr.insert_text("b");
    state = state.apply(std::move(tr)).value();
    ASSERT_TRUE(rl::installed_options(state));
    EXPECT_EQ(rl::installed_options(state)->protocols, options.protocols);
    EXPECT_TRUE(rl::allowed_in(state, "irc://x", {}));
    EXPECT_FALSE(rl::allowed_in(rc_state(doc({p({"a"})})), "irc://x", {}));
    EXPECT_TRUE(rl::allowed_in(rc_state(doc({p({"a"})})), "irc://x", {"irc"}));
}

}  // namespace
}  // namespace rich_command_test
