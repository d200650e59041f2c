#include "kiv-base/kit/status_line/status_line.h"

#include "kiv-base/theme/theme.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/fatal.h"
#include "terminal_stage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kiv_base::status_line {
namespace {

using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::reactive::create_root;
using kiv_core::element::reactive::Owner;
using testing::TerminalStage;

// Claims made by name, each under an owner of its own and with a wish the test switches.
class Claims {
public:
    explicit Claims(TerminalStage& stage) : m_stage(stage) {}

    void add(const std::string& name, uint8_t kind, bool wish = true) {
        m_stage.act([&] {
            Claim c;
            c.owner = create_root([&] {
                c.wish = Signal<bool>::new_(wish);
                c.shown = claim(kind, [w = c.wish] { return w.get(); });
            });
            m_claims[name] = c;
        });
    }
    void wish(const std::string& name, bool on) {
        m_stage.act([&] { m_claims.at(name).wish.set(on); });
    }
    void drop(const std::string& name) {
        m_stage.act([&] { m_claims.at(name).owner.dispose(); });
        m_claims.erase(name);
    }
    // The names of the claims whose memo says they are shown.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        m_stage.act([&] {
            for (auto& [name, c] : m_claims)
                if (c.shown.get_untracked()) out.push_back(name);
        });
        return out;
    }
    Line line() {
        Line out;
        m_stage.act([&] { out = line_state().get_untracked(); });
        return out;
    }

private:
    struct Claim {
        Owner owner;
        Signal<bool> wish;
        Memo<bool> shown;
    };
    TerminalStage& m_stage;
    std::map<std::string, Claim> m_claims;
};

using Names = std::vector<std::string>;

TEST(StatusLine, TheLatestToastWinsThenTheLatestTooltip) {
    TerminalStage s;
    Claims c(s);
    c.add("tip", TOOLTIP);
    EXPECT_EQ(c.shown(), Names{"tip"});
    c.add("toast1", TOAST);
    c.add("toast2", TOAST);
    EXPECT_EQ(c.shown(), Names{"toast2"});
    // A tooltip claimed under a toast waits for every toast to end.
    c.add("tip2", TOOLTIP);
    EXPECT_EQ(c.shown(), Names{"toast2"});
    c.wish("toast2", false);
    EXPECT_EQ(c.shown(), Names{"toast1"});
    c.drop("toast1");
    EXPECT_EQ(c.shown(), Names{"tip2"});
    c.wish("tip2", false);
    EXPECT_EQ(c.shown(), Names{"tip"});
    // Wishing again puts the claim last.
    c.wish("tip2", true);
    EXPECT_EQ(c.shown(), Names{"tip2"});
    c.wish("toast2", true);
    EXPECT_EQ(c.shown(), Names{"toast2"});
}

TEST(StatusLine, ClaimsAreListedInOrderOnceAndGoWithTheirOwner) {
    TerminalStage s;
    Claims c(s);
    c.add("a", TOOLTIP);
    c.add("b", TOAST);
    c.add("c", TOOLTIP, false);
    Line line = c.line();
    EXPECT_EQ(line.urgent.size(), 1u);
    ASSERT_EQ(line.ordinary.size(), 1u) << "a claim that does not wish is not listed";
    const uint64_t a = line.ordinary[0];
    c.wish("c", true);
    c.wish("c", true);
    line = c.line();
    ASSERT_EQ(line.ordinary.size(), 2u) << "listed once however often the wish holds";
    EXPECT_EQ(line.ordinary[0], a);
    EXPECT_GT(line.ordinary[1], a) << "claim numbers only grow";
    c.wish("a", false);
    c.wish("a", false);
    EXPECT_EQ(c.line().ordinary.size(), 1u);
    c.drop("b");
    c.drop("c");
    EXPECT_EQ(c.line(), Line{});
    EXPECT_EQ(Line{}.shown(), std::nullopt);
}

TEST(StatusLine, OnlyToastsAndTooltipsClaim) {
    TerminalStage s;
    std::string failure;
    s.act([&] {
        try {
            create_root([] { claim(2, [] { return true; }); });
        } catch (const kiv_core::Fatal& f) {
            failure = f.message();
        }
    });
    EXPECT_EQ(failure, "a status line claim is a toast (0) or a tooltip (1), not kind 2");
}

TEST(StatusLine, TheRowLiesAlongTheBottomWhileVisible) {
    TerminalStage s;
    Signal<bool> visible;
    s.view = [&] {
        visible = Signal<bool>::new_(true);
        return View().w(400).h(300).child(line([visible] { return visible.get(); }, Text("saved")));
    };
    s.render();
    const auto text = s.find_text("saved");
    ASSERT_TRUE(text) << s.listing();
    const auto path = s.path(*text);
    ASSERT_GE(path.size(), 3u);
    const auto row = s.frame(path[path.size() - 2]), window = s.frame(path[path.size() - 3]);
    EXPECT_EQ(row[0], 0.0f);
    EXPECT_EQ(row[2], window[2]);
    EXPECT_EQ(row[1] + row[3], window[3]) << "pinned to the bottom edge";
    EXPECT_EQ(row[3], 18.0f) << "one line";
    s.act([&] { visible.set(false); });
    EXPECT_FALSE(s.find_text("saved"));
    s.act([&] { visible.set(true); });
    EXPECT_TRUE(s.find_text("saved"));
}

TEST(StatusLine, ATooltipShowsOnTheLineOnlyWhileItsClaimIsShown) {
    TerminalStage s;
    Signal<bool> toast_wish;
    s.view = [&] {
        toast_wish = Signal<bool>::new_(false);
        const auto tip = claim(TOOLTIP, [] { return true; });
        const auto toast = claim(TOAST, [w = toast_wish] { return w.get(); });
        return View()
            .w(400)
            .h(300)
            .child(line([tip] { return tip.get(); }, Text("tip")))
            .child(line([toast] { return toast.get(); }, Text("toast")));
    };
    s.render();
    EXPECT_EQ(s.texts(), (std::vector<std::string>{"tip"}));
    s.act([&] { toast_wish.set(true); });
    EXPECT_EQ(s.texts(), (std::vector<std::string>{"toast"}));
    s.act([&] { toast_wish.set(false); });
    EXPECT_EQ(s.texts(), (std::vector<std::string>{"tip"}));
}

}  // namespace
}  // namespace kiv_base::status_line
