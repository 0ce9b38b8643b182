#include "platform/ConfinedWorker.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define RAVLIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAVLIN_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// The descriptors a worker keeps, at fixed numbers.
constexpr int kWorkerChannel = 3;
constexpr int kWorkerDirectory = 4;

// A message on the channel: its length (4 bytes, host order), then its bytes.
constexpr size_t kHeaderSize = 4;

using Clock = std::chrono::steady_clock;

// ---- Whose powers ------------------------------------------------------------

struct Account {
    bool change = false;
    uid_t user = 0;
    gid_t group = 0;
};

// Judged on the held directory, the place where the library creates, renames
// and removes its files: whoever owns it can put anything there.
Account accountFor(int directory) {
    Account account;
    struct stat info;
    if (geteuid() != 0 || fstat(directory, &info) != 0 || info.st_uid == 0) return account;
    account.change = true;
    account.user = info.st_uid;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        account.group = found->pw_gid;
    else if (info.st_gid != 0)
        account.group = info.st_gid;
    else
        account.group = static_cast<gid_t>(info.st_uid);
    return account;
}

// ---- The worker's side -------------------------------------------------------

#ifndef RAVLIN_ADDRESS_SANITIZER
// The address space the process maps now, from /proc/self/statm; 0 when it
// cannot be read.
unsigned long long mappedNow() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return 0;
    text[length] = '\0';
    unsigned long long pages = 0;
    if (std::sscanf(text, "%llu", &pages) != 1) return 0;
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// Without /proc the worker may map the growth on top of an allowance for
// what a process of this program maps at most before it starts one.
constexpr unsigned long long kInheritedAllowance = 512ull * 1024 * 1024;
#endif

bool setLimit(int resource, rlim_t soft, rlim_t hard) {
    const struct rlimit limit = {soft, hard};
    return setrlimit(resource, &limit) == 0;
}

bool limitWorker(const WorkerBounds& bounds) {
#ifndef RAVLIN_ADDRESS_SANITIZER
    unsigned long long inherited = mappedNow();
    if (inherited == 0) inherited = kInheritedAllowance;
    const rlim_t addressSpace = inherited + bounds.addressSpaceGrowth;
    if (!setLimit(RLIMIT_AS, addressSpace, addressSpace)) return false;
#endif
    // Past the soft limit SIGXCPU ends the worker; the hard limit a second
    // later kills it should it catch that.
    return setLimit(RLIMIT_CPU, bounds.processorSeconds, bounds.processorSeconds + 1) && setLimit(RLIMIT_CORE, 0, 0);
}

bool takeAccount(const Account& account) {
    if (!account.change) return true;
    if (setgroups(1, &account.group) != 0 || setresgid(account.group, account.group, account.group) != 0 ||
        setresuid(account.user, account.user, account.user) != 0)
        return false;
    // No way back, and nobody of the account's may trace or dump a process
    // that holds a copy of this one's memory.
    return setuid(0) != 0 && getuid() == account.user && geteuid() == account.user &&
           prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

void closeAllFrom(int first) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) return;
#endif
    const long most = sysconf(_SC_OPEN_MAX);
    for (int fd = first; fd < (most > 0 ? most : 65536); ++fd) close(fd);
}

// Keeps the channel and the directory, at fixed numbers, and no other file
// but the standard three.
bool keepOnly(int channel, int directory) {
    const int channelCopy = fcntl(channel, F_DUPFD, 10);
    const int directoryCopy = fcntl(directory, F_DUPFD, 10);
    if (channelCopy < 0 || directoryCopy < 0) return false;
    if (dup2(channelCopy, kWorkerChannel) != kWorkerChannel || dup2(directoryCopy, kWorkerDirectory) != kWorkerDirectory)
        return false;
    closeAllFrom(kWorkerDirectory + 1);
    return true;
}

[[noreturn]] void runWorker(int channel, int directory, const Account& account, const WorkerBounds& bounds,
                            const ConfinedWorker::Body& body) {
    // A worker outlives no parent: it is the parent's to end.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() == 1) _exit(127);
    // Signals the parent blocked or ignored stay so for the worker, but for
    // those the bounds rely on.
    signal(SIGXCPU, SIG_DFL);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!keepOnly(channel, directory) || !limitWorker(bounds) || !takeAccount(account)) _exit(126);
    try {
        WorkerChannel worker(kWorkerChannel);
        body(worker, kWorkerDirectory);
    } catch (...) {
        _exit(125);
    }
    _exit(0);
}

// ---- Moving whole messages ---------------------------------------------------

// Waits until the socket is ready for events or the deadline passes (a
// time_point::max() deadline: no limit). 0, ETIMEDOUT, or the error.
int waitFor(int socket, short events, Clock::time_point deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return ETIMEDOUT;
            timeout = static_cast<int>(left > 60000 ? 60000 : left + 1);
        }
        struct pollfd ready = {socket, events, 0};
        const int result = poll(&ready, 1, timeout);
        if (result > 0) return 0;
        if (result < 0 && errno != EINTR) return errno;
    }
}

int sendAll(int socket, const char* data, size_t length, Clock::time_point deadline) {
    while (length > 0) {
        if (const int waited = waitFor(socket, POLLOUT, deadline)) return waited;
        const ssize_t sent = send(socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno;
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return 0;
}

int receiveAll(int socket, char* data, size_t length, Clock::time_point deadline) {
    while (length > 0) {
        if (const int waited = waitFor(socket, POLLIN, deadline)) return waited;
        const ssize_t received = recv(socket, data, length, MSG_DONTWAIT);
        if (received == 0) return EPIPE;
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno;
        }
        data += received;
        length -= static_cast<size_t>(received);
    }
    return 0;
}

int sendMessage(int socket, const std::string& message, Clock::time_point deadline) {
    if (message.size() > UINT32_MAX) return EMSGSIZE;
    const uint32_t length = static_cast<uint32_t>(message.size());
    char header[kHeaderSize];
    std::memcpy(header, &length, kHeaderSize);
    if (const int failed = sendAll(socket, header, kHeaderSize, deadline)) return failed;
    return sendAll(socket, message.data(), message.size(), deadline);
}

// The length is checked before anything is allocated for the message.
int receiveMessage(int socket, std::string& message, size_t most, Clock::time_point deadline) {
    char header[kHeaderSize];
    if (const int failed = receiveAll(socket, header, kHeaderSize, deadline)) return failed;
    uint32_t length = 0;
    std::memcpy(&length, header, kHeaderSize);
    if (length > most) return EMSGSIZE;
    message.assign(length, '\0');
    return receiveAll(socket, &message[0], length, deadline);
}

// ---- Workers left to end by themselves ----------------------------------

std::mutex endingMutex;
std::vector<pid_t> ending;

// Reaps the workers that have ended; with finally, kills and reaps the rest.
void reapEnded(bool finally) {
    const std::lock_guard<std::mutex> lock(endingMutex);
    for (auto at = ending.begin(); at != ending.end();) {
        if (finally) ::kill(*at, SIGKILL);
        pid_t reaped;
        while ((reaped = waitpid(*at, nullptr, finally ? 0 : WNOHANG)) < 0 && errno == EINTR) {
        }
        at = reaped != 0 ? ending.erase(at) : at + 1;
    }
}

void reapAtExit() {
    reapEnded(true);
}

void leaveToEnd(pid_t pid) {
    static const bool registered = std::atexit(reapAtExit) == 0;
    (void)registered;
    pid_t reaped;
    while ((reaped = waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (reaped != 0) return;
    const std::lock_guard<std::mutex> lock(endingMutex);
    ending.push_back(pid);
}

}  // namespace

int WorkerChannel::Send(const std::string& message) {
    return sendMessage(socket_, message, Clock::time_point::max());
}

int WorkerChannel::Receive(std::string& message, size_t most) {
    return receiveMessage(socket_, message, most, Clock::time_point::max());
}

ConfinedWorker ConfinedWorker::Start(const HeldDirectory& place, const WorkerBounds& bounds, const Body& body) {
    reapEnded(false);
    ConfinedWorker worker;
    const Account account = accountFor(place.Descriptor());
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        worker.error_ = errno;
        return worker;
    }
    posix_files::UniqueFd parentEnd(ends[0]);
    posix_files::UniqueFd workerEnd(ends[1]);
    worker.deadline_ = Clock::now() + bounds.deadline;
    const pid_t pid = fork();
    if (pid < 0) {
        worker.error_ = errno;
        return worker;
    }
    if (pid == 0) runWorker(workerEnd.get(), place.Descriptor(), account, bounds, body);
    worker.pid_ = pid;
    worker.channel_ = std::move(parentEnd);
    worker.error_ = 0;
    return worker;
}

ConfinedWorker::ConfinedWorker(ConfinedWorker&& other) noexcept
    : error_(std::exchange(other.error_, ECHILD)),
      pid_(std::exchange(other.pid_, -1)),
      channel_(std::move(other.channel_)),
      deadline_(other.deadline_) {}

ConfinedWorker& ConfinedWorker::operator=(ConfinedWorker&& other) noexcept {
    if (this != &other) {
        kill();
        error_ = std::exchange(other.error_, ECHILD);
        pid_ = std::exchange(other.pid_, -1);
        channel_ = std::move(other.channel_);
        deadline_ = other.deadline_;
    }
    return *this;
}

ConfinedWorker::~ConfinedWorker() {
    kill();
}

void ConfinedWorker::kill() {
    channel_.reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

int ConfinedWorker::Send(const std::string& message) {
    if (error_ != 0) return error_;
    error_ = sendMessage(channel_.get(), message, deadline_);
    if (error_ != 0) kill();
    return error_;
}

int ConfinedWorker::Receive(std::string& message, size_t most) {
    if (error_ != 0) return error_;
    error_ = receiveMessage(channel_.get(), message, most, deadline_);
    if (error_ != 0) kill();
    return error_;
}

void ConfinedWorker::Release() {
    channel_.reset();
    if (pid_ > 0) leaveToEnd(pid_);
    pid_ = -1;
    error_ = ECHILD;
}

int LimitWrittenFileSize(unsigned long long bytes) {
    signal(SIGXFSZ, SIG_IGN);
    // A lower limit already set, the parent's, stays: root could raise it.
    struct rlimit current;
    if (getrlimit(RLIMIT_FSIZE, &current) != 0) return errno;
    const rlim_t limit = current.rlim_cur != RLIM_INFINITY && current.rlim_cur < bytes ? current.rlim_cur : bytes;
    return setLimit(RLIMIT_FSIZE, limit, limit) ? 0 : errno;
}
