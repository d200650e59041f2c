// The native entries other parts of the runtime drive streams through: byte streams fed from C++,
// reading to the end (also of 100,000 queued chunks), teeing, the one-buffer byte stream, and the
// collection of streams dropped in the middle of a pipe.

#include "kiv-js/tests/web_host.h"
#include "kiv-js/web/streams/readable.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kiv_js::testing {
namespace {

namespace rs = web::streams::readable;
namespace streams = web::streams;
using web::js::V;

struct StreamsVm : WebVm {
    // Settles the promise into globals and returns "ok: <value>" or "error: <reason>".
    std::string outcome(V promise) {
        set_global("__promise", std::move(promise));
        EXPECT_EQ(text("globalThis.__out = 'pending'; __promise.then(v => { globalThis.__out = 'ok: ' + "
                       "(v instanceof Uint8Array ? Array.from(v).join(',') : String(v)); }, e => { "
                       "globalThis.__out = 'error: ' + String(e); }); 1"),
                  "1");
        EXPECT_EQ(drain(), "");
        return text("__out");
    }
};

TEST(StreamNativeEntries, ByteStreamFedFromNativeCodeReadsToTheEnd) {
    StreamsVm vm;
    auto sent = std::make_shared<int>(0);
    auto pull = web::js::closure(
        vm.ctx, {},
        [sent](JSContext* c, std::span<V>, web::js::Args args) -> web::js::Result<V> {
            if (*sent == 3) {
                if (!rs::close_controller(c, args[0])) return web::js::thrown();
                return V();
            }
            const uint8_t bytes[2] = {uint8_t(*sent), uint8_t(*sent + 10)};
            ++*sent;
            if (!rs::enqueue_bytes(c, args[0], bytes)) return web::js::thrown();
            return V();
        },
        "pull", 1);
    ASSERT_TRUE(pull);
    auto made = rs::new_byte_stream(vm.ctx, streams::Algo{std::move(*pull), V()}, streams::Algo{}, 0);
    ASSERT_TRUE(made);
    auto desired = rs::desired_size(vm.ctx, made->controller.get());
    ASSERT_TRUE(desired);
    EXPECT_EQ(**desired, 0);
    EXPECT_TRUE(rs::is_stream(vm.ctx, made->stream.get()));
    EXPECT_FALSE(*rs::is_locked(vm.ctx, made->stream.get()));
    auto all = rs::read_all_bytes(vm.ctx, made->stream.get());
    ASSERT_TRUE(all);
    EXPECT_TRUE(*rs::is_locked(vm.ctx, made->stream.get())) << "reading to the end keeps the lock";
    EXPECT_EQ(vm.outcome(std::move(*all)), "ok: 0,10,1,11,2,12");
}

TEST(StreamNativeEntries, ReadingHundredThousandQueuedChunksToTheEndRunsInConstantStack) {
    StreamsVm vm;
    auto made = rs::new_default_stream(vm.ctx, streams::Algo{}, streams::Algo{}, streams::Algo{}, V(),
                                       std::numeric_limits<double>::infinity());
    ASSERT_TRUE(made);
    constexpr int COUNT = 100000;
    for (int i = 0; i < COUNT; ++i) {
        V chunk = vm.eval("new Uint8Array([7])");
        ASSERT_TRUE(rs::dc_enqueue(vm.ctx, made->controller.get(), chunk.get()));
    }
    ASSERT_TRUE(rs::close_controller(vm.ctx, made->controller.get()));
    auto all = rs::read_all_bytes(vm.ctx, made->stream.get());
    ASSERT_TRUE(all) << vm.exception();
    vm.set_global("__promise", std::move(*all));
    EXPECT_EQ(vm.text("globalThis.__out = 'pending'; __promise.then(v => { globalThis.__out = v.length + ' ' + "
                      "v.every(b => b === 7); }, e => { globalThis.__out = 'error: ' + e; }); 1"),
              "1");
    EXPECT_EQ(vm.drain(), "");
    EXPECT_EQ(vm.text("__out"), "100000 true");
}

TEST(StreamNativeEntries, ReadingToTheEndRefusesChunksThatAreNotBytes) {
    StreamsVm vm;
    struct Row {
        const char* source;
        const char* expected;
    };
    const Row rows[] = {
        {"new ReadableStream({ start(c) { c.enqueue(new Uint16Array([258])); c.close(); } })", "ok: 2,1"},
        {"new ReadableStream({ start(c) { c.enqueue(new DataView(new Uint8Array([5, 6]).buffer, 1)); c.close(); } })",
         "ok: 6"},
        {"new ReadableStream({ start(c) { c.close(); } })", "ok: "},
        {"globalThis.__cancelled = []; new ReadableStream({ start(c) { c.enqueue('text'); }, cancel(r) { "
         "__cancelled.push(String(r)); } })",
         "error: TypeError: the body stream gave a chunk that is not a Uint8Array"},
        {"new ReadableStream({ start(c) { c.enqueue(new Uint8Array(1)); c.error(new RangeError('broken')); } })",
         "error: RangeError: broken"},
    };
    for (const Row& row : rows) {
        V stream = vm.eval(row.source);
        ASSERT_FALSE(stream.is_exception()) << row.source;
        auto all = rs::read_all_bytes(vm.ctx, stream.get());
        ASSERT_TRUE(all) << row.source;
        EXPECT_EQ(vm.outcome(std::move(*all)), row.expected) << row.source;
    }
    EXPECT_EQ(vm.text("__cancelled.join()"), "TypeError: the body stream gave a chunk that is not a Uint8Array");
    V locked = vm.eval("const l = new ReadableStream(); l.getReader(); l");
    EXPECT_FALSE(rs::read_all_bytes(vm.ctx, locked.get()));
    EXPECT_EQ(vm.exception(), "TypeError: the ReadableStream is locked");
}

TEST(StreamNativeEntries, ErrorAndCloseControllersOfEitherKind) {
    StreamsVm vm;
    auto bytes = rs::new_byte_stream(vm.ctx, streams::Algo{}, streams::Algo{}, 0);
    ASSERT_TRUE(bytes);
    V error = vm.eval("new Error('network lost')");
    ASSERT_TRUE(rs::error_controller(vm.ctx, bytes->controller.get(), error.get()));
    auto desired = rs::desired_size(vm.ctx, bytes->controller.get());
    ASSERT_TRUE(desired);
    EXPECT_FALSE(desired->has_value()) << "an errored stream has no desired size";
    auto all = rs::read_all_bytes(vm.ctx, bytes->stream.get());
    ASSERT_TRUE(all);
    EXPECT_EQ(vm.outcome(std::move(*all)), "error: Error: network lost");

    auto plain = rs::new_default_stream(vm.ctx, streams::Algo{}, streams::Algo{}, streams::Algo{}, V(), 1);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(rs::close_controller(vm.ctx, plain->controller.get()));
    EXPECT_EQ(rs::state_of(vm.ctx, plain->stream.get()), rs::State::Closed);
    V not_controller = vm.eval("({})");
    EXPECT_FALSE(rs::close_controller(vm.ctx, not_controller.get()));
    EXPECT_EQ(vm.exception(), "TypeError: not a stream controller");

    // A BYOB read waiting on a native byte stream completes when native code closes it.
    auto waiting = rs::new_byte_stream(vm.ctx, streams::Algo{}, streams::Algo{}, 0);
    ASSERT_TRUE(waiting);
    vm.set_global("__waiting", waiting->stream.copy());
    EXPECT_EQ(vm.text("globalThis.__byob = 'pending'; __waiting.getReader({ mode: 'byob' }).read(new Uint8Array(4))"
                      ".then(r => { __byob = r.done + ' ' + r.value.byteLength; }); 1"),
              "1");
    ASSERT_TRUE(rs::close_controller(vm.ctx, waiting->controller.get()));
    EXPECT_EQ(vm.drain(), "");
    EXPECT_EQ(vm.text("__byob"), "true 0");
}

TEST(StreamNativeEntries, OneBufferByteStreamsAndTheirTee) {
    StreamsVm vm;
    auto abc = streams::bytes_stream(vm.ctx, std::vector<uint8_t>{'a', 'b', 'c'});
    ASSERT_TRUE(abc);
    auto branches = rs::tee(vm.ctx, abc->get());
    ASSERT_TRUE(branches);
    auto first = rs::read_all_bytes(vm.ctx, branches->first.get());
    auto second = rs::read_all_bytes(vm.ctx, branches->second.get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(vm.outcome(std::move(*first)), "ok: 97,98,99");
    EXPECT_EQ(vm.outcome(std::move(*second)), "ok: 97,98,99");

    auto empty = streams::bytes_stream(vm.ctx, {});
    ASSERT_TRUE(empty);
    vm.set_global("__empty", std::move(*empty));
    EXPECT_EQ(vm.text("globalThis.__r = ''; __empty.getReader().read().then(r => { __r = String(r.done); }); 1"), "1");
    EXPECT_EQ(vm.drain(), "");
    EXPECT_EQ(vm.text("__r"), "true");
}

TEST(StreamNativeEntries, StreamsDroppedMidPipeAreCollected) {
    StreamsVm vm;
    auto objects = [&] {
        JS_RunGC(vm.rt);
        JSMemoryUsage usage{};
        JS_ComputeMemoryUsage(vm.rt, &usage);
        return usage.obj_count;
    };
    EXPECT_EQ(vm.text("for (let i = 0; i < 10; ++i) new ReadableStream({ start(c) { c.enqueue(1); } })"
                      ".pipeThrough(new TransformStream()).pipeTo(new WritableStream({ write() { return new Promise(() => {}); } })); 1"),
              "1");
    EXPECT_EQ(vm.drain(), "");
    const int64_t warm = objects();
    EXPECT_EQ(vm.text("for (let i = 0; i < 1000; ++i) new ReadableStream({ start(c) { c.enqueue(1); } })"
                      ".pipeThrough(new TransformStream()).pipeTo(new WritableStream({ write() { return new Promise(() => {}); } })); 1"),
              "1");
    EXPECT_EQ(vm.drain(), "");
    const int64_t after = objects();
    EXPECT_LT(after - warm, 200) << "pipes stuck on a write that never settles must not stay alive: " << warm << " -> "
                                 << after;
}

}  // namespace
}  // namespace kiv_js::testing
