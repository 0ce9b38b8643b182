// What a parent needs from this system to run child processes through APR:
// the signal that ends a child at once, and a guard under which writing to a
// child that has gone fails instead of ending this process. Neither has a
// Windows counterpart; on Windows APR ends a child with TerminateProcess and
// a broken pipe is only a failed write.
#ifndef RAVLIN_PLATFORM_CHILDPROCESS_H
#define RAVLIN_PLATFORM_CHILDPROCESS_H

// The signal number to hand to apr_proc_kill so that the child ends at once
// and cannot catch or ignore it.
int ChildKillSignal();

// While it lives, a write of the constructing thread to a pipe whose reader
// has gone fails with EPIPE and does not raise the broken-pipe signal in this
// process. Only that thread is affected, and a child created meanwhile by
// another thread is not. The destructor discards the signal that such writes
// left pending for the thread (unless it was already pending before) and
// restores the thread's signal mask. Destroy it on the thread that made it.
class BrokenPipeGuard {
public:
    BrokenPipeGuard();
    ~BrokenPipeGuard();
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    bool wasBlocked;
    bool wasPending;
};

#endif  // RAVLIN_PLATFORM_CHILDPROCESS_H
