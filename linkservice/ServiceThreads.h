// ServiceThreads: the completion port, the listen thread and the completion workers of
// one start, and their orderly stop. The listen thread posts the initial accepts, starts
// the workers, replaces completed accepts, closes silent ones and, at the stop, closes
// every connection and the listen socket and ends the workers. The workers hand every
// completion to the server's dispatch. Start and Stop run on the thread that starts and
// stops the server (never at the same time); the others say where they run.
#pragma once

#include "linkservice/Acceptor.h"
#include "linkservice/BufferPool.h"
#include "linkservice/ConnectionList.h"
#include "linkservice/ContextPool.h"
#include "linkservice/TestFaults.h"
#include "platform/net/CompletionPort.h"
#include "platform/net/NetEvent.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Mutex.h"
#include "linkservice/LockOrder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace quaylink {

class ServiceThreads {
public:
    // Called on a worker for every completion (connection null for an accept).
    using DispatchFn = std::function<void(ConnectionContext* c, IoBuffer* b, uint32_t bytes, int error)>;

    ServiceThreads(Acceptor& acceptor, ConnectionList& connections, BufferPool& buffers, ContextPool& contexts,
                   TestFaults& faults, DispatchFn dispatch);
    ~ServiceThreads();
    ServiceThreads(const ServiceThreads&) = delete;
    ServiceThreads& operator=(const ServiceThreads&) = delete;

    // Creates the completion port (its sockets' connection times on `clock`) and readies
    // the events; null when the port cannot be created.
    platform::net::CompletionPort* OpenPort(platform::IClock& clock);
    // Both events could be created. Thread safe.
    bool EventsValid() const { return acceptEvent_.Valid() && repostEvent_.Valid(); }
    // The event the listen socket signals when a connection waits for an accept.
    platform::net::NetEvent& AcceptEvent() { return acceptEvent_; }
    // Starts the listen thread and waits until it has posted the initial accepts and
    // started the workers. Null when it runs; else the last-error text of the step that
    // failed, with the threads ended, the accepts and connections closed and the port
    // closed again (the listen socket too, when the listen thread had begun).
    const char* Start();
    // Undoes OpenPort when the start went no further.
    void ClosePort();
    // Stops: wakes the listen thread and waits for it, however long; it waits at most
    // 5000 ms for the workers. Nothing when not started.
    void Stop();

    // The port of the running start. On a worker.
    platform::net::CompletionPort& Port() { return *port_; }
    // True once the stop has begun. Thread safe.
    bool ShuttingDown() const { return shutdown_.load(); }
    // An accept has completed: the listen thread posts a replacement. On a worker.
    void AcceptCompleted();

private:
    void ListenThread();
    void ListenLoop();
    // False when a worker cannot be started (those started are in `workers`).
    bool StartWorkers(std::vector<std::thread>& workers);
    // Listen thread: hands Start the outcome of the start (null: running).
    void ReportStart(const char* failed);
    void CompletionWorker(platform::net::CompletionPort& port);
    // Hands a completion to the server's dispatch; what escapes it is reported.
    void HandOver(const platform::net::Completion& cp, int error);
    // Ends the workers and what they left behind, then the port and the pools.
    void StopWorkers(std::vector<std::thread>& workers);
    // Dispatches what waits on the port, with no worker left to take it.
    void DrainPort();

    Acceptor& acceptor_;
    ConnectionList& connections_;
    BufferPool& buffers_;
    ContextPool& contexts_;
    TestFaults& faults_;
    const DispatchFn dispatch_;

    std::unique_ptr<platform::net::CompletionPort> port_;
    std::thread listenThread_;
    platform::net::NetEvent acceptEvent_;
    platform::net::NetEvent repostEvent_;
    std::atomic<int> repostCounter_{0};   // accepts completed since the last reposting
    std::atomic<bool> shutdown_{false};

    // The listen thread's word on the start, which Start waits for.
    platform::Mutex startLock_{lockorder::kStartReport};
    platform::CondVar startReported_;
    bool startDone_ GUARDED_BY(startLock_) = false;
    const char* startFailure_ GUARDED_BY(startLock_) = nullptr;

    platform::Mutex workerLock_{lockorder::kWorkers};
    platform::CondVar workerDone_;
    int runningWorkers_ GUARDED_BY(workerLock_) = 0;
};

} // namespace quaylink
