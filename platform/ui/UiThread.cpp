#include "platform/ui/UiThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <wx/app.h>
#include <wx/event.h>

namespace platform::ui {
namespace {

// The queue of calls for the UI thread. Workers append under the lock and wake the UI
// thread with one idle-time call; the UI thread drains the queue in order.
struct Dispatcher {
    std::mutex lock;
    std::deque<std::function<void()>> calls;
    bool stopped = false;
    bool wakePending = false;
};

Dispatcher& D()
{
    static Dispatcher d;
    return d;
}

void Wake();

void Drain()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> g(D().lock);
            D().wakePending = false;
            if (D().calls.empty() || D().stopped)
                return;
            call = std::move(D().calls.front());
            D().calls.pop_front();
        }
        call();
    }
}

void Wake()
{
    // Called with the lock held.
    if (D().wakePending)
        return;
    D().wakePending = true;
    if (wxTheApp)
        wxTheApp->CallAfter([] { Drain(); });
}

} // namespace

bool Guard::Alive() const
{
    const auto s = state_.lock();
    return s && s->load();
}

void InitUiThread()
{
    RecordUiThread();
    std::lock_guard<std::mutex> g(D().lock);
    D().stopped = false;
    if (!D().calls.empty()) {
        D().wakePending = false;
        Wake();
    }
}

void ShutdownUiThread()
{
    AssertUiThread();
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> g(D().lock);
        D().stopped = true;
        dropped.swap(D().calls);
    }
}

void DrainUiCalls()
{
    AssertUiThread();
    Drain();
}

void Post(std::function<void()> fn)
{
    std::lock_guard<std::mutex> g(D().lock);
    if (D().stopped)
        return;
    D().calls.push_back(std::move(fn));
    Wake();
}

void Post(const Guard& guard, std::function<void()> fn)
{
    Post([guard, fn = std::move(fn)] {
        if (guard.Alive())
            fn();
    });
}

namespace detail {

bool RunAndWait(std::function<void()> fn)
{
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool ran = false;
    };
    auto wait = std::make_shared<Wait>();
    {
        std::lock_guard<std::mutex> g(D().lock);
        if (D().stopped)
            return false;
        // The call and the wait share `wait`; the call only runs while the caller waits.
        D().calls.push_back([wait, &fn] {
            fn();
            std::lock_guard<std::mutex> l(wait->m);
            wait->ran = true;
            wait->done = true;
            wait->cv.notify_all();
        });
        Wake();
    }
    std::unique_lock<std::mutex> l(wait->m);
    for (;;) {
        if (wait->cv.wait_for(l, std::chrono::milliseconds(100), [&] { return wait->done; }))
            return wait->ran;
        std::lock_guard<std::mutex> g(D().lock);
        if (D().stopped)
            return false;   // the queue was dropped: the call will never run
    }
}

} // namespace detail
} // namespace platform::ui
