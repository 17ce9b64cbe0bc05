#pragma once
// Operations and operation queues. A queue runs at most maxConcurrentOperationCount
// operations at once (1 = serial, FIFO); OperationQueue::main() runs on the main run
// loop in the same FIFO as dispatch::mainAsync.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace foundation {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation();

    // Synchronous operations override main(); the operation finishes when it returns.
    virtual void main() {}
    // Asynchronous operations override start() (and return true from isAsynchronous)
    // and call finish() when their work ends, from any thread.
    virtual void start();
    virtual bool isAsynchronous() const { return false; }

    // Marks the operation cancelled; a queued one finishes without running main().
    virtual void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isReady() const;

    // Runs once the operation has finished (on the thread that finished it).
    void setCompletionBlock(std::function<void()> block);
    void addDependency(const std::shared_ptr<Operation>& op);
    void setName(std::string name);
    std::string name() const;

    // Blocks the caller until the operation finishes.
    void waitUntilFinished();

protected:
    Operation();
    // Ends an asynchronous operation; safe to call more than once (later calls do nothing).
    void finish();
    void setExecuting();

private:
    friend class OperationQueue;
    struct State;
    std::shared_ptr<State> state_;
};

class BlockOperation : public Operation {
public:
    static std::shared_ptr<BlockOperation> create(std::function<void()> block);
    explicit BlockOperation(std::function<void()> block);
    void main() override;

private:
    std::function<void()> block_;
};

class OperationQueue {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // the number of cores

    static OperationQueue& main();

    explicit OperationQueue(std::string name = {},
                            int maxConcurrentOperationCount = kDefaultMaxConcurrentOperationCount);
    ~OperationQueue();  // shutDown()
    // Refuses operations from now on (they end cancelled without running), cancels what has
    // not started, waits for the running ones and joins the worker threads.
    void shutDown();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::shared_ptr<Operation> op);
    void addOperation(std::function<void()> block);
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;
    void cancelAllOperations();
    // Blocks until every operation has finished. On the main queue from the main thread
    // it runs the main loop meanwhile.
    void waitUntilAllOperationsAreFinished();

    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    void setSuspended(bool suspended);
    bool isSuspended() const;
    void setName(std::string name);
    std::string name() const;
    // The queue running the calling thread's current operation, if any.
    static OperationQueue* current();
    // How long a worker beyond a queue's last one waits for more work before it ends.
    static double workerIdleTime();
    static void setWorkerIdleTimeForTesting(double seconds);
    // Worker threads alive, and how many of them wait for work.
    std::pair<int, int> workersForTesting() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    friend class Operation;
};

}  // namespace foundation
