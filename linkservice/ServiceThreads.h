// ServiceThreads: the completion port, the listen thread and the completion workers of
// one start. The listen thread posts the initial accepts, starts the workers, wakes the
// acceptor's policy on its events and, at the stop, hands the server its stop, which ends
// the workers through EndWorkers. The workers hand every completion to the server's
// dispatch, and a fault that ends a thread to the server's report. Start and Stop run on
// the thread that starts and stops the server (never at the same time); the others say
// where they run.
#pragma once

#include "linkservice/Acceptor.h"
#include "linkservice/ConnectionContext.h"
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
    // Called on the listen thread once its loop has ended or its start failed: stops the
    // server's parts, ending the workers through EndWorkers.
    using StopFn = std::function<void()>;
    // The faults that end a thread of the service.
    enum class Fault { ListenWaitFailed, WorkerLostKey };
    // Called on the thread the fault ends, before it ends.
    using FaultFn = std::function<void(Fault)>;

    ServiceThreads(Acceptor& acceptor, TestFaults& faults, DispatchFn dispatch, StopFn stop, FaultFn fault);
    ~ServiceThreads();
    ServiceThreads(const ServiceThreads&) = delete;
    ServiceThreads& operator=(const ServiceThreads&) = delete;

    // Creates the completion port (its sockets' connection times on `clock`); null when
    // it cannot be created.
    platform::net::CompletionPort* OpenPort(platform::IClock& clock);
    // Starts the listen thread and waits until it has posted the initial accepts and
    // started the workers. Null when it runs; else the last-error text of the step that
    // failed, with the threads ended, the accepts and connections closed and the port
    // closed again (the listen socket too, when the listen thread had begun).
    const char* Start();
    // Undoes OpenPort when the start went no further; at the stop, once EndWorkers has
    // ended every worker and DrainPort has emptied the port.
    void ClosePort();
    // Stops: wakes the listen thread and waits for it, however long; it waits at most
    // 5000 ms for the workers. Nothing when not started.
    void Stop();

    // The port of the running start. On a worker.
    platform::net::CompletionPort& Port() { return *port_; }
    // True once the stop has begun. Thread safe.
    bool ShuttingDown() const { return shutdown_.load(); }

    // Listen thread, in the stop: posts a stop signal to every worker and waits at most
    // 5000 ms for them. True when they all ended, with what waited on the port
    // dispatched; false when one did not, which is then left the port.
    bool EndWorkers();
    // Dispatches what waits on the port, with no worker left to take it. Listen thread,
    // in the stop.
    void DrainPort();

private:
    void ListenThread();
    void ListenLoop();
    // False when a worker cannot be started (those started are in workers_).
    bool StartWorkers();
    // Listen thread: hands Start the outcome of the start (null: running).
    void ReportStart(const char* failed);
    void CompletionWorker(platform::net::CompletionPort& port);
    // Hands a completion to the server's dispatch; what escapes it is reported.
    void HandOver(const platform::net::Completion& cp, int error);

    Acceptor& acceptor_;
    TestFaults& faults_;
    const DispatchFn dispatch_;
    const StopFn stop_;
    const FaultFn fault_;

    std::unique_ptr<platform::net::CompletionPort> port_;
    std::thread listenThread_;
    // Started and ended on the listen thread, which Start and Stop join before they look.
    std::vector<std::thread> workers_;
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
