// A child process that does work for this one with no more power than the
// account owning a directory has, and within bounds that hold whatever the
// work does: a library run over files another account controls (SQLite over
// a store the installation's owner may have prepared) then neither uses this
// process's powers on that account's files nor holds this process past a
// deadline or beyond a size. No Windows counterpart: on Windows the
// installation's service would impersonate the account and put the worker in
// a job object with memory and time limits.
//
// The worker is a fork of this process. It starts with the held directory
// and a channel to this process as its only open files (besides standard
// input, output and error), takes the account's user and group, and runs a
// body of the caller's, which exchanges messages with this process. This
// process waits for each message only until the worker's deadline; past it,
// or when a message is larger than it takes, the worker is killed.
#ifndef RAVLIN_PLATFORM_CONFINEDWORKER_H
#define RAVLIN_PLATFORM_CONFINEDWORKER_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/FileSystem.h"

// The bounds of a worker's life.
struct WorkerBounds {
    // Address space the worker may add to what it inherits (memory it maps,
    // the files' mappings included). Not applied under AddressSanitizer,
    // whose shadow memory is address space too.
    unsigned long long addressSpaceGrowth = 0;
    // Processor time; the system ends the worker past it.
    unsigned processorSeconds = 0;
    // Wall time from the start, after which the parent kills the worker.
    std::chrono::milliseconds deadline{0};
};

// The worker's end of the channel: whole messages, each delivered as sent.
class WorkerChannel {
public:
    explicit WorkerChannel(int socket) : socket_(socket) {}
    // 0, or the system's error code (EPIPE when the parent has gone).
    int Send(const std::string& message);
    // 0, EPIPE when the parent closed its end, EMSGSIZE for a message longer
    // than most, or the system's error code.
    int Receive(std::string& message, size_t most);

private:
    int socket_;
};

class ConfinedWorker {
public:
    // What the worker runs: the channel, and the held directory's descriptor
    // in the worker (an O_PATH one, for the *at calls). When it returns the
    // worker exits, running no handler of this process's (atexit, static
    // destructors, buffered streams).
    using Body = std::function<void(WorkerChannel& channel, int directory)>;

    // Starts a worker in the directory held by place. Whose powers it has:
    // when this process runs as root and the directory belongs to another
    // account, that account's user, and its group (the account's primary
    // group where the system knows the account, else the directory's group,
    // else a group of the user's number): no supplementary groups. Otherwise
    // this process's own. Error() is 0, or the system's error code when no
    // worker could be started. A worker that cannot take the account's
    // powers exits before its body runs (its parent then finds the channel
    // closed).
    // REQUIRES: place.Error() == 0.
    static ConfinedWorker Start(const HeldDirectory& place, const WorkerBounds& bounds, const Body& body);

    ConfinedWorker() = default;  // no worker: Error() is ECHILD
    ConfinedWorker(ConfinedWorker&& other) noexcept;
    ConfinedWorker& operator=(ConfinedWorker&& other) noexcept;
    ConfinedWorker(const ConfinedWorker&) = delete;
    ConfinedWorker& operator=(const ConfinedWorker&) = delete;
    // Kills a worker that has not ended, and reaps it.
    ~ConfinedWorker();

    int Error() const { return error_; }

    // Sends one message. 0, or: ETIMEDOUT past the deadline, EPIPE when the
    // worker has gone, or the system's error code; the worker is killed and
    // reaped on any failure, and every later call fails with the same code.
    int Send(const std::string& message);
    // Receives one message of at most most bytes, the same way; EMSGSIZE for
    // a longer one.
    int Receive(std::string& message, size_t most);
    // Lets a worker that was asked to end, and answered, end by itself: it
    // is reaped at once when it has ended, else when the next worker starts
    // or when this process exits (killed then, should it still run), so that
    // its parent does not wait while the worker's memory is taken down.
    // Every later call fails with ECHILD.
    void Release();

private:
    void kill();

    int error_ = ECHILD;
    int pid_ = -1;
    posix_files::UniqueFd channel_;
    std::chrono::steady_clock::time_point deadline_;
};

// In a worker: no file it writes may grow past bytes, or past a lower limit
// already set (a write past it fails with EFBIG, as on a full disk; the
// signal is ignored). 0, or the system's error code. The limit cannot be
// raised again.
int LimitWrittenFileSize(unsigned long long bytes);

#endif  // RAVLIN_PLATFORM_CONFINEDWORKER_H
