// Evaluations in a web view, against a scripted page on the manual clock: one answer per start,
// polling every 25 ms while the page's promise runs, the size bound, answers the page cannot give,
// restarts and cancels under one id, and the notices that fail whatever is outstanding.

#include "kiv-platform-apple/web_evaluation/evaluations.h"

#include "kiv-core/platform/web_evaluation/web_evaluation.h"
#include "kiv-host/headless/headless_run_loop.h"
#include "kiv-host/web/web_engine.h"

#include <gtest/gtest.h>

#include <deque>

namespace kiv_platform_apple::web_evaluation {
namespace {

using kiv_host::web::ScriptResult;

// A page that keeps every script it is given; the test answers the evaluations in its own order.
class ScriptedPage final : public kiv_host::web::Page {
public:
    struct Call {
        std::string script;
        std::function<void(ScriptResult)> done;
    };
    std::deque<Call> evaluations;
    std::vector<std::string> runs;

    void set_size(int, int) override {}
    void set_user_scripts(const std::vector<kiv_host::web::UserScript>&) override {}
    void set_user_agent(const std::optional<std::string>&) override {}
    void set_scripts_enabled(bool) override {}
    void set_back_forward_gestures(bool) override {}
    bool load(const std::string&, const std::vector<std::pair<std::string, std::string>>&) override { return true; }
    void load_html(const std::string&, const std::optional<std::string>&) override {}
    void reload() override {}
    void go_back() override {}
    void go_forward() override {}
    void stop() override {}
    void run(const std::string& script) override { runs.push_back(script); }
    void evaluate(const std::string& script, std::function<void(ScriptResult)> done) override {
        evaluations.push_back({script, std::move(done)});
    }
    kiv_host::web::PageState state() const override { return {}; }
    void click(double, double) override {}
    void key(const kiv_host::web::KeyPress&) override {}
    void pointer_moved(double, double, const kiv_host::web::PointerKeys&) override {}
    void pointer_left() override {}
    void scroll(double, double, double, double, const kiv_host::web::PointerKeys&) override {}
    void snapshot(std::function<void(std::shared_ptr<kiv_host::canvas::Image>)>) override {}
    void close() override {}

    // Answers the oldest evaluation.
    void answer(ScriptResult result) {
        ASSERT_FALSE(evaluations.empty());
        auto call = std::move(evaluations.front());
        evaluations.pop_front();
        call.done(std::move(result));
    }
};

ScriptResult text(std::string t) { return {ScriptResult::Kind::Text, std::move(t)}; }

class WebEvaluations : public ::testing::Test {
protected:
    void SetUp() override {
        evaluations = Evaluations::make(7, [this](uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload) {
            EXPECT_EQ(node, 7u);
            EXPECT_EQ(kind, kiv_core::ops::EventKind::WebEvaluation);
            answers.emplace_back(uint32_t(*payload.field("id")->as_number()), *payload.field("data")->as_text());
        }, loop);
        evaluations->set_web(page);
    }

    kiv_host::headless::HeadlessRunLoop loop;
    std::shared_ptr<ScriptedPage> page = std::make_shared<ScriptedPage>();
    std::shared_ptr<Evaluations> evaluations;
    std::vector<std::pair<uint32_t, std::string>> answers;
};

std::string error_text(const char* code, const char* message) {
    return std::string(R"({"status":"error","code":")") + code + R"(","message":")" + message + R"("})";
}

TEST_F(WebEvaluations, StartsThatCannotRunAreAnsweredAtOnce) {
    evaluations->start(1, "1", false);
    evaluations->set_web(nullptr);
    evaluations->start(2, "1", true);
    EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, std::string>>{
                           {1, error_text("ERR_KIV_WEBVIEW_SCRIPT", "the page runs no scripts")},
                           {2, error_text("ERR_KIV_WEBVIEW_ABORTED", "the web view went away")}}));
    EXPECT_EQ(evaluations->pending(), 0u);
    EXPECT_TRUE(page->evaluations.empty());
}

TEST_F(WebEvaluations, APendingPromiseIsPolledEvery25MsUntilItAnswers) {
    evaluations->start(3, "fetchThings()", true);
    ASSERT_EQ(page->evaluations.size(), 1u);
    EXPECT_EQ(page->evaluations.front().script,
              kiv_core::platform::web_evaluation::start_script("fetchThings()", "__kiv_evaluation_7_3_1"));
    page->answer(text(R"({"status":"pending"})"));
    loop.advance(24);
    EXPECT_TRUE(page->evaluations.empty());
    loop.advance(1);
    ASSERT_EQ(page->evaluations.size(), 1u);
    EXPECT_EQ(page->evaluations.front().script, kiv_core::platform::web_evaluation::poll_script("__kiv_evaluation_7_3_1"));
    page->answer(text(R"({"status":"pending"})"));
    loop.advance(25);
    page->answer(text(R"({"status":"ok","value":[1,2]})"));
    EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, std::string>>{{3, R"({"status":"ok","value":[1,2]})"}}));
    // The page's cell is cleaned up, and nothing polls any more.
    EXPECT_EQ(page->runs, std::vector<std::string>{kiv_core::platform::web_evaluation::cleanup_script("__kiv_evaluation_7_3_1")});
    loop.advance(100);
    EXPECT_TRUE(page->evaluations.empty());
}

TEST_F(WebEvaluations, AnswersThePageCannotGiveFailAndTheSizeBoundIsExact) {
    const std::string envelope = R"({"status":"ok","value":""})";
    const std::string exact = R"({"status":"ok","value":")" + std::string(1'049'600 - envelope.size(), 'x') + R"("})";
    ASSERT_EQ(exact.size(), 1'049'600u);
    const std::string deep = R"({"status":"ok","value":)" + std::string(10'000, '[') + std::string(10'000, ']') + "}";
    struct Row {
        ScriptResult result;
        std::string answer;
    };
    const Row rows[] = {
        {text(exact), exact},
        {text(exact.substr(0, 24) + "x" + exact.substr(24)), error_text("ERR_KIV_QUOTA_EXCEEDED", "the script's result is too large")},
        {{ScriptResult::Kind::Other, ""}, error_text("ERR_KIV_WEBVIEW_SCRIPT", "the page gave no answer")},
        {text("[]"), error_text("ERR_KIV_WEBVIEW_SCRIPT", "the page gave no answer")},
        {text("{not json"), error_text("ERR_KIV_WEBVIEW_SCRIPT", "the page gave no answer")},
        {text(R"({"status":5})"), error_text("ERR_KIV_WEBVIEW_SCRIPT", "the page gave no answer")},
        {text(R"({"status":"later"})"), error_text("ERR_KIV_WEBVIEW_SCRIPT", "the page gave no answer")},
        {{ScriptResult::Kind::Error, "SyntaxError"}, error_text("ERR_KIV_WEBVIEW_SCRIPT", "the page could not run the script")},
        {text(R"({"status":"error","code":"ERR_KIV_WEBVIEW_SCRIPT","message":"boom"})"),
         R"({"status":"error","code":"ERR_KIV_WEBVIEW_SCRIPT","message":"boom"})"},
        // Nested far deeper than the engine reads: passed on as it is, for the engine to refuse.
        {text(deep), deep},
    };
    uint32_t id = 0;
    for (const auto& row : rows) {
        answers.clear();
        evaluations->start(++id, "x", true);
        page->answer(row.result);
        ASSERT_EQ(answers.size(), 1u) << id;
        EXPECT_EQ(answers[0].second.size(), row.answer.size()) << id;
        EXPECT_TRUE(answers[0].second == row.answer) << id << ": " << answers[0].second.substr(0, 120);
    }
}

TEST_F(WebEvaluations, ARestartOrCancelUnderOneIdLeavesTheOlderUnanswered) {
    evaluations->start(4, "first", true);
    evaluations->start(4, "second", true);
    page->answer(text(R"({"status":"ok","value":1})"));
    EXPECT_TRUE(answers.empty());
    page->answer(text(R"({"status":"ok","value":2})"));
    EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, std::string>>{{4, R"({"status":"ok","value":2})"}}));

    evaluations->start(5, "third", true);
    evaluations->cancel(5);
    page->answer(text(R"({"status":"ok","value":3})"));
    EXPECT_EQ(answers.size(), 1u);
    // Keys never repeat: the third evaluation had sequence 3.
    EXPECT_EQ(page->runs.back(), kiv_core::platform::web_evaluation::cleanup_script("__kiv_evaluation_7_5_3"));
}

TEST_F(WebEvaluations, NoticesFailEverythingOutstanding) {
    struct Row {
        const char* name;
        std::function<void(Evaluations&)> notice;
        std::string answer;
        bool cleans;
    };
    const Row rows[] = {
        {"navigated", [](Evaluations& e) { e.navigated(); }, error_text("ERR_KIV_WEBVIEW_ABORTED", "the document navigated"), true},
        {"scripts", [](Evaluations& e) { e.scripts_disabled(); }, error_text("ERR_KIV_WEBVIEW_SCRIPT", "the page runs no scripts"), true},
        {"process", [](Evaluations& e) { e.process_terminated(); }, error_text("ERR_KIV_WEBVIEW_ABORTED", "the web content process ended"), false},
        {"dispose", [](Evaluations& e) { e.dispose(); }, error_text("ERR_KIV_WEBVIEW_ABORTED", "the web view went away"), true},
    };
    for (const auto& row : rows) {
        answers.clear();
        page->runs.clear();
        page->evaluations.clear();
        evaluations->set_web(page);
        evaluations->navigated();
        evaluations->start(1, "a", true);
        evaluations->start(2, "b", true);
        row.notice(*evaluations);
        ASSERT_EQ(answers.size(), 2u) << row.name;
        for (const auto& [id, answer] : answers) EXPECT_EQ(answer, row.answer) << row.name;
        // The dead process gets no cleanup.
        EXPECT_EQ(page->runs.size(), row.cleans ? 2u : 0u) << row.name;
        // Completions from before the notice are ignored.
        page->answer(text(R"({"status":"ok","value":1})"));
        EXPECT_EQ(answers.size(), 2u) << row.name;
    }
    // After the process ended, starts fail until the next navigation.
    answers.clear();
    evaluations->set_web(page);
    evaluations->process_terminated();
    evaluations->start(9, "x", true);
    EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, std::string>>{{9, error_text("ERR_KIV_WEBVIEW_ABORTED", "the web view went away")}}));
    evaluations->navigated();
    evaluations->start(9, "x", true);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(evaluations->pending(), 1u);
}

TEST_F(WebEvaluations, APollAfterTheEvaluationsWentAwayDoesNothing) {
    evaluations->start(1, "x", true);
    page->answer(text(R"({"status":"pending"})"));
    evaluations.reset();
    loop.advance(25);
    EXPECT_TRUE(page->evaluations.empty());
    EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace kiv_platform_apple::web_evaluation
