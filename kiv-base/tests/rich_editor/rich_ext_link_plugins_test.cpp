// The link plugins through the editor state: addresses linked as white space is typed after them
// (and when Enter splits their paragraph), what automatic linking leaves alone (code, undo, marked
// transactions), pasting an address over a selection and addresses inside pasted content, clicks
// that select or open a link, and the link extent around a position.

#include "kiv-base/rich_editor/commands/base.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/link_plugins.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/rich_editor/rich_command_support.h"
#include "kiv-base/tests/rich_editor/rich_ext_events_support.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/log/log.h"
#include "kiv-host/headless/system.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rich_command_test {
namespace {

namespace rl = kiv_base::rich_editor::extensions::link;
namespace rhi = kiv_base::rich_editor::extensions::history;

std::string link_plug_marks(const Node& doc) {
    std::string out;
    doc.nodes_between(0, doc.content_size(), [&](const Node& node, size_t, const Node*, size_t) {
        if (!node.is_text()) return true;
        for (const Mark& m : node.marks()) {
            if (m.type().name() != "link") continue;
            if (!out.empty()) out += "; ";
            out += node.text() + "->" + m.attrs().get("href")->get<std::string>();
        }
        return true;
    });
    return out;
}

// Types the text character by character, each a transaction through `EditorState::apply`.
rcs::EditorState link_plug_type(rcs::EditorState state, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = kiv_core::text::utf8_length_at(text, i);
        rcs::Transaction tr = state.tr();
        tr.insert_text(text.substr(i, n));
        i += n;
        state = state.apply(std::move(tr)).value();
    }
    return state;
}

rcs::EditorState link_plug_state(const RichDoc& d, rl::LinkOptions options = {}, rcs::Plugins extra = {}) {
    rcs::Plugins plugins = rl::link(options);
    plugins.insert(plugins.end(), extra.begin(), extra.end());
    return rc_state(d, std::move(plugins));
}

TEST(RichLinkPlugins, AutolinkWhileTyping) {
    struct TypedLinkCase {
        const char* what;
        RichDoc before;
        const char* typed;
        const char* marks;
    };
    const std::vector<TypedLinkCase> cases = {
        {"an address then a space", doc({p({"see <a>"})}), "https://a.io/x ", "https://a.io/x->https://a.io/x"},
        {"a bare domain gets the default protocol", doc({p({"<a>"})}), "example.com\t", "example.com->http://example.com"},
        {"an e-mail address", doc({p({"<a>"})}), "ann@mail.org\xC2\xA0", "ann@mail.org->mailto:ann@mail.org"},
        {"a full stop before the space", doc({p({"<a>"})}), "https://a.io. ", ""},
        {"inside parentheses only the address", doc({p({"<a>"})}), "(https://a.io) ", "https://a.io->https://a.io"},
        {"no white space typed yet", doc({p({"<a>"})}), "https://a.io", ""},
        {"a single-label host", doc({p({"<a>"})}), "localhost ", ""},
        {"an unlisted scheme", doc({p({"<a>"})}), "gopher://x.y ", ""},
        {"inside inline code", doc({p({code({"x<a>"})})}), "https://a.io ", ""},
        {"after earlier text with non-ASCII", doc({p({"\xC3\xA9\xF0\x9F\x98\x80 <a>"})}), "a.io ", "a.io->http://a.io"},
        {"the last of two words", doc({p({"<a>"})}), "a.io b.io ", "a.io->http://a.io; b.io->http://b.io"},
    };
    for (const TypedLinkCase& c : cases) {
        const rcs::EditorState after = link_plug_type(link_plug_state(c.before), c.typed);
        EXPECT_EQ(link_plug_marks(after.doc()), c.marks) << c.what;
    }
    // The space stays unlinked, and the linking transaction says where it comes from.
    rcs::EditorState state = link_plug_type(link_plug_state(doc({p({"<a>"})})), "a.io");
    rcs::Transaction space = state.tr();
    space.insert_text(" ");
    auto applied = state.apply_transaction(std::move(space));
    ASSERT_TRUE(applied);
    ASSERT_EQ(applied.value().transactions.size(), 2u);
    EXPECT_EQ(applied.value().transactions[1].origin()->text(), "plugin:autolink");
    EXPECT_EQ(applied.value().state.doc().text_form(), "doc(paragraph(link(\"a.io\"), \" \"))");
    // Without the option nothing links.
    rl::LinkOptions off;
    off.autolink = false;
    EXPECT_EQ(link_plug_marks(link_plug_type(link_plug_state(doc({p({"<a>"})}), off), "a.io ").doc()), "");
}

std::string link_plug_repeat(std::string_view text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
}

// A text typed at once (a script's insert, an input method's commit) whose last word or the white
// space after it runs far back from its end, or with characters of several UTF-16 units and inline
// leaves before the word: the address found and the range it links are those of the whole text.
TEST(RichLinkPlugins, AutolinkAfterLongText) {
    struct LongTextCase {
        const char* what;
        RichDoc before;
        std::string typed;
        std::string marks;
    };
    const std::string path = "a.io/" + std::string(300, 'p');
    const std::string accents = link_plug_repeat("\xC3\xA9\xF0\x9F\x98\x80 ", 200);
    const std::vector<LongTextCase> cases = {
        {"many words before the address", doc({p({"<a>"})}), link_plug_repeat("word ", 400) + "https://a.io/x ",
         "https://a.io/x->https://a.io/x"},
        {"an address longer than a short look back", doc({p({"<a>"})}), "see " + path + " ",
         path + "->http://" + path},
        {"an address that is the whole text", doc({p({"<a>"})}), path + " ", path + "->http://" + path},
        {"much white space after the address", doc({p({"<a>"})}), "x b.io" + std::string(500, ' '),
         "b.io->http://b.io"},
        {"characters of two and four bytes before it", doc({p({"<a>"})}), accents + "c.io ", "c.io->http://c.io"},
        {"the same already in the paragraph", doc({p({(accents + "<a>").c_str()})}), "x d.io ", "d.io->http://d.io"},
        {"inline leaves before it", doc({p({"x", br(), img("i.png"), (accents + "<a>").c_str()})}),
         link_plug_repeat("y ", 300) + "e.io ", "e.io->http://e.io"},
        {"a leaf right before the address", doc({p({accents.c_str(), img("i.png"), "<a>"})}), "f.io ",
         "f.io->http://f.io"},
        {"a long text without white space at its end", doc({p({"<a>"})}), link_plug_repeat("word ", 400) + "g.io",
         ""},
        {"a long word that is no address", doc({p({"<a>"})}), "h " + std::string(400, 'q') + " ", ""},
    };
    for (const LongTextCase& c : cases) {
        rcs::EditorState state = link_plug_state(c.before);
        rcs::Transaction tr = state.tr();
        tr.insert_text(c.typed);
        const rcs::EditorState after = state.apply(std::move(tr)).value();
        EXPECT_EQ(link_plug_marks(after.doc()), c.marks) << c.what;
    }
    // Content of several paragraphs replaced at once: the last word of the first is linked.
    const rcs::EditorState state = link_plug_state(doc({p({"<a>"})}));
    const auto paragraph = [](const std::string& text) {
        const Schema& s = rich_schema();
        return s.node("paragraph", std::nullopt, Fragment::from(s.text(text, {})), {}).value();
    };
    const Node first = paragraph(accents + "k.io");
    const Node second = paragraph("next");
    rcs::Transaction tr = state.tr();
    (void)tr.replace_range(1, 1, Slice(Fragment::from(std::vector<Node>{first, second}), 1, 1));
    const rcs::EditorState after = state.apply(std::move(tr)).value();
    EXPECT_EQ(link_plug_marks(after.doc()), "k.io->http://k.io");
}

TEST(RichLinkPlugins, AutolinkOnEnter) {
    rcs::EditorState state = link_plug_type(link_plug_state(doc({p({"<a>"})})), "go to a.io");
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    const rc::DispatchFn hand_on(take);
    ASSERT_TRUE(rc::base::split_block(state, &hand_on));
    state = state.apply(std::move(*handed)).value();
    EXPECT_EQ(state.doc().text_form(), "doc(paragraph(\"go to \", link(\"a.io\")), paragraph)");
}

TEST(RichLinkPlugins, AutolinkLeavesAlone) {
    const RichDoc d = doc({p({"a.io<a>"})});
    // A marked transaction is left alone unless the mark is false.
    for (const auto& [value, marks] : std::vector<std::pair<Json, const char*>>{
             {Json(true), ""}, {Json("yes"), ""}, {Json(false), "a.io->http://a.io"}}) {
        rcs::EditorState state = link_plug_state(d);
        rcs::Transaction tr = state.tr();
        tr.insert_text(" ");
        tr.set_meta("preventAutolink", value);
        EXPECT_EQ(link_plug_marks(state.apply(std::move(tr)).value().doc()), marks) << value.dump();
    }
    // Undo restoring a typed space does not link the address before it.
    rcs::EditorState state = link_plug_state(doc({p({"a.io <a>"})}), {}, {rhi::history()});
    rcs::Transaction del = state.tr();
    del.delete_(5, 6);
    state = state.apply(std::move(del)).value();
    std::optional<rcs::Transaction> handed;
    const auto take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
    const rc::DispatchFn hand_on(take);
    ASSERT_TRUE(rhi::undo(state, &hand_on));
    state = state.apply(std::move(*handed)).value();
    EXPECT_EQ(state.doc().text_form(), "doc(paragraph(\"a.io \"))");
    // No link mark type in the schema: nothing happens.
    rl::LinkOptions other;
    other.mark = "anchor";
    EXPECT_EQ(link_plug_type(link_plug_state(doc({p({"<a>"})}), other), "a.io ").doc().text_form(),
              "doc(paragraph(\"a.io \"))");
}

Slice link_plug_text_slice(const std::string& text) { return Slice(Fragment::from(rich_schema().text(text, {})), 0, 0); }

TEST(RichLinkPlugins, PasteOverSelection) {
    const rcs::EditorState state = link_plug_state(doc({p({"see <a>here<b> now"})}));
    const auto paste = std::static_pointer_cast<const rl::PasteLink>(state.plugins().back());
    std::vector<rcs::Transaction> handed;
    const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.push_back(std::move(tr)); };
    struct PasteCase {
        const char* pasted;
        bool handled;
    };
    for (const PasteCase& c : std::vector<PasteCase>{{"https://a.io/x", true},
                                                     {"a.io", true},
                                                     {"a.io.", false},
                                                     {"see a.io", false},
                                                     {"localhost", false},
                                                     {"", false}}) {
        EXPECT_EQ(paste->handle_paste(state, link_plug_text_slice(c.pasted), nullptr), c.handled) << c.pasted;
    }
    ASSERT_TRUE(paste->handle_paste(rcs::PasteInput{&state, link_plug_text_slice("https://a.io/x"), &take}));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(*handed[0].get_meta("preventAutolink"), Json(true));
    EXPECT_EQ(handed[0].origin()->text(), "paste");
    const rcs::EditorState after = state.apply(std::move(handed[0])).value();
    EXPECT_EQ(after.doc().text_form(), "doc(paragraph(\"see \", link(\"here\"), \" now\"))");
    EXPECT_EQ(link_plug_marks(after.doc()), "here->https://a.io/x");
    // An empty selection is not handled here.
    const rcs::EditorState cursor = link_plug_state(doc({p({"see <a>"})}));
    EXPECT_FALSE(paste->handle_paste(cursor, link_plug_text_slice("https://a.io"), nullptr));
    rl::LinkOptions off;
    off.link_on_paste = false;
    EXPECT_FALSE(rl::PasteLink(off).handle_paste(state, link_plug_text_slice("https://a.io"), nullptr));
}

// Through the state's paste path, as the editor view pastes.
TEST(RichLinkPlugins, PastePath) {
    struct PastePathCase {
        const char* what;
        RichDoc before;
        rl::LinkOptions options;
        std::string pasted;
        const char* doc;
        const char* marks;
    };
    rl::LinkOptions no_autolink;
    no_autolink.autolink = false;
    const std::vector<PastePathCase> cases = {
        {"one address over a selected word", doc({p({"see <a>here<b> now"})}), {}, "https://a.io",
         "doc(paragraph(\"see \", link(\"here\"), \" now\"))", "here->https://a.io"},
        {"one address at a cursor", doc({p({"see <a>"})}), {}, "https://a.io",
         "doc(paragraph(\"see \", link(\"https://a.io\")))", "https://a.io->https://a.io"},
        {"two addresses and words", doc({p({"<a>"})}), {}, "go a.io or b.org now",
         "doc(paragraph(\"go \", link(\"a.io\"), \" or \", link(\"b.org\"), \" now\"))",
         "a.io->http://a.io; b.org->http://b.org"},
        {"into a code block", doc({pre({"<a>"})}), {}, "go a.io", "doc(code_block(\"go a.io\"))", ""},
        {"without automatic linking", doc({p({"<a>"})}), no_autolink, "a.io", "doc(paragraph(\"a.io\"))", ""},
    };
    for (const PastePathCase& c : cases) {
        const rcs::EditorState after = ext_paste(link_plug_state(c.before, c.options), link_plug_text_slice(c.pasted));
        EXPECT_EQ(after.doc().text_form(), c.doc) << c.what;
        EXPECT_EQ(link_plug_marks(after.doc()), c.marks) << c.what;
    }
}

TEST(RichLinkPlugins, PastedContentLinked) {
    const rl::PasteLink paste{rl::LinkOptions{}};
    const rcs::EditorState in_text = link_plug_state(doc({p({"x<a>"})}));
    const rcs::EditorState in_code = link_plug_state(doc({pre({"x<a>"})}));
    struct PastedCase {
        const char* what;
        Slice slice;
        const rcs::EditorState* into;
        const char* marks;
    };
    const Mark em_mark = rich_schema().mark("em", std::nullopt).value();
    const Mark code_mark = rich_schema().mark("code", std::nullopt).value();
    const std::vector<PastedCase> cases = {
        {"two addresses and words", link_plug_text_slice("go a.io and https://b.io/p, then"), &in_text,
         "a.io->http://a.io; https://b.io/p->https://b.io/p"},
        {"into a code block", link_plug_text_slice("go a.io"), &in_code, ""},
        {"a paragraph and a code block",
         Slice(Fragment::from({rich_schema().node("paragraph", std::nullopt, Fragment::from(rich_schema().text("a.io", {})), {}).value(),
                               rich_schema().node("code_block", std::nullopt, Fragment::from(rich_schema().text("b.io", {})), {}).value()}),
               0, 0),
         &in_text, "a.io->http://a.io"},
        {"an emphasised address keeps its emphasis", Slice(Fragment::from(rich_schema().text("x a.io", {em_mark})), 0, 0),
         &in_text, "a.io->http://a.io"},
        {"code-marked text is kept", Slice(Fragment::from(rich_schema().text("a.io", {code_mark})), 0, 0), &in_text,
         ""},
        {"a refused scheme", link_plug_text_slice("javascript://a.io"), &in_text, ""},
    };
    for (const PastedCase& c : cases) {
        const Slice out = paste.transform_pasted(*c.into, c.slice);
        const Node wrapped = rich_schema().node("doc", std::nullopt,
                                                out.content().child(0).is_text()
                                                    ? Fragment::from(rich_schema().node("paragraph", std::nullopt, out.content(), {}).value())
                                                    : out.content(),
                                                {}).value();
        EXPECT_EQ(link_plug_marks(wrapped), c.marks) << c.what;
    }
    const Slice emphasised =
        paste.transform_pasted(in_text, Slice(Fragment::from(rich_schema().text("x a.io", {em_mark})), 0, 0));
    ASSERT_EQ(emphasised.content().child_count(), 2u);
    EXPECT_EQ(emphasised.content().child(1).marks().size(), 2u) << "the link joins the emphasis";
    // Open depths are kept.
    const Slice open(Fragment::from(rich_schema().node("paragraph", std::nullopt, Fragment::from(rich_schema().text("a.io", {})), {}).value()), 1, 1);
    EXPECT_EQ(paste.transform_pasted(in_text, open).open_start(), 1u);
    EXPECT_EQ(paste.transform_pasted(in_text, open).open_end(), 1u);
    // Only the third of four blocks holds an address: it is split around the link, and the blocks
    // around it come out as they went in, in order; without an address the blocks come back whole.
    const auto para = [](const char* text) {
        return rich_schema().node("paragraph", std::nullopt, Fragment::from(rich_schema().text(text, {})), {}).value();
    };
    const Slice four(Fragment::from({para("one"), para("two"), para("see a.io now"), para("four")}), 0, 0);
    const Slice linked = paste.transform_pasted(in_text, four);
    ASSERT_EQ(linked.content().child_count(), 4u);
    ASSERT_EQ(linked.content().child(2).child_count(), 3u);
    EXPECT_EQ(linked.content().child(2).child(0).text(), "see ");
    EXPECT_EQ(linked.content().child(2).child(1).text(), "a.io");
    EXPECT_EQ(linked.content().child(2).child(2).text(), " now");
    for (size_t i : {0u, 1u, 3u}) EXPECT_TRUE(linked.content().child(i).same(four.content().child(i))) << i;
    const Slice none(Fragment::from({para("one"), para("two")}), 0, 0);
    EXPECT_TRUE(paste.transform_pasted(in_text, none).content().same_list(none.content()));
}

TEST(RichLinkPlugins, Click) {
    const RichDoc d = doc({p({"x", a("https://a.io", {"li<c>nk"}), a("#top", {"top"}), "y"})});
    std::vector<std::string> opened;
    const auto recording = [&](rl::LinkOptions options) {
        options.on_open = std::make_shared<const std::function<bool(const rl::LinkOpenRequest&)>>(
            [&](const rl::LinkOpenRequest& r) {
                opened.push_back(r.href + "@" + std::to_string(r.pos));
                return false;
            });
        return options;
    };
    struct ClickCase {
        const char* what;
        rl::LinkOptions options;
        rcs::ClickEvent event;
        size_t pos;
        bool handled;
        const char* opened;
        const char* selection;
    };
    rl::LinkOptions select_only;
    select_only.open_on_click = false;
    select_only.enable_click_selection = true;
    rl::LinkOptions select_and_open = select_only;
    select_and_open.open_on_click = true;
    const size_t inside = d.tag("c");
    const std::vector<ClickCase> cases = {
        {"selection only", select_only, {}, inside, true, "", "2-6"},
        {"a plain click in an editable editor", recording({}), {}, inside, false, "", ""},
        {"with the command modifier", recording({}), {.primary = true}, inside, false, "https://a.io@4", ""},
        {"read-only", recording({}), {.read_only = true}, inside, false, "https://a.io@4", ""},
        {"selects and opens", recording(select_and_open), {.read_only = true}, inside, true, "https://a.io@4", "2-6"},
        {"declined", recording(select_and_open), {.read_only = true, .decline_link = true}, inside, false, "", ""},
        {"off the link", recording({}), {.read_only = true}, 1, false, "", ""},
    };
    for (const ClickCase& c : cases) {
        opened.clear();
        const rcs::EditorState state = link_plug_state(d, c.options);
        std::optional<rcs::Transaction> handed;
        const rcs::DispatchFn take = [&](rcs::Transaction tr) { handed.emplace(std::move(tr)); };
        bool answered = false;
        for (const auto& plugin : state.plugins()) answered = answered || plugin->handle_click(rcs::ClickInput{&state, c.pos, c.event, &take});
        EXPECT_EQ(answered, c.handled) << c.what;
        std::string joined;
        for (const std::string& o : opened) joined += o;
        EXPECT_EQ(joined, c.opened) << c.what;
        EXPECT_EQ(handed ? rc_selection(state.apply(std::move(*handed)).value().selection()) : "", c.selection)
            << c.what;
    }
    // Both off: no click plugin at all.
    rl::LinkOptions neither;
    neither.open_on_click = false;
    for (const auto& plugin : rl::link(neither)) EXPECT_NE(plugin->key().text(), "handleClickLink");
    EXPECT_EQ(rl::link(neither).size(), 3u);

    // Targets that must not go out: empty, refused, or refused by the system's own checks (a local
    // scheme the options allowed); each answers the selection flag and opens nothing.
    rl::LinkOptions file_allowed;
    file_allowed.protocols = {"file"};
    file_allowed.enable_click_selection = true;
    for (const char* href : {"", "javascript:alert(1)", "file:///etc/passwd", "#top"}) {
        const RichDoc bad = doc({p({"x", a(href, {"li<c>nk"})})});
        const rcs::EditorState state = link_plug_state(bad, file_allowed);
        const rl::ClickLink click(file_allowed);
        EXPECT_TRUE(click.handle_click(rcs::ClickInput{&state, bad.tag("c"), {.read_only = true}, nullptr})) << href;
        file_allowed.enable_click_selection = false;
        const rl::ClickLink plain(file_allowed);
        EXPECT_FALSE(plain.handle_click(rcs::ClickInput{&state, bad.tag("c"), {.read_only = true}, nullptr})) << href;
        file_allowed.enable_click_selection = true;
    }
}

TEST(RichLinkPlugins, LinkAtAndTextblocks) {
    const RichDoc d = doc({p({"x", a("https://a", {"ab"}), strong({a("https://a", {"cd"})}), a("https://b", {"ef"}), "y"}),
                           blockquote({p({"z"})})});
    const MarkType link = *rich_schema().mark_type("link");
    struct LinkAtCase {
        size_t pos;
        const char* expected;
    };
    for (const LinkAtCase& c : std::vector<LinkAtCase>{{1, ""}, {2, "https://a 2-6"}, {4, "https://a 2-6"},
                                                       {6, "https://b 6-8"}, {7, "https://b 6-8"}, {9, ""}, {99, ""}}) {
        const auto got = rl::link_at(d.node, c.pos, link);
        const std::string form = got ? got->mark.attrs().get("href")->get<std::string>() + " " +
                                           std::to_string(got->from) + "-" + std::to_string(got->to)
                                     : "";
        EXPECT_EQ(form, c.expected) << c.pos;
    }
    const auto blocks = rl::textblocks_in(d.node, 0, d.node.content_size());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].second, 0u);
    EXPECT_EQ(blocks[1].second, 11u);
}

// A pasted stretch without white space whose domain search stops at the pattern wrapper's match
// limit (a quarter of a million one-letter labels before a top-level label) gets no link from that
// search, and the stop reaches the log once, as a warning of the pattern wrapper naming the pattern;
// the addresses around the stretch are linked. Pasting it again links the same and logs nothing
// more. (No other test drives a built-in link pattern to its limit: the log is once per process.)
TEST(RichLinkPlugins, PastedStretchPastTheSearchLimit) {
    std::string labels;
    for (size_t i = 0; i < 250'000; ++i) labels += "a.";
    const std::string pasted = "first.com " + labels + "com last.com";
    kiv_core::log::Capture capture;
    const rcs::EditorState after = ext_paste(link_plug_state(doc({p({"<a>"})})), link_plug_text_slice(pasted));
    EXPECT_EQ(after.doc().text_content(), pasted);
    EXPECT_EQ(link_plug_marks(after.doc()), "first.com->http://first.com; last.com->http://last.com");
    const auto stops = [&] {
        std::vector<std::string> out;
        for (const kiv_core::log::Capture::Line& line : capture.lines()) {
            if (line.target != "kiv_base::rich_editor::extensions::pattern") continue;
            EXPECT_EQ(line.level, kiv_core::log::Level::Warn);
            out.push_back(line.message);
        }
        return out;
    };
    const std::vector<std::string> logged = stops();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("pattern `(?i)(?:[a-z0-9](?:[a-z0-9\\-]{0,61}[a-z0-9])?\\.)+([a-z][a-z0-9\\-]{1,62})", 0), 0u)
        << logged[0];
    EXPECT_NE(logged[0].find("` stopped without an answer: match limit exceeded"), std::string::npos) << logged[0];
    const rcs::EditorState again = ext_paste(after, link_plug_text_slice(pasted));
    EXPECT_EQ(link_plug_marks(again.doc()),
              "first.com->http://first.com; last.com->http://last.com; first.com->http://first.com; "
              "last.com->http://last.com");
    EXPECT_EQ(stops().size(), 1u);
}

// Clicks on the engine thread of a running application: an allowed target goes to the system once;
// one that the system's own checks refuse, or that the editor may not open, never reaches it.
TEST(RichLinkPluginsStage, ClickOpensThroughTheSystem) {
    kiv_base::testing::WidgetStage stage(
        [](const kiv_base::testing::Notes&) { return kiv_core::element::builder::View().test_id("editor"); });
    ASSERT_TRUE(stage.started());
    rl::LinkOptions options;
    options.protocols = {"file"};
    struct OpenCase {
        const char* href;
        rcs::ClickEvent event;
        bool answered;
    };
    const std::vector<OpenCase> cases = {
        {"https://example.com/a?b#c", {.primary = true}, true},
        {"https://example.com/plain", {}, false},
        {"file:///etc/passwd", {.read_only = true}, false},
        {"javascript:alert(1)", {.read_only = true}, false},
        {"https://exa mple.com", {.read_only = true}, false},
        {"mailto:ann@example.com", {.read_only = true}, true},
    };
    for (const OpenCase& c : cases) {
        const RichDoc d = doc({p({"x", a(c.href, {"li<c>nk"})})});
        const rcs::EditorState state = link_plug_state(d, options);
        bool answered = false;
        ASSERT_TRUE(stage.change([&] {
            const rl::ClickLink click(options);
            answered = click.handle_click(rcs::ClickInput{&state, d.tag("c"), c.event, nullptr});
        }));
        EXPECT_EQ(answered, c.answered) << c.href;
    }
    EXPECT_EQ(stage.app().services().system.asked_urls(),
              (std::vector<std::string>{"https://example.com/a?b#c", "mailto:ann@example.com"}));
}

}  // namespace
}  // namespace rich_command_test
