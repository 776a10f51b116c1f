// Running calls on the UI thread from any thread.
//
//   Post(fn)           queue fn for the UI thread, in the order of the calls, without waiting.
//   Invoke(fn)         run fn on the UI thread and wait for its result; inline on the UI thread.
//   Post(guard, fn)    the same, but fn never runs once the guard's owner has closed.
//   Invoke(guard, fn)  likewise; returns std::optional<R> (bool for void fn: whether it ran).
//
// A window that receives calls from workers holds a Lifetime member and hands out
// lifetime.GetGuard(); it calls lifetime.Close() first thing in its destruction (the
// Lifetime's destructor closes it too). A guarded call is checked on the UI thread, so a
// call aimed at a closed window can never run.
//
// No thread may hold a lock while it posts or invokes. The UI thread never waits for a worker.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/ui/UiThreadCheck.h"

namespace platform::ui {

// Records the calling thread as the UI thread and sets the dispatcher up. Called once by the
// application's start-up (and by the window tests' main) after wxWidgets is initialised.
void InitUiThread();

// Stops the dispatcher at exit: queued calls are dropped and Invoke from a worker returns at
// once (without result) from then on. UI thread only.
void ShutdownUiThread();

// Runs every queued call now (tests and modal waits). UI thread only.
void DrainUiCalls();

class Lifetime;

// A weak reference to a Lifetime; copyable, thread safe.
class Guard {
public:
    Guard() = default;
    bool Alive() const;   // meaningful on the UI thread only
private:
    friend class Lifetime;
    explicit Guard(std::weak_ptr<std::atomic<bool>> s) : state_(std::move(s)) {}
    std::weak_ptr<std::atomic<bool>> state_;
};

class Lifetime {
public:
    Lifetime() : state_(std::make_shared<std::atomic<bool>>(true)) {}
    ~Lifetime() { Close(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    Guard GetGuard() const { return Guard(state_); }
    void Close() { state_->store(false); }   // UI thread
    bool Open() const { return state_->load(); }
private:
    std::shared_ptr<std::atomic<bool>> state_;
};

// Queues fn for the UI thread. Thread safe. Calls run in the order posted.
void Post(std::function<void()> fn);
void Post(const Guard& guard, std::function<void()> fn);

namespace detail {
// Runs fn on the UI thread and waits; false when the dispatcher is stopped.
bool RunAndWait(std::function<void()> fn);
}

template <class F>
auto Invoke(F&& fn) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        if (IsUiThread()) {
            fn();
            return;
        }
        detail::RunAndWait([&] { fn(); });
    } else {
        if (IsUiThread())
            return fn();
        std::optional<R> result;
        detail::RunAndWait([&] { result.emplace(fn()); });
        if (!result)
            return R{};
        return std::move(*result);
    }
}

template <class F>
auto Invoke(const Guard& guard, F&& fn)
{
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        bool ran = false;
        Invoke([&] {
            if (guard.Alive()) {
                fn();
                ran = true;
            }
        });
        return ran;
    } else {
        std::optional<R> result;
        Invoke([&] {
            if (guard.Alive())
                result.emplace(fn());
        });
        return result;
    }
}

} // namespace platform::ui
