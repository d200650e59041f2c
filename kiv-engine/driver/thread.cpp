#include "kiv-engine/driver/thread.h"

#include "kiv-core/log/log.h"

#include <pthread.h>

#include <cstring>
#include <exception>

namespace kiv_engine::driver {

struct NamedThread::Handle {
    pthread_t thread{};
    bool joinable = true;
};

namespace {
struct Start {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* raw) {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    try {
        start->body();
    } catch (const std::exception& e) {
        kiv_core::log::error("kiv_engine", "thread {} failed: {}", start->name, e.what());
    } catch (...) {
        kiv_core::log::error("kiv_engine", "thread {} failed", start->name);
    }
    return nullptr;
}
}  // namespace

NamedThread::NamedThread(NamedThread&&) noexcept = default;
NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        detach();
        m_handle = std::move(other.m_handle);
    }
    return *this;
}
NamedThread::~NamedThread() { detach(); }

bool NamedThread::joinable() const { return m_handle && m_handle->joinable; }

void NamedThread::join() {
    if (!joinable()) return;
    pthread_join(m_handle->thread, nullptr);
    m_handle->joinable = false;
}

void NamedThread::detach() {
    if (!joinable()) return;
    pthread_detach(m_handle->thread);
    m_handle->joinable = false;
}

tl::expected<NamedThread, std::string> spawn_thread(const std::string& name, size_t stack_bytes,
                                                    std::function<void()> body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_bytes > 0) {
        if (int err = pthread_attr_setstacksize(&attr, stack_bytes); err != 0) {
            pthread_attr_destroy(&attr);
            return tl::unexpected(std::string(std::strerror(err)));
        }
    }
    auto start = std::make_unique<Start>(Start{name, std::move(body)});
    NamedThread thread;
    thread.m_handle = std::make_unique<NamedThread::Handle>();
    int err = pthread_create(&thread.m_handle->thread, &attr, thread_main, start.get());
    pthread_attr_destroy(&attr);
    if (err != 0) {
        thread.m_handle->joinable = false;
        return tl::unexpected(std::string(std::strerror(err)));
    }
    start.release();  // the thread owns it now
    return thread;
}

std::string current_thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

size_t current_stack_size() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

}  // namespace kiv_engine::driver
