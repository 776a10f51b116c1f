#include "linkservice/ServiceThreads.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <system_error>
#include <typeinfo>
#include <vector>

namespace quaylink {

namespace net = platform::net;
using platform::MutexLock;

namespace {

constexpr int kListenWaitMs = 1000;
constexpr auto kWorkerWait = std::chrono::milliseconds(5000);

// Writes to stderr what has escaped a completion's dispatch (called in its catch): the
// exception's type, and its what() where it has one. The dispatch has closed the
// connection concerned as the exception left it.
void ReportEscaped()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    int status = 0;
    // The demangled name is allocated with malloc, hence the std::free below; when demangling
    // fails, the raw type name is printed instead.
    char* readable = type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
    const char* name = readable ? readable : (type ? type->name() : "an unknown type");
    try {
        // Rethrowing the current exception lets the handlers below sort it by type.
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Quaylink: a completion's dispatch threw %s: %s; its connection is closed\n", name,
                     e.what());
    } catch (...) {
        std::fprintf(stderr, "Quaylink: a completion's dispatch threw %s; its connection is closed\n", name);
    }
    std::free(readable);
}

} // namespace

ServiceThreads::ServiceThreads(Acceptor& acceptor, TestFaults& faults, DispatchFn dispatch, StopFn stop,
                               FaultFn fault)
    : acceptor_(acceptor), faults_(faults), dispatch_(std::move(dispatch)), stop_(std::move(stop)),
      fault_(std::move(fault))
{
}

ServiceThreads::~ServiceThreads()
{
    Stop();
}

net::CompletionPort* ServiceThreads::OpenPort(platform::IClock& clock)
{
    port_.reset(new (std::nothrow) net::CompletionPort(clock));
    if (port_ && !port_->Valid())
        port_.reset();
    shutdown_ = false;
    return port_.get();
}

void ServiceThreads::ClosePort()
{
    port_.reset();
}

const char* ServiceThreads::Start()
{
    {
        MutexLock g(startLock_);
        startDone_ = false;
        startFailure_ = nullptr;
    }
    try {
        listenThread_ = std::thread([this] { ListenThread(); });
    } catch (const std::system_error&) {
        // The caller reports the failed start; nothing else has begun.
        ClosePort();
        return "Starting listen thread failed！";
    }
    const char* failed;
    {
        MutexLock g(startLock_);
        while (!startDone_)
            startReported_.WaitUntil(startLock_, std::chrono::steady_clock::now() + std::chrono::seconds(1));
        failed = startFailure_;
    }
    if (failed) {
        // The listen thread has undone its part and ends now.
        listenThread_.join();
        ClosePort();
    }
    return failed;
}

void ServiceThreads::ReportStart(const char* failed)
{
    MutexLock g(startLock_);
    startDone_ = true;
    startFailure_ = failed;
    startReported_.NotifyAll();
}

void ServiceThreads::Stop()
{
    if (!listenThread_.joinable())
        return;
    shutdown_ = true;
    acceptor_.AcceptEvent().Set();
    listenThread_.join();
}

void ServiceThreads::ListenThread()
{
    // Without its initial accepts the thread ends at once, and no worker is started.
    const char* failed = nullptr;
    if (!acceptor_.PostInitialAccepts())
        failed = "Posting initial accepts failed！";
    else if (!StartWorkers())
        failed = "Starting completion workers failed！";
    if (failed) {
        // The start fails: what it had begun is undone before Start hears of it.
        shutdown_ = true;
        stop_();
        ReportStart(failed);
        return;
    }
    ReportStart(nullptr);
    ListenLoop();
    stop_();
}

bool ServiceThreads::StartWorkers()
{
    {
        MutexLock g(workerLock_);
        runningWorkers_ = kWorkerCount;
    }
    net::CompletionPort* port = port_.get();
    for (int i = 0; i < kWorkerCount; ++i) {
        try {
            if (faults_.Fails(FaultPoint::WorkerStart))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            workers_.emplace_back([this, port] { CompletionWorker(*port); });
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "Quaylink: starting a completion worker failed (%s); the start fails\n", e.what());
            MutexLock g(workerLock_);
            runningWorkers_ -= kWorkerCount - i;
            return false;
        }
    }
    return true;
}

void ServiceThreads::ListenLoop()
{
    net::NetEvent* events[2] = {&acceptor_.AcceptEvent(), &acceptor_.RepostEvent()};
    for (;;) {
        const int r = net::WaitForEvents(events, 2, kListenWaitMs);
        if (shutdown_ || r == net::kWaitFailed)
            return;
        if (r == net::kWaitTimeout) {
            acceptor_.OnListenIdle();
        } else if (r == 0) {
            acceptor_.OnAcceptWaiting();
        } else if (r == 1) {
            acceptor_.OnAcceptsCompleted();
        } else {
            fault_(Fault::ListenWaitFailed);
            shutdown_ = true;
            return;
        }
    }
}

void ServiceThreads::CompletionWorker(net::CompletionPort& port)
{
    for (;;) {
        net::Completion cp;
        const bool ok = port.GetQueuedCompletionStatus(cp, -1);
        if (cp.bytes == net::kStopBytes && cp.overlapped == nullptr)
            break;
        if (!ok && cp.overlapped == nullptr)
            break;
        IoBuffer* b = reinterpret_cast<IoBuffer*>(cp.overlapped);
        int error = 0;
        if (!ok) {
            if (b->operation != IoAccept && cp.key == 0) {
                fault_(Fault::WorkerLostKey);
                break;
            }
            error = b->overlapped.error;
        }
        HandOver(cp, error);
    }
    MutexLock g(workerLock_);
    --runningWorkers_;
    workerDone_.NotifyAll();
}

void ServiceThreads::HandOver(const net::Completion& cp, int error)
{
    // An exception leaving a thread's function would terminate the process; caught here, it costs
    // one connection and the worker goes on.
    try {
        dispatch_(reinterpret_cast<ConnectionContext*>(cp.key), reinterpret_cast<IoBuffer*>(cp.overlapped), cp.bytes,
                  error);
    } catch (...) {
        ReportEscaped();
    }
}

void ServiceThreads::DrainPort()
{
    net::Completion cp;
    for (;;) {
        // A wait of 0 returns at once when the port is empty, which ends the loop. What is found
        // takes the normal dispatch, so its buffers and records are returned as usual.
        const bool ok = port_->GetQueuedCompletionStatus(cp, 0);
        if (cp.overlapped == nullptr) {
            if (!ok || cp.bytes != net::kStopBytes)
                return;
            continue; // a stop signal no worker took
        }
        HandOver(cp, ok ? 0 : cp.overlapped->error);
    }
}

bool ServiceThreads::EndWorkers()
{
    for (size_t i = 0; i < workers_.size(); ++i)
        if (!port_->Post(net::kStopBytes, 0, nullptr))
            std::fprintf(stderr, "Quaylink: the stop signal could not be posted to a worker\n");
    bool allEnded;
    {
        MutexLock g(workerLock_);
        const auto deadline = std::chrono::steady_clock::now() + kWorkerWait;
        while (runningWorkers_ > 0 && workerDone_.WaitUntil(workerLock_, deadline)) {
        }
        allEnded = runningWorkers_ == 0;
    }
    if (allEnded) {
        for (auto& t : workers_)
            t.join();
        workers_.clear();
        // What the workers left behind: aborted operations of the closed sockets.
        DrainPort();
        return true;
    }
    // A worker is stuck in a hook: leave it the port rather than free it under it.
    std::fprintf(stderr, "Quaylink: a completion worker did not end within %d ms of the stop; it keeps its port\n",
                 int(kWorkerWait.count()));
    for (auto& t : workers_)
        t.detach();
    workers_.clear();
    (void)port_.release();
    return false;
}

} // namespace quaylink
