/*
 * Provides the POSIX side of running child processes: the kill signal, a shell-style exit code for
 * signal deaths, a per-thread SIGPIPE guard, and close-on-exec marking. The guard's constructor
 * blocks SIGPIPE and records two flags, which tell the destructor what to undo.
 */
#include "platform/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

int ChildKillSignal() { return SIGKILL; }

int ExitCodeOfSignal(int signalNumber) { return 128 + signalNumber; }

BrokenPipeGuard::BrokenPipeGuard() : wasBlocked(false), wasPending(false)
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t previous;
    sigemptyset(&previous);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    // Records whether SIGPIPE was already blocked, so the destructor unblocks only what this guard
    // blocked.
    wasBlocked = sigismember(&previous, SIGPIPE) == 1;
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE pending before the guard is left pending at destruction, not consumed.
    wasPending = sigismember(&pending, SIGPIPE) == 1;
}

BrokenPipeGuard::~BrokenPipeGuard()
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    if (!wasPending) {
        // A failed write raises the signal for the writing thread; take it
        // off before the mask opens again, or it would be delivered then.
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec noWait = {0, 0};
            // A zero timeout takes the pending signal without ever waiting.
            sigtimedwait(&pipeOnly, nullptr, &noWait);
        }
    }
    if (!wasBlocked)
        pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
}

int KeepFileFromChildren(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFD);
    if (flags < 0)
        return errno;
    // Adds close-on-exec only when absent, keeping the descriptor's other flags.
    if ((flags & FD_CLOEXEC) == 0 && fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) != 0)
        return errno;
    return 0;
}
