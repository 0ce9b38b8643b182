// What a parent needs from this system to run child processes through APR:
// the signal that ends a child at once, a guard under which writing to a
// child that has gone fails instead of ending this process, and a way to keep
// a file of this process out of its children. None has a Windows counterpart
// by that name; on Windows APR ends a child with TerminateProcess, a broken
// pipe is only a failed write, and a handle is kept from children with
// SetHandleInformation (HANDLE_FLAG_INHERIT cleared).
#ifndef RAVLIN_PLATFORM_CHILDPROCESS_H
#define RAVLIN_PLATFORM_CHILDPROCESS_H

// The signal number to hand to apr_proc_kill so that the child ends at once
// and cannot catch or ignore it.
int ChildKillSignal();

// The exit code to report for a child that the signal signalNumber ended
// (APR_PROC_SIGNAL): 128 + the number, as a shell reports it, so that it
// cannot pass for a code the child chose (SIGKILL gives 137, not 9). On
// Windows there is no such end: a child ended by TerminateProcess exits with
// the code it was handed.
int ExitCodeOfSignal(int signalNumber);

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

// Keeps an open file of this process out of every child created afterwards:
// the descriptor is closed in a child when it starts its program
// (close-on-exec). descriptor is the operating system's file under an APR
// file (apr_os_file_get). Returns 0, or the system error code (the code that
// APR_FROM_OS_ERROR takes) for a descriptor that is not open.
int KeepFileFromChildren(int descriptor);

#endif  // RAVLIN_PLATFORM_CHILDPROCESS_H
