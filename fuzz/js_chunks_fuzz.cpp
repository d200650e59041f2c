// Chunk imports as a bundle and the engine driver make them. The first line is the chunk id a
// script asks for, the second its dependencies separated by commas, the rest the code the driver
// delivers for every requested id (a byte 0x01 in it splits code for successive ids; an id whose
// code runs out fails instead). The code is compiled and run as a module under a small heap and an
// operation budget; whatever it does, the runtime must come apart cleanly.
#include "kiv-js/chunks/chunks.h"
#include "kiv-js/modules/loader.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/web/js.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

int interrupt_after_budget(JSRuntime*, void* opaque) {
    auto* left = static_cast<int*>(opaque);
    return --*left < 0 ? 1 : 0;
}

std::vector<std::string> split(std::string_view text, char by) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find(by, start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace js = kiv_js::web::js;
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = split(whole, '\n');
    const std::string id = lines.empty() ? std::string() : lines[0];
    const std::vector<std::string> deps = lines.size() > 1 && !lines[1].empty() ? split(lines[1], ',') : std::vector<std::string>{};
    const size_t code_start = std::min(whole.size(), lines.size() > 2 ? lines[0].size() + lines[1].size() + 2 : whole.size());
    std::vector<std::string> codes = split(whole.substr(code_start), '\x01');

    JSRuntime* rt = JS_NewRuntime();
    JS_SetMemoryLimit(rt, 32u << 20);
    JS_SetMaxStackSize(rt, 512u << 10);
    // Polls come every 10,000 steps (and every element of a long built-in): about five million steps,
    // plenty for any chunk's top level and under a second in the sanitized build, well inside the
    // fuzzer's time limit for one input.
    int budget = 500;
    JS_SetInterruptHandler(rt, interrupt_after_budget, &budget);
    JSContext* ctx = JS_NewContext(rt);
    {
        kiv_js::modules::ModuleTable table({}, {});
        kiv_js::modules::install(rt, &table);
        if (js::setup(ctx) && kiv_js::chunks::install(ctx)) {
            js::V global = js::V::take(ctx, JS_GetGlobalObject(ctx));
            js::V import = js::V::take(ctx, JS_GetPropertyStr(ctx, global.get(), "__kiv_import"));
            std::vector<js::V> dep_values;
            for (const std::string& d : deps) dep_values.push_back(js::V::take(ctx, JS_NewStringLen(ctx, d.data(), d.size())));
            auto list = js::new_array(ctx, std::move(dep_values));
            js::V id_value = js::V::take(ctx, JS_NewStringLen(ctx, id.data(), id.size()));
            if (list) {
                JSValueConst args[2] = {id_value.get(), list->get()};
                JS_FreeValue(ctx, JS_Call(ctx, import.get(), JS_UNDEFINED, 2, args));
            }
            JS_FreeValue(ctx, JS_GetException(ctx));
            std::vector<std::string> requests;
            kiv_js::chunks::take_requests(ctx, requests);
            size_t next = 0;
            for (const std::string& requested : requests) {
                if (next < codes.size())
                    kiv_js::chunks::add(ctx, requested, codes[next++]);
                else
                    kiv_js::chunks::failed(ctx, requested, "not delivered");
            }
            for (int i = 0; i < 1000; ++i) {
                JSContext* job_ctx = nullptr;
                const int r = JS_ExecutePendingJob(rt, &job_ctx);
                if (r == 0) break;
                if (r < 0) JS_FreeValue(ctx, JS_GetException(ctx));
            }
        }
        JS_FreeValue(ctx, JS_GetException(ctx));
        table.release();
        // Modules, promises and jobs still hold values until the context goes.
        JS_FreeContext(ctx);
        JS_SetRuntimeOpaque(rt, nullptr);
    }
    // Jobs left in the queue hold values too; the runtime frees them with itself.
    JS_FreeRuntime(rt);
    return 0;
}
