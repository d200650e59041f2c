// The Markdown reader's document against libcmark-gfm's syntax tree (loaded at run time, as an
// oracle only) on the constructs both read alike: block structure, emphasis, code, links, images,
// tables and strike-through, compared as one outline per text. HTML, math, alerts, footnotes and
// task items are left out: the reader turns them into structure of its own.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kiv-base/text_view/markdown/reader.h"

namespace {

using kiv_base::text_view::document::Block;
using kiv_base::text_view::document::CodeBlock;
using kiv_base::text_view::document::Image;
using kiv_base::text_view::document::Inline;
using kiv_base::text_view::document::Table;
using kiv_base::text_view::document::TableCell;
using kiv_base::text_view::extension::Parser;

// An outline being written: tokens, with consecutive texts merged into one.
struct MdOutline {
    std::string out;
    bool in_text = false;
    void text(std::string_view t) {
        if (t.empty()) return;
        if (!in_text) out += "|'";
        out += t;
        in_text = true;
    }
    void token(std::string_view t) {
        if (in_text) out += "'";
        in_text = false;
        out += t;
    }
};

// The few entry points of the oracle library, looked up by name.
struct MdOracle {
    void* core = nullptr;
    void* extensions = nullptr;
    void* (*parser_new)(int) = nullptr;
    void (*parser_feed)(void*, const char*, size_t) = nullptr;
    void* (*parser_finish)(void*) = nullptr;
    void (*parser_free)(void*) = nullptr;
    void* (*find_extension)(const char*) = nullptr;
    int (*attach)(void*, void*) = nullptr;
    void (*register_core)() = nullptr;
    void* (*first_child)(void*) = nullptr;
    void* (*next)(void*) = nullptr;
    const char* (*type_string)(void*) = nullptr;
    const char* (*literal)(void*) = nullptr;
    int (*heading_level)(void*) = nullptr;
    const char* (*url)(void*) = nullptr;
    void (*node_free)(void*) = nullptr;
    bool in_link = false;

    template <class F>
    bool find(void* library, F& into, const char* name) {
        into = reinterpret_cast<F>(dlsym(library, name));
        return into != nullptr;
    }

    bool load() {
        core = dlopen("libcmark-gfm.so", RTLD_NOW | RTLD_LOCAL);
        if (!core) return false;
        extensions = dlopen("libcmark-gfm-extensions.so", RTLD_NOW | RTLD_LOCAL);
        if (!extensions) return false;
        return find(core, parser_new, "cmark_parser_new") && find(core, parser_feed, "cmark_parser_feed") &&
               find(core, parser_finish, "cmark_parser_finish") && find(core, parser_free, "cmark_parser_free") &&
               find(core, find_extension, "cmark_find_syntax_extension") &&
               find(core, attach, "cmark_parser_attach_syntax_extension") &&
               find(extensions, register_core, "cmark_gfm_core_extensions_ensure_registered") &&
               find(core, first_child, "cmark_node_first_child") && find(core, next, "cmark_node_next") &&
               find(core, type_string, "cmark_node_get_type_string") && find(core, literal, "cmark_node_get_literal") &&
               find(core, heading_level, "cmark_node_get_heading_level") && find(core, url, "cmark_node_get_url") &&
               find(core, node_free, "cmark_node_free");
    }

    void outline_inlines(void* node, MdOutline& out) {
        for (void* c = first_child(node); c; c = next(c)) {
            const std::string type = type_string(c);
            if (type == "text") out.text(literal(c) ? literal(c) : "");
            else if (type == "softbreak") out.text(" ");
            else if (type == "linebreak") out.token("|br");
            else if (type == "code") out.token(std::string("|code'") + (literal(c) ? literal(c) : "") + "'");
            else if (type == "emph" || type == "strong" || type == "strikethrough") {
                out.token("|" + type + "(");
                outline_inlines(c, out);
                out.token(")");
            } else if (type == "link" && in_link) {
                outline_inlines(c, out);  // the reader flattens links inside links to their text
            } else if (type == "link") {
                out.token(std::string("|link<") + (url(c) ? url(c) : "") + ">(");
                in_link = true;
                outline_inlines(c, out);
                in_link = false;
                out.token(")");
            } else if (type == "image") out.token(std::string("|image<") + (url(c) ? url(c) : "") + ">");
            else out.token("|?" + type);
        }
    }

    void outline_blocks(void* node, MdOutline& out) {
        for (void* c = first_child(node); c; c = next(c)) {
            const std::string type = type_string(c);
            if (type == "paragraph") {
                out.token("[p");
                outline_inlines(c, out);
                out.token("]");
            } else if (type == "heading") {
                out.token("[h" + std::to_string(heading_level(c)));
                outline_inlines(c, out);
                out.token("]");
            } else if (type == "block_quote" || type == "list" || type == "item") {
                out.token("[" + std::string(type == "block_quote" ? "quote" : type));
                outline_blocks(c, out);
                out.token("]");
            } else if (type == "code_block") {
                std::string code = literal(c) ? literal(c) : "";
                while (!code.empty() && code.back() == '\n') code.pop_back();
                out.token("[pre'" + code + "']");
            } else if (type == "thematic_break") out.token("[hr]");
            else if (type == "table") {
                out.token("[table");
                for (void* row = first_child(c); row; row = next(row)) {
                    out.token("[row");
                    for (void* cell = first_child(row); cell; cell = next(cell)) {
                        out.token("[cell");
                        outline_inlines(cell, out);
                        out.token("]");
                    }
                    out.token("]");
                }
                out.token("]");
            } else out.token("[?" + type + "]");
        }
    }

    std::string outline(const std::string& text) {
        register_core();
        void* parser = parser_new(0);
        for (const char* name : {"table", "strikethrough", "autolink"})
            if (void* extension = find_extension(name)) attach(parser, extension);
        parser_feed(parser, text.data(), text.size());
        void* document = parser_finish(parser);
        MdOutline out;
        outline_blocks(document, out);
        node_free(document);
        parser_free(parser);
        out.token("");
        return out.out;
    }

};

void md_ours_inlines(const std::vector<Inline>& inlines, MdOutline& out);

void md_ours_wrapped(std::string_view name, const std::vector<Inline>& content, MdOutline& out) {
    out.token("|" + std::string(name) + "(");
    md_ours_inlines(content, out);
    out.token(")");
}

void md_ours_inlines(const std::vector<Inline>& inlines, MdOutline& out) {
    for (const Inline& inline_ : inlines) {
        if (auto* t = inline_.get_if<Inline::Text>()) out.text(t->text);
        else if (inline_.get_if<Inline::Break>()) out.token("|br");
        else if (auto* c = inline_.get_if<Inline::Code>()) out.token("|code'" + c->code + "'");
        else if (auto* e = inline_.get_if<Inline::Emphasis>()) md_ours_wrapped("emph", e->content, out);
        else if (auto* s = inline_.get_if<Inline::Strong>()) md_ours_wrapped("strong", s->content, out);
        else if (auto* d = inline_.get_if<Inline::Strikethrough>()) md_ours_wrapped("strikethrough", d->content, out);
        else if (auto* l = inline_.get_if<Inline::Link>()) md_ours_wrapped("link<" + l->url + ">", l->content, out);
        else if (auto* i = inline_.get_if<Image>()) out.token("|image<" + i->src + ">");
        else out.token("|?" + std::string(inline_.tag()));
    }
}

void md_ours_blocks(const std::vector<Block>& blocks, MdOutline& out) {
    for (const Block& block : blocks) {
        if (auto* p = block.get_if<Block::Paragraph>()) {
            out.token("[p");
            md_ours_inlines(p->content, out);
            out.token("]");
        } else if (auto* h = block.get_if<Block::Heading>()) {
            out.token("[h" + std::to_string(h->level));
            md_ours_inlines(h->content, out);
            out.token("]");
        } else if (auto* q = block.get_if<Block::Blockquote>()) {
            out.token("[quote");
            md_ours_blocks(q->children, out);
            out.token("]");
        } else if (auto* l = block.get_if<Block::List>()) {
            out.token("[list");
            for (const auto& item : l->items) {
                out.token("[item");
                md_ours_blocks(item.children, out);
                out.token("]");
            }
            out.token("]");
        } else if (auto* c = block.get_if<CodeBlock>()) {
            std::string code = c->code;
            while (!code.empty() && code.back() == '\n') code.pop_back();
            out.token("[pre'" + code + "']");
        } else if (block.get_if<Block::Rule>()) out.token("[hr]");
        else if (auto* t = block.get_if<Table>()) {
            auto row = [&](const std::vector<TableCell>& cells) {
                out.token("[row");
                for (const auto& cell : cells) {
                    out.token("[cell");
                    md_ours_inlines(cell.content, out);
                    out.token("]");
                }
                out.token("]");
            };
            out.token("[table");
            row(t->head);
            for (const auto& r : t->rows) row(r);
            out.token("]");
        } else out.token("[?" + std::string(block.tag()) + "]");
    }
}

std::string md_ours_outline(const std::string& text) {
    Parser parser;
    parser.options.math = false;
    parser.options.html = false;
    parser.options.alerts = false;
    MdOutline out;
    md_ours_blocks(kiv_base::text_view::markdown::parse(parser, text).blocks, out);
    out.token("");
    return out.out;
}

MdOracle& md_oracle() {
    static MdOracle oracle;
    static const bool loaded = oracle.load();
    if (!loaded) ADD_FAILURE() << "libcmark-gfm could not be loaded: " << dlerror();
    return oracle;
}

TEST(TextViewMarkdownOracle, HandPickedTextsOutlineAsTheOracleDoes) {
    MdOracle& oracle = md_oracle();
    const std::vector<std::string> texts = {
        "# Title\n\nSome *emphasis* and **strong** text.\n",
        "a\nb\n\nc  \nd\\\ne\n",
        "> quote\n> more\nlazy\n\n> - item\n>   cont\n",
        "- a\n- b\n\n- c\n",
        "1. one\n2. two\n   - nested\n   - list\n3) other\n",
        "```js extra\ncode here\n```\n\n    indented\n\n~~~\nunclosed\n",
        "[link](/url \"title\") and ![img](/i.png) and <https://a.b>\n",
        "[ref] and [full][ref] and [ref][]\n\n[ref]: /dest 'T'\n",
        "`code` and `` a`b `` and ` x `\n",
        "&amp; &copy; &#35; &#x41; &nosuch;\n",
        "*a **b** c* __d__ _e_ ***f***\n",
        "| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 |\n| 4 | 5 | 6 |\n",
        "~~del~~ and www.example.com and https://x.org/a?b.\n",
        "Setext\n===\n\nTwo\n---\n",
        "***\n---\n___\n",
        "foo*bar*baz _foo_bar_ *(*a*)*\n",
        "[a [b] c](d) [[x]](y) ![a *b*](c)\n",
        "[outer [inner](/i)](/o)\n",
        "> # in quote\n> ```\n> code\n> ```\n",
    };
    for (const std::string& text : texts) EXPECT_EQ(md_ours_outline(text), oracle.outline(text)) << text;
}

// A random document of overlapping constructs both readers know.
std::string md_oracle_corpus_document(std::mt19937& rng) {
    // Well-formed pieces: the delimiter-run corner cases are the syntax parser's own oracle test's.
    static const char* inline_pieces[] = {"word", "other", " ", " ", " ", "*a*", "**b**", "_c_", "`d`", "[r]",
                                          "[l](/u)", "[m](/v \"t\")", "![i](/w)", "&amp;", "\\*", ".", "  \n",
                                          "\n", "<https://x.y>", "a_b", "[o [in](/i)](/o)"};
    static const char* block_starts[] = {"", "", "", "# ", "## ", "> ", "- ", "1. ", "    ", "> - ", "```\n", "***\n"};
    std::uniform_int_distribution<size_t> inline_pick(0, std::size(inline_pieces) - 1);
    std::uniform_int_distribution<size_t> block_pick(0, std::size(block_starts) - 1);
    std::uniform_int_distribution<int> length(1, 12);
    std::string out;
    for (int block = 0; block < 6; ++block) {
        out += block_starts[block_pick(rng)];
        for (int i = length(rng); i > 0; --i) out += inline_pieces[inline_pick(rng)];
        out += block % 2 ? "\n\n" : "\n";
    }
    out += "[r]: /ref\n";
    return out;
}

TEST(TextViewMarkdownOracle, AGeneratedCorpusOutlinesAsTheOracleDoes) {
    MdOracle& oracle = md_oracle();
    std::mt19937 rng(20261229);
    int differing = 0;
    for (int i = 0; i < 400 && differing < 5; ++i) {
        const std::string text = md_oracle_corpus_document(rng);
        const std::string ours = md_ours_outline(text), theirs = oracle.outline(text);
        if (ours != theirs) {
            ++differing;
            ADD_FAILURE() << "text:\n" << text << "\nours:   " << ours << "\noracle: " << theirs;
        }
    }
}

}  // namespace
