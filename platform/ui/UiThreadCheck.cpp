#include "platform/ui/UiThreadCheck.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform::ui {
namespace {

std::atomic<bool> recorded{false};
std::atomic<std::thread::id> uiThread{};

} // namespace

void RecordUiThread()
{
    uiThread.store(std::this_thread::get_id());
    recorded.store(true);
}

bool IsUiThread()
{
    if (recorded.load())
        return uiThread.load() == std::this_thread::get_id();
    // Before the application has named its UI thread, the main thread is the one that
    // runs the toolkit.
    return syscall(SYS_gettid) == getpid();
}

void AssertUiThread(const std::source_location& where)
{
    if (IsUiThread())
        return;
    std::fprintf(stderr, "Tessaly: %s (%s:%u) runs on the UI thread only; it was called on another thread\n",
                 where.function_name(), where.file_name(), static_cast<unsigned>(where.line()));
    std::fflush(stderr);
    std::abort();
}

} // namespace platform::ui
