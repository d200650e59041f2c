#include "kiv-host/qt/qt_run_loop.h"

#include "kiv-core/fatal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kiv_host::qt {

struct QtRunLoop::Impl {
    // Lives on the main thread; posted tasks are queued calls on it, so they run in posting order.
    QObject receiver;
    std::thread::id main = std::this_thread::get_id();

    mutable std::mutex lock;
    std::unordered_map<loop::TimerId, loop::Task> timers;
    loop::TimerId next_timer = 1;
    std::vector<QEventLoop*> modals;
    std::vector<loop::Task> after_modal;

    // Main thread only.
    QEventLoop* main_loop = nullptr;
    bool stop_requested = false;

    void post(loop::Task task) {
        QMetaObject::invokeMethod(&receiver, std::move(task), Qt::QueuedConnection);
    }
};

QtRunLoop::QtRunLoop() : m_impl(std::make_shared<Impl>()) {
    if (!QCoreApplication::instance())
        kiv_core::fatal("The Qt run loop needs the Qt application made first.");
}

QtRunLoop::~QtRunLoop() = default;

void QtRunLoop::post(loop::Task task) { m_impl->post(std::move(task)); }

loop::TimerId QtRunLoop::post_after(kiv_core::time::Duration delay, loop::Task task) {
    loop::TimerId id;
    {
        std::lock_guard guard(m_impl->lock);
        id = m_impl->next_timer++;
        m_impl->timers.emplace(id, std::move(task));
    }
    uint64_t ms = delay.secs * 1000 + (delay.nanos + 999'999) / 1'000'000;
    int interval = int(std::min<uint64_t>(ms, uint64_t(std::numeric_limits<int>::max())));
    std::weak_ptr<Impl> weak = m_impl;
    // The timer starts on the main thread; the task stays in the table until it fires, so `cancel` works
    // from any thread at any moment before that.
    m_impl->post([weak, id, interval] {
        auto impl = weak.lock();
        if (!impl) return;
        QTimer::singleShot(interval, Qt::PreciseTimer, &impl->receiver, [weak, id] {
            auto impl = weak.lock();
            if (!impl) return;
            loop::Task task;
            {
                std::lock_guard guard(impl->lock);
                auto it = impl->timers.find(id);
                if (it == impl->timers.end()) return;
                task = std::move(it->second);
                impl->timers.erase(it);
            }
            task();
        });
    });
    return id;
}

bool QtRunLoop::cancel(loop::TimerId id) {
    std::lock_guard guard(m_impl->lock);
    return m_impl->timers.erase(id) > 0;
}

void QtRunLoop::post_after_modal(loop::Task task) {
    {
        std::lock_guard guard(m_impl->lock);
        if (!m_impl->modals.empty()) {
            m_impl->after_modal.push_back(std::move(task));
            return;
        }
    }
    post(std::move(task));
}

void QtRunLoop::run() {
    if (!is_main_thread()) kiv_core::fatal("The run loop runs on its main thread only.");
    QEventLoop loop;
    QEventLoop* outer = m_impl->main_loop;
    m_impl->main_loop = &loop;
    m_impl->stop_requested = false;
    loop.exec();
    m_impl->main_loop = outer;
    m_impl->stop_requested = false;
}

void QtRunLoop::stop() {
    std::weak_ptr<Impl> weak = m_impl;
    // Decided on the main thread: inside a modal loop the stop waits until the modal loops are done.
    m_impl->post([weak] {
        auto impl = weak.lock();
        if (!impl) return;
        impl->stop_requested = true;
        bool modal;
        {
            std::lock_guard guard(impl->lock);
            modal = !impl->modals.empty();
        }
        if (!modal && impl->main_loop) impl->main_loop->quit();
    });
}

int QtRunLoop::run_modal() {
    if (!is_main_thread()) kiv_core::fatal("A modal loop runs on the main thread only.");
    QEventLoop loop;
    {
        std::lock_guard guard(m_impl->lock);
        m_impl->modals.push_back(&loop);
    }
    int response = loop.exec();
    std::vector<loop::Task> released;
    bool outermost;
    {
        std::lock_guard guard(m_impl->lock);
        m_impl->modals.pop_back();
        outermost = m_impl->modals.empty();
        if (outermost) released.swap(m_impl->after_modal);
    }
    for (auto& task : released) post(std::move(task));
    if (outermost && m_impl->stop_requested && m_impl->main_loop) m_impl->main_loop->quit();
    return response;
}

void QtRunLoop::stop_modal(int response) {
    std::lock_guard guard(m_impl->lock);
    if (!m_impl->modals.empty()) m_impl->modals.back()->exit(response);
}

int QtRunLoop::modal_depth() const {
    std::lock_guard guard(m_impl->lock);
    return int(m_impl->modals.size());
}

bool QtRunLoop::is_main_thread() const { return std::this_thread::get_id() == m_impl->main; }

}  // namespace kiv_host::qt
