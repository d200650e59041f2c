#pragma once
// The document the rich editor benchmarks open, natively and through the script bridge alike.

#include "kiv-core/element/json.h"

#include <cstddef>
#include <string>
#include <utility>

namespace kiv_bench {

// Sections of a heading, two marked paragraphs, a three-item list and a two-item task list (about
// 200 bytes of text), with a 3 by 3 table after every tenth, repeated to the size asked.
inline kiv_core::element::Json rich_bench_doc(size_t bytes) {
    using kiv_core::element::Json;
    Json content = Json::array();
    const auto text = [](std::string t, const char* mark = nullptr) {
        Json j{{"type", "text"}, {"text", std::move(t)}};
        if (mark) j["marks"] = Json::array({Json{{"type", mark}}});
        return j;
    };
    const auto para = [](Json inner) { return Json{{"type", "paragraph"}, {"content", std::move(inner)}}; };
    size_t size = 0;
    for (size_t i = 0; size < bytes; ++i) {
        const std::string prose = "Running text of a realistic note goes on here with words and more words " + std::to_string(i);
        content.push_back(Json{{"type", "heading"}, {"attrs", {{"level", 2}}}, {"content", {text("Section " + std::to_string(i))}}});
        content.push_back(para({text(prose + " "), text("bold part", "bold"), text(" and the rest.")}));
        content.push_back(para({text(prose), text(" italic", "italic")}));
        Json items = Json::array();
        for (int k = 0; k < 3; ++k) items.push_back(Json{{"type", "listItem"}, {"content", {para({text("item " + std::to_string(k))})}}});
        content.push_back(Json{{"type", "bulletList"}, {"content", items}});
        Json tasks = Json::array();
        for (int k = 0; k < 2; ++k)
            tasks.push_back(Json{{"type", "taskItem"}, {"attrs", {{"checked", k == 0}}}, {"content", {para({text("task " + std::to_string(k))})}}});
        content.push_back(Json{{"type", "taskList"}, {"content", tasks}});
        size += 2 * prose.size() + 80;
        if (i % 10 == 9) {
            Json rows = Json::array();
            for (int r = 0; r < 3; ++r) {
                Json cells = Json::array();
                for (int c = 0; c < 3; ++c)
                    cells.push_back(Json{{"type", r == 0 ? "tableHeader" : "tableCell"},
                                         {"content", {para({text("cell " + std::to_string(r) + std::to_string(c))})}}});
                rows.push_back(Json{{"type", "tableRow"}, {"content", cells}});
            }
            content.push_back(Json{{"type", "table"}, {"content", rows}});
            size += 60;
        }
    }
    return Json{{"type", "doc"}, {"content", content}};
}

}  // namespace kiv_bench
