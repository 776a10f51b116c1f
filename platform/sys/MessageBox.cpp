/*
 * Hands each request to the installed hook, or to stderr when there is none; the lock covers only
 * the change and the copy of the pointer.
 */
#include "platform/sys/MessageBox.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace platform {

namespace {
std::mutex g_hookLock;
std::shared_ptr<MessageBoxHook> g_hook;
} // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_hook = hook ? std::make_shared<MessageBoxHook>(std::move(hook)) : nullptr;
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags, void* owner)
{
    std::shared_ptr<MessageBoxHook> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        // The shared copy keeps the hook alive if another thread replaces it during the call.
        hook = g_hook;
    }
    MessageBoxRequest req{owner, text, caption, flags};
    if (hook)
        return (*hook)(req);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return IdOk;
}

} // namespace platform
