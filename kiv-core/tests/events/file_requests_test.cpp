// File panels and file-manager actions: refused at once where they cannot run, sent to the
// platform otherwise, and answered by the platform under their request number.

#include "kiv-core/tests/events/events_fixture.h"

#include "kiv-core/element/file_requests.h"

namespace kiv_core::core::events_test {
namespace {

namespace fd = file_dialog;
using element::task::FileAnswer;
using element::task::Output;
namespace svc = element::services::action;

class FileRequests : public EventsTest {
public:
    std::shared_ptr<Output<FileAnswer::ManyResult>> many = std::make_shared<Output<FileAnswer::ManyResult>>();

    void ask(fd::FileRequest request) {
        h.core.apply_action(element::task::Action::of(
            svc::FileRequest{std::move(request), FileAnswer{FileAnswer::Kind::Many, many, nullptr, nullptr}}));
    }
    std::optional<FileAnswer::ManyResult> answer() {
        element::task::Context cx;
        return many->poll(cx);
    }
    const ops::command::FileRequest* sent() const {
        if (h.core.commands.empty()) return nullptr;
        return std::get_if<ops::command::FileRequest>(&h.core.commands.back().second);
    }
};

TEST_F(FileRequests, PathActionsNeedAnAbsolutePathAndNothingIsSentWithoutOne) {
    struct Case {
        const char* name;
        fd::FileRequest request;
        const char* error;
    };
    const Case cases[] = {
        {"open a relative path", fd::OpenPath{"notes.txt"}, "`notes.txt` is not an absolute path"},
        {"reveal a dotted path", fd::RevealPath{"../etc/passwd"}, "`../etc/passwd` is not an absolute path"},
        {"trash an empty path", fd::MoveToTrash{""}, "`` is not an absolute path"},
    };
    for (const Case& c : cases) {
        ask(c.request);
        EXPECT_EQ(answer(), std::optional<FileAnswer::ManyResult>(tl::unexpected(std::string(c.error)))) << c.name;
        EXPECT_EQ(sent(), nullptr) << c.name;
    }
}

TEST_F(FileRequests, APlatformWithoutFileDialogsAnswersAtOnce) {
    ev.features.file_dialogs = false;
    ask(fd::OpenDialog{});
    EXPECT_EQ(answer(), std::optional<FileAnswer::ManyResult>(
                            tl::unexpected(std::string("this platform has no file dialogs, file manager or trash"))));
    EXPECT_TRUE(h.core.commands.empty());
}

TEST_F(FileRequests, ARequestGoesToTheRootAndItsAnswerComesBackUnderItsNumber) {
    fd::OpenDialog dialog;
    dialog.multiple = true;
    dialog.filters = {{"Feeds", {"xml", "opml"}}};
    ask(dialog);
    ask(fd::RevealPath{"/home/reader/feeds.opml"});
    ASSERT_EQ(h.core.commands.size(), 2u);
    const auto* first = std::get_if<ops::command::FileRequest>(&h.core.commands[0].second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(h.core.commands[0].first, ops::ROOT_NODE);
    EXPECT_EQ(*first->request, fd::FileRequest(dialog));
    ASSERT_NE(sent(), nullptr);
    EXPECT_NE(sent()->id, first->id) << "each request waits under its own number";
    EXPECT_FALSE(answer());

    EXPECT_TRUE(h.core.dispatch_event(
        1, EventKind::FileRequest, EventPayload(ops::payload::FileRequest{first->id, {"/a.opml", "/b.xml"}, std::nullopt})));
    EXPECT_EQ(answer(), std::optional<FileAnswer::ManyResult>(
                            std::optional<std::vector<std::string>>(std::vector<std::string>{"/a.opml", "/b.xml"})));
}

TEST(FileDialog, ExtensionsAreListedOnceInFilterOrder) {
    const std::vector<fd::FileFilter> filters = {{"Feeds", {"xml", "opml"}}, {"Text", {"txt", "xml"}}, {"None", {}}};
    EXPECT_EQ(fd::extensions(filters), (std::vector<std::string>{"xml", "opml", "txt"}));
}

}  // namespace
}  // namespace kiv_core::core::events_test
