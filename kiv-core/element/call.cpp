#include "kiv-core/element/call.h"

#include "kiv-core/element/callback.h"
#include "kiv-core/fatal.h"

#include <algorithm>

namespace kiv_core::element::call {

struct Posts::Inner {
    struct Entry {
        bool parked = false;
        bool released = false;
        // A parked call's own number; any other call carries the number of the last call parked
        // before it. Numbers never go down along the queue, and a parked call is the first entry
        // that carries its number, so its entry is found by halving.
        uint64_t number = 0;
        callback::JsCall call;
        bool deliverable() const { return !parked || released; }
    };
    std::deque<Entry> queue;
    uint64_t parked = 0;
    Notify notify;
    bool is_closed = false;
    bool borrowed = false;

    // The queue is a single-thread cell: a second borrow while one is held is a broken invariant.
    struct Borrow {
        explicit Borrow(Inner& inner) : inner(inner) {
            if (inner.borrowed) fatal("The queue of calls into scripts was used while it was in use.");
            inner.borrowed = true;
        }
        ~Borrow() { inner.borrowed = false; }
        Inner& inner;
    };

    void wake() const {
        Notify hook = notify;
        if (hook && *hook) (*hook)();
    }
};

Posts::Posts() : m_inner(std::make_shared<Inner>()) {}

void Posts::set_notify(Notify notify) const { m_inner->notify = std::move(notify); }

void Posts::post(callback::JsCall call) const {
    if (m_inner->is_closed) return;  // the call is dropped: its receiver learns the script stopped
    {
        Inner::Borrow borrow(*m_inner);
        m_inner->queue.push_back(Inner::Entry{false, false, m_inner->parked, std::move(call)});
    }
    m_inner->wake();
}

ParkedPost Posts::park(callback::JsCall call) const {
    uint64_t number = ++m_inner->parked;
    if (!m_inner->is_closed) {
        Inner::Borrow borrow(*m_inner);
        m_inner->queue.push_back(Inner::Entry{true, false, number, std::move(call)});
    }
    return ParkedPost(m_inner, number);
}

void Posts::wake() const { m_inner->wake(); }

std::vector<callback::JsCall> Posts::take_calls() const {
    std::vector<callback::JsCall> out;
    Inner::Borrow borrow(*m_inner);
    auto& queue = m_inner->queue;
    while (!queue.empty() && queue.front().deliverable()) {
        out.push_back(std::move(queue.front().call));
        queue.pop_front();
    }
    return out;
}

bool Posts::has_calls() const {
    Inner::Borrow borrow(*m_inner);
    return !m_inner->queue.empty() && m_inner->queue.front().deliverable();
}

void Posts::close() const {
    m_inner->is_closed = true;
    std::deque<Inner::Entry> dropped;
    {
        Inner::Borrow borrow(*m_inner);
        dropped.swap(m_inner->queue);
    }
    // Dropped outside the borrow: a receiver may post again (and is refused).
}

bool Posts::is_closed() const { return m_inner->is_closed; }

ParkedPost::~ParkedPost() {
    if (!m_posts) return;
    bool found = false;
    {
        Posts::Inner::Borrow borrow(*m_posts);
        auto& queue = m_posts->queue;
        auto entry = std::lower_bound(queue.begin(), queue.end(), m_number,
                                      [](const Posts::Inner::Entry& e, uint64_t number) { return e.number < number; });
        if (entry != queue.end() && entry->parked && entry->number == m_number) {
            entry->released = true;
            found = true;
        }
    }
    if (found) m_posts->wake();
}

}  // namespace kiv_core::element::call
