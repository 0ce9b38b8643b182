// The walk that every call writing, creating, renaming or deleting a name
// makes first: links on the way are followed only when they belong to the
// effective user or to root, and the call then works inside the directory the
// walk reached, whatever is swapped above it afterwards.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CRuntime.h"
#include "platform/Debug.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "platform/TrustedWalkInternal.h"
#include "platform/WideText.h"
#include "support/Account.h"
#include "support/InjectedCalls.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using posix_files::LastLink;
using posix_files::walkTrusted;
using ravlin_test::InjectedCalls;
using ravlin_test::kAccount;
using ravlin_test::makeLinkOf;
using ravlin_test::SystemCall;
using ravlin_test::TempDir;
using ravlin_test::writeBytes;

// The names below a directory, so that a test can see nothing was added,
// renamed or removed there.
std::set<std::string> entriesBelow(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        names.insert(entry.path().string().substr(directory.size()));
    }
    return names;
}

// Appends "line" with OpenForAppendSafely; false when the name was refused.
bool appendLine(const std::string& nativePath) {
    const int fd = OpenForAppendSafely(nativePath);
    if (fd < 0) return false;
    const bool written = ::write(fd, "line", 4) == 4;
    ::close(fd);
    return written;
}

// Runs body in a forked child under alarm, so that neither a change of its
// working directory nor a hang reaches the test; body's result, or -1 when
// the child did not exit normally. body must not use GoogleTest assertions.
int runInChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The log's opening, as the calls table sees it: kBeforeOpen before each
// open of the name the walk reached, kBeforeCreate before the exclusive
// create of a name found missing.
enum class AppendStep { kBeforeOpen, kBeforeCreate };

// Calls meanwhile before each step of the log's opening, so that a test can
// change the name in between; installed for the object's lifetime.
class AppendSteps {
public:
    explicit AppendSteps(std::function<void(AppendStep)> meanwhile)
        : calls_([meanwhile = std::move(meanwhile)](const SystemCall& call) {
              if (call.kind == SystemCall::kOpenAt && (call.flags & O_ACCMODE) == O_WRONLY) {
                  meanwhile((call.flags & O_CREAT) != 0 ? AppendStep::kBeforeCreate : AppendStep::kBeforeOpen);
              }
              return 0;
          }) {}

private:
    InjectedCalls calls_;
};

// Changes the working directory to path, and back when the test ends.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& path) : previous_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_EQ(::chdir(path.c_str()), 0) << path;
    }
    ~ScopedCwd() {
        EXPECT_EQ(::fchdir(previous_), 0);
        ::close(previous_);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    int previous_;
};

// Where a walk ended: the held directory's path as the system names its
// descriptor, and the name there.
std::string heldPath(const HeldDirectory& place) {
    const std::string directory = fs::read_symlink("/proc/self/fd/" + std::to_string(place.Descriptor())).string();
    return place.Name() == "." ? directory : directory + "/" + place.Name();
}

// A chain of links "<prefix>1" -> "<prefix>2" -> ... -> "<prefix><count>" -> target.
void makeLinkChain(const TempDir& dir, const std::string& prefix, int count, const std::string& target) {
    for (int n = 1; n <= count; ++n) {
        fs::create_symlink(n == count ? target : prefix + std::to_string(n + 1), dir.path(prefix + std::to_string(n)));
    }
}

// ---- Own links ------------------------------------------------------------

TEST(TrustedWalk, OwnLinksAreFollowedAndTheWalkEndsWhereTheSystemWould) {
    TempDir dir;
    const std::string base = fs::canonical(dir.path()).string();
    fs::create_directories(dir.path("real/deeper"));
    writeBytes(dir.path("real/file"), "x");
    fs::create_symlink("real", dir.path("hop"));
    fs::create_symlink("real/deeper", dir.path("down"));
    fs::create_symlink(base + "/real", dir.path("absolute"));
    fs::create_symlink("../hop/file", dir.path("real/viaHop"));
    fs::create_symlink("real/file/", dir.path("fileSlash"));
    fs::create_symlink("loop2", dir.path("loop1"));
    fs::create_symlink("loop1", dir.path("loop2"));
    makeLinkChain(dir, "forty", posix_files::kMostLinks, "real/file");
    makeLinkChain(dir, "fortyOne", posix_files::kMostLinks + 1, "real/file");
    const struct {
        const char* path;   // below base when it starts with "/", else relative to the working directory
        const char* cwd;    // below base, or null: not changed
        LastLink last;
        int error;
        const char* held;   // below base: the directory and the name the walk ended at
    } cases[] = {
        {"/real/file", nullptr, LastLink::kFollow, 0, "/real/file"},
        {"/hop/file", nullptr, LastLink::kFollow, 0, "/real/file"},
        {"/absolute/file", nullptr, LastLink::kFollow, 0, "/real/file"},
        {"/real/viaHop", nullptr, LastLink::kFollow, 0, "/real/file"},     // a link at the name, through a link
        {"/real/viaHop", nullptr, LastLink::kKeep, 0, "/real/viaHop"},     // kept, the link is the entry meant
        {"/hop/missing", nullptr, LastLink::kFollow, 0, "/real/missing"},  // a missing last name is no failure
        {"/hop/../real/./file", nullptr, LastLink::kFollow, 0, "/real/file"},
        {"/down/../file", nullptr, LastLink::kFollow, 0, "/real/file"},    // ".." of where the link led, not "file"
        {"/hop", nullptr, LastLink::kFollow, 0, "/real"},
        {"/real//file", nullptr, LastLink::kFollow, 0, "/real/file"},
        {"/hop/", nullptr, LastLink::kFollow, 0, "/real"},                 // into the directory: "."
        {"/hop/.", nullptr, LastLink::kKeep, 0, "/real"},                  // "/." names the directory itself
        {"/hop/", nullptr, LastLink::kKeep, 0, "/hop/"},                   // the *at call refuses a link there
        {"/real/file/", nullptr, LastLink::kFollow, ENOTDIR, nullptr},
        {"/real/file/.", nullptr, LastLink::kKeep, ENOTDIR, nullptr},
        {"/real/missing/", nullptr, LastLink::kFollow, ENOENT, nullptr},
        {"/real/missing/", nullptr, LastLink::kKeep, 0, "/real/missing/"},  // mkdir still creates it
        {"/nowhere/file", nullptr, LastLink::kFollow, ENOENT, nullptr},
        {"/real/file/below", nullptr, LastLink::kFollow, ENOTDIR, nullptr},
        {"/fileSlash", nullptr, LastLink::kFollow, ENOTDIR, nullptr},     // a link to "file/" at the end
        {"/loop1/file", nullptr, LastLink::kFollow, ELOOP, nullptr},
        {"/forty40", nullptr, LastLink::kFollow, 0, "/real/file"},         // one link
        {"/forty1", nullptr, LastLink::kFollow, 0, "/real/file"},          // the most links allowed
        {"/fortyOne1", nullptr, LastLink::kFollow, ELOOP, nullptr},        // one more
        {"real/file", "", LastLink::kFollow, 0, "/real/file"},            // relative
        {"hop/./file", "", LastLink::kFollow, 0, "/real/file"},
        {"file", "real", LastLink::kFollow, 0, "/real/file"},
        {"../../hop/file", "real/deeper", LastLink::kFollow, 0, "/real/file"},  // from a working directory below
        {"viaHop", "hop", LastLink::kKeep, 0, "/real/viaHop"},            // entered through a link
        {"..", "hop", LastLink::kFollow, 0, ""},                          // the parent of where the link led
        {"/real/file", "real/deeper", LastLink::kFollow, 0, "/real/file"},  // absolute, from elsewhere
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.cwd != nullptr ? std::string(" from ") + c.cwd : std::string()) +
                     (c.last == LastLink::kKeep ? ", kept" : ""));
        std::unique_ptr<ScopedCwd> cwd;
        if (c.cwd != nullptr) cwd = std::make_unique<ScopedCwd>(base + "/" + c.cwd);
        const HeldDirectory walked = walkTrusted(c.path[0] == '/' ? base + c.path : c.path, c.last);
        EXPECT_EQ(walked.Error(), c.error);
        if (c.held != nullptr && walked.Error() == 0) {
            EXPECT_EQ(heldPath(walked), base + c.held);
        }
    }
}

// ---- The walk answers as the system's call -------------------------------

// A tree with an entry of each kind, and links of this process's user.
void arrangeTree(const std::string& root) {
    fs::create_directory(root + "/dir");
    fs::create_directories(root + "/full/inner");
    writeBytes(root + "/file", "file;");
    writeBytes(root + "/spare", "spare;");
    fs::create_symlink("dir", root + "/linkToDir");
    fs::create_symlink("file", root + "/linkToFile");
    fs::create_symlink("nowhere", root + "/dangling");
}

// Every entry below root with what it holds: a file's contents, a link's target.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().string().substr(root.size());
        if (entry.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else {
            entries[name] = entry.is_regular_file() ? ravlin_test::readFile(entry.path().string()) : "/";
        }
    }
    return entries;
}

int errorOf(bool done) { return done ? 0 : errno; }

// Appends "line" to a descriptor opened as asked; 0 or the open's errno.
int appendTo(int fd) {
    if (fd < 0) return errno;
    const bool written = ::write(fd, "line", 4) == 4;
    ::close(fd);
    return written ? 0 : EIO;
}

int removeDirectory(const std::string& path) {
    const HeldDirectory place = walkTrusted(path, LastLink::kKeep);
    if (place.Error() != 0) return place.Error();
    return errorOf(::unlinkat(place.Descriptor(), place.Name().c_str(), AT_REMOVEDIR) == 0);
}

bool endsInSlash(const std::string& path) { return !path.empty() && path.back() == '/'; }

// renameNoReplace on a file system that refuses RENAME_NOREPLACE.
int renamedWithoutNoReplace(const std::string& from, const std::string& to) {
    const InjectedCalls calls([](const SystemCall& made) { return made.kind == SystemCall::kRenameAt2 ? EINVAL : 0; });
    return posix_files::renameNoReplace(from, to);
}

// A call made on a path as the system makes it, and as the platform makes it
// through the walk: 0 or an errno.
struct Call {
    const char* what;
    std::function<int(const std::string& path)> plain;
    std::function<int(const std::string& path)> walked;
};

const Call kCalls[] = {
    {"unlink", [](const std::string& p) { return errorOf(::unlink(p.c_str()) == 0); },
     [](const std::string& p) { return posix_files::removeFile(p); }},
    {"rmdir", [](const std::string& p) { return errorOf(::rmdir(p.c_str()) == 0); }, removeDirectory},
    {"mkdir", [](const std::string& p) { return errorOf(::mkdir(p.c_str(), 0755) == 0); },
     [](const std::string& p) { return posix_files::makeDirectory(p); }},
    {"rename from",
     [](const std::string& p) {
         return errorOf(::renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, "renamed", RENAME_NOREPLACE) == 0);
     },
     [](const std::string& p) { return posix_files::renameNoReplace(p, "renamed"); }},
    {"rename to",
     [](const std::string& p) {
         return errorOf(::renameat2(AT_FDCWD, "spare", AT_FDCWD, p.c_str(), RENAME_NOREPLACE) == 0);
     },
     [](const std::string& p) { return posix_files::renameNoReplace("spare", p); }},
    // The same renames where the file system refuses RENAME_NOREPLACE.
    {"rename from, falling back",
     [](const std::string& p) {
         return errorOf(::renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, "renamed", RENAME_NOREPLACE) == 0);
     },
     [](const std::string& p) { return renamedWithoutNoReplace(p, "renamed"); }},
    {"rename to, falling back",
     [](const std::string& p) {
         return errorOf(::renameat2(AT_FDCWD, "spare", AT_FDCWD, p.c_str(), RENAME_NOREPLACE) == 0);
     },
     [](const std::string& p) { return renamedWithoutNoReplace("spare", p); }},
    // Linux's O_CREAT answers EISDIR to any trailing "/" before it looks at
    // the name; the walk answers there as open(2) without it does.
    {"open to append",
     [](const std::string& p) {
         return appendTo(::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (endsInSlash(p) ? 0 : O_CREAT), 0644));
     },
     [](const std::string& p) { return appendTo(OpenForAppendSafely(p)); }},
};

TEST(TrustedWalk, WithoutAnUntrustedLinkEveryCallAnswersAsTheSystemsCall) {
    const char* const paths[] = {
        "file",      "file/",      "file/.",      "file//",     "dir",         "dir/",   "dir/.",
        "dir//",     "missing",    "missing/",    "missing/.",  "linkToDir",   "linkToDir/", "linkToDir/.",
        "linkToFile", "linkToFile/", "dangling",  "dangling/",  "full/",       "full//inner/", "./file",
        "dir/../file", "linkToDir/../file",
    };
    for (const Call& call : kCalls) {
        for (const char* path : paths) {
            SCOPED_TRACE(std::string(call.what) + " " + path);
            TempDir system;
            TempDir walk;
            arrangeTree(system.path());
            arrangeTree(walk.path());
            int expected;
            {
                const ScopedCwd cwd(system.path());
                expected = call.plain(path);
            }
            const ScopedCwd cwd(walk.path());
            EXPECT_EQ(call.walked(path), expected);
            EXPECT_EQ(treeOf(walk.path()), treeOf(system.path()));
        }
    }
}

// Deeper than PATH_MAX below the working directory, a relative path is still
// walked: from the working directory's descriptor, never from its name.
TEST(TrustedWalk, ARelativePathIsWalkedBelowAWorkingDirectoryDeeperThanPathMax) {
    TempDir dir;
    const std::string step(200, 'd');
    const int status = runInChild([&] {
        if (::chdir(dir.path().c_str()) != 0) return 1;
        int levels = 0;
        const int result = [&] {
            for (size_t length = dir.path().size(); length <= PATH_MAX; length += step.size() + 1, ++levels) {
                if (::mkdir(step.c_str(), 0700) != 0 || ::chdir(step.c_str()) != 0) return 2;
            }
            char name[PATH_MAX];
            if (::getcwd(name, sizeof name) != nullptr) return 3;  // no name fits indeed
            if (!appendLine("ravlin.log") || ravlin_test::readFile("ravlin.log") != "line") return 4;
            if (_mkdir("sub") != 0 || win::rename("ravlin.log", "sub\\ravlin1.log") != 0) return 5;
            if (win::remove("sub\\ravlin1.log") != 0 || RemoveDirectoryW(L"sub") == FALSE) return 6;
            return 0;
        }();
        // Removed from the bottom up: no name of the deepest entries fits.
        for (;; --levels) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(".", ignored)) fs::remove_all(entry.path(), ignored);
            if (levels == 0 || ::chdir("..") != 0) break;
        }
        return result;
    });
    EXPECT_EQ(status, 0);
}

// ---- Another account's links ------------------------------------------------

// Each call that writes, creates, renames or deletes, given a name below
// "way" (the link under test): true when it did what it was asked.
struct Operation {
    const char* what;
    std::function<bool(const TempDir& dir)> run;
};

std::wstring wide(const std::string& path) { return Utf8ToWide(path); }

const Operation kOperations[] = {
    {"OpenForAppendSafely", [](const TempDir& d) { return appendLine(d.path("way/new.log")); }},
    {"OutputDebugStringA",
     [](const TempDir& d) {
         ravlin_test::ScopedEnv name("RAVLIN_DEBUG_LOG", d.path("way/debug.log"));
         OutputDebugStringA("line");
         return fs::exists(d.path("target/debug.log"));
     }},
    {"_mkdir", [](const TempDir& d) { return _mkdir(d.windows("way/newdir").c_str()) == 0; }},
    {"win::rename into", [](const TempDir& d) {
         return win::rename(d.windows("own").c_str(), d.windows("way/renamed").c_str()) == 0;
     }},
    {"win::rename out of", [](const TempDir& d) {
         return win::rename(d.windows("way/existing").c_str(), d.windows("taken").c_str()) == 0;
     }},
    {"win::remove", [](const TempDir& d) { return win::remove(d.windows("way/existing").c_str()) == 0; }},
    {"CreateDirectoryW",
     [](const TempDir& d) { return CreateDirectoryW(wide(d.windows("way/newdir")).c_str(), nullptr) != FALSE; }},
    {"DeleteFileW", [](const TempDir& d) { return DeleteFileW(wide(d.windows("way/existing")).c_str()) != FALSE; }},
    {"RemoveDirectoryW",
     [](const TempDir& d) { return RemoveDirectoryW(wide(d.windows("way/sub")).c_str()) != FALSE; }},
    {"CopyFileW's target", [](const TempDir& d) {
         return CopyFileW(wide(d.windows("own")).c_str(), wide(d.windows("way/copy")).c_str(), FALSE) != FALSE;
     }},
    {"WriteWholeFile", [](const TempDir& d) { return WriteWholeFile(d.windows("way/whole"), "w", 1) == 0; }},
    {"HeldDirectory::OfFile",
     [](const TempDir& d) { return HeldDirectory::OfFile(d.windows("way/analytics.dat")).Error() == 0; }},
    {"HeldDirectory::OfDirectory",
     [](const TempDir& d) { return HeldDirectory::OfDirectory(d.windows("way")).Error() == 0; }},
};

struct Way {
    const char* what;
    std::function<void(const TempDir& dir)> arrange;  // makes "way" lead to "target"
};

const Way kAccountsWays[] = {
    {"a second hard link of root's link",
     [](const TempDir& d) {
         ASSERT_TRUE(makeLinkOf(0, d.path("target"), d.path("rootsLink")));
         ASSERT_EQ(::linkat(AT_FDCWD, d.path("rootsLink").c_str(), AT_FDCWD, d.path("way").c_str(), 0), 0);
     }},
    {"the account's link", [](const TempDir& d) { ASSERT_TRUE(makeLinkOf(kAccount, d.path("target"), d.path("way"))); }},
    {"root's link to the account's link",
     [](const TempDir& d) {
         ASSERT_TRUE(makeLinkOf(kAccount, d.path("target"), d.path("hop")));
         ASSERT_TRUE(makeLinkOf(0, "hop", d.path("way")));
     }},
    {"the account's link above the directory",
     [](const TempDir& d) {
         fs::create_directory(d.path("above"));
         fs::rename(d.path("target"), d.path("above/target"));
         ASSERT_TRUE(makeLinkOf(kAccount, d.path("above"), d.path("up")));
         ASSERT_TRUE(makeLinkOf(0, d.path("up/target"), d.path("way")));
     }},
};

void arrangeTarget(const TempDir& dir) {
    fs::create_directory(dir.path("target"));
    writeBytes(dir.path("target/existing"), "root's");
    fs::create_directory(dir.path("target/sub"));
    writeBytes(dir.path("own"), "own");
}

TEST(TrustedWalk, AnAccountsLinkOnTheWayIsRefusedByEveryCall) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links of another account";
    for (const Way& way : kAccountsWays) {
        for (const Operation& operation : kOperations) {
            SCOPED_TRACE(std::string(way.what) + ", " + operation.what);
            TempDir dir;
            arrangeTarget(dir);
            way.arrange(dir);
            const std::string target = fs::exists(dir.path("above")) ? dir.path("above/target") : dir.path("target");
            const auto before = entriesBelow(target);
            EXPECT_FALSE(operation.run(dir));
            EXPECT_EQ(entriesBelow(target), before);
            EXPECT_EQ(ravlin_test::readFile(target + "/existing"), "root's");
        }
    }
}

// The same calls through root's link (and, for a run that is not root's, its
// own), as an installation set up by root has them.
TEST(TrustedWalk, OwnAndRootsLinksOnTheWayAreFollowedByEveryCall) {
    for (const Operation& operation : kOperations) {
        SCOPED_TRACE(operation.what);
        TempDir dir;
        arrangeTarget(dir);
        fs::create_symlink(dir.path("target"), dir.path("way"));
        const auto before = entriesBelow(dir.path("target"));
        EXPECT_TRUE(operation.run(dir));
        if (std::string(operation.what).rfind("HeldDirectory", 0) != 0) {
            EXPECT_NE(entriesBelow(dir.path("target")), before) << "the call did not act where the link leads";
        }
    }
}

// ---- Swaps after the walk ----------------------------------------------------

// Once walked, a directory swapped for a link leading elsewhere changes
// nothing: the call acts in the directory it reached, now under another name.
TEST(TrustedWalk, ADirectorySwappedAfterTheWalkIsNotFollowed) {
    TempDir dir;
    fs::create_directory(dir.path("logs"));
    fs::create_directory(dir.path("elsewhere"));
    auto swap = [&] {
        fs::rename(dir.path("logs"), dir.path("moved"));
        fs::create_symlink(dir.path("elsewhere"), dir.path("logs"));
    };
    {
        int calls = 0;
        const AppendSteps steps([&](AppendStep) {
            if (++calls == 1) swap();
        });
        EXPECT_TRUE(appendLine(dir.path("logs/ravlin.log")));
    }
    EXPECT_EQ(ravlin_test::readFile(dir.path("moved/ravlin.log")), "line");
    EXPECT_TRUE(fs::is_empty(dir.path("elsewhere")));

    // A directory held for a library that takes names, named through the
    // held descriptor.
    fs::remove(dir.path("logs"));
    fs::remove_all(dir.path("moved"));
    fs::create_directory(dir.path("logs"));
    const HeldDirectory held = HeldDirectory::OfDirectory(dir.windows("logs"));
    ASSERT_EQ(held.Error(), 0);
    swap();
    writeBytes("/proc/self/fd/" + std::to_string(held.Descriptor()) + "/test", "pinned");
    EXPECT_EQ(ravlin_test::readFile(dir.path("moved/test")), "pinned");
    EXPECT_TRUE(fs::is_empty(dir.path("elsewhere")));
}

// A link put at the name once the walk has ended, another account's or one
// the walk itself would have followed: the call that writes there or holds
// the directory fails rather than following it, and what it leads to stays.
TEST(TrustedWalk, ALinkPutAtTheNameAfterTheWalkIsNotFollowed) {
    const struct {
        const char* what;
        const char* leadsTo;
        std::function<int(const TempDir& dir)> run;  // 0, or the failure
        int refusal;                                 // the failure expected; -1: any
    } calls[] = {
        {"CopyFileW's target", "target/existing",
         [](const TempDir& d) {
             return CopyFileW(wide(d.windows("own")).c_str(), wide(d.windows("name")).c_str(), FALSE) != FALSE
                        ? 0
                        : static_cast<int>(GetLastError());
         },
         -1},
        {"WriteWholeFile", "target/existing",
         [](const TempDir& d) { return WriteWholeFile(d.windows("name"), "w", 1); }, ELOOP},
        {"HeldDirectory::OfDirectory", "target",
         [](const TempDir& d) { return HeldDirectory::OfDirectory(d.windows("name")).Error(); }, ENOTDIR},
    };
    std::vector<uid_t> owners{::geteuid()};
    if (::geteuid() == 0) owners.push_back(kAccount);
    for (const uid_t owner : owners) {
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.what) + (owner == kAccount ? ", the account's link" : ", an own link"));
            TempDir dir;
            arrangeTarget(dir);
            const auto before = entriesBelow(dir.path("target"));
            // The walk's own step at the name finds it missing; the call's
            // open after the walk is the second at the name.
            bool linked = false;
            int opens = 0;
            const InjectedCalls calls([&](const SystemCall& made) {
                if (made.kind == SystemCall::kOpenAt && made.name == "name" && ++opens == 2) {
                    linked = makeLinkOf(owner, dir.path(call.leadsTo), dir.path("name"));
                }
                return 0;
            });
            const int result = call.run(dir);
            EXPECT_TRUE(linked);
            EXPECT_NE(result, 0);
            if (call.refusal != -1) {
                EXPECT_EQ(result, call.refusal);
            }
            EXPECT_EQ(entriesBelow(dir.path("target")), before);
            EXPECT_EQ(dir.readFile("target/existing"), "root's");
        }
    }
}

// The rename of a rotation: the directory swapped while the second name is
// walked, the file moves within the directory first reached.
TEST(TrustedWalk, ARenameActsInTheDirectoriesItsWalksReached) {
    TempDir dir;
    fs::create_directory(dir.path("logs"));
    fs::create_directory(dir.path("elsewhere"));
    writeBytes(dir.path("logs/ravlin.log"), "live");
    writeBytes(dir.path("elsewhere/ravlin.log"), "root's");
    // Swapped once both walks have ended, just before the rename.
    bool swapped = false;
    const InjectedCalls calls([&](const SystemCall& made) {
        if (!swapped && made.kind == SystemCall::kRenameAt2) {
            swapped = true;
            fs::rename(dir.path("logs"), dir.path("moved"));
            fs::create_symlink(dir.path("elsewhere"), dir.path("logs"));
        }
        return 0;
    });
    EXPECT_EQ(win::rename(dir.windows("logs/ravlin.log").c_str(), dir.windows("logs/ravlin1.log").c_str()), 0);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(ravlin_test::readFile(dir.path("moved/ravlin1.log")), "live");
    EXPECT_EQ(ravlin_test::readFile(dir.path("elsewhere/ravlin.log")), "root's");
    EXPECT_FALSE(fs::exists(dir.path("elsewhere/ravlin1.log")));
}

// Where the file system has no RENAME_NOREPLACE, a rotation's rename meets
// another process between its steps. A file takes its new name with linkat,
// so that a file made at that name meanwhile survives and the rename fails as
// for any existing one; a directory is renamed still, unless something
// stands at the new name (even an empty directory it would replace), and
// only as a directory. Whatever happens, the log keeps exactly one name, so
// that it still opens (a file with two names is refused).
TEST(TrustedWalk, WithoutANoReplaceRenameNothingIsReplacedAndTheFileKeepsOneName) {
    const auto nothing = [](const TempDir&) { return 0; };
    const struct {
        const char* what;
        int refusal;  // what renameat2 reports
        bool directory;  // a directory at the old name, else the log
        // Before the first call of this kind with the old name, once renameat2
        // was refused; an errno fails the call.
        SystemCall::Kind when;
        std::function<int(const TempDir& dir)> meanwhile;
        int result;           // win::rename's: 0 or its errno
        const char* at;       // the entry's only name afterwards; null: moved away by meanwhile
        const char* otherAt;  // a file made meanwhile that must survive; null: none
    } rows[] = {
        {"a file", EINVAL, false, SystemCall::kLinkAt, nothing, 0, "new", nullptr},
        {"a file, on a system without renameat2", ENOSYS, false, SystemCall::kLinkAt, nothing, 0, "new", nullptr},
        {"a file, another made at the new name meanwhile", EINVAL, false, SystemCall::kLinkAt,
         [](const TempDir& d) {
             writeBytes(d.path("new"), "other's");
             return 0;
         },
         EACCES, "old", "new"},
        {"a file whose old name cannot be removed", EINVAL, false, SystemCall::kUnlinkAt,
         [](const TempDir&) { return EPERM; }, EACCES, "old", nullptr},
        {"a file whose old name another process removed", EINVAL, false, SystemCall::kUnlinkAt,
         [](const TempDir& d) {
             fs::remove(d.path("old"));
             return 0;
         },
         0, "new", nullptr},
        {"a directory", EINVAL, true, SystemCall::kLinkAt, nothing, 0, "new", nullptr},
        {"a directory, an empty one made at the new name meanwhile", EINVAL, true, SystemCall::kLinkAt,
         [](const TempDir& d) {
             fs::create_directory(d.path("new"));
             return 0;
         },
         EACCES, "old", nullptr},
        {"a directory, a file swapped in for it and one made at the new name before the rename", EINVAL, true,
         SystemCall::kRenameAt,
         [](const TempDir& d) {
             fs::rename(d.path("old"), d.path("moved"));
             writeBytes(d.path("old"), "swapped");
             writeBytes(d.path("new"), "other's");
             return 0;
         },
         ENOTDIR, nullptr, "new"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        if (row.directory) {
            fs::create_directory(dir.path("old"));
        } else {
            writeBytes(dir.path("old"), "live");
        }
        bool met = false;
        const InjectedCalls calls([&](const SystemCall& made) {
            if (made.kind == SystemCall::kRenameAt2) return row.refusal;
            if (made.kind == row.when && made.name.rfind("old", 0) == 0 && !met) {
                met = true;
                return row.meanwhile(dir);
            }
            return 0;
        });
        const int result = win::rename(dir.windows("old").c_str(), dir.windows("new").c_str());
        EXPECT_TRUE(met);
        EXPECT_EQ(result == 0 ? 0 : errno, row.result);
        if (row.at != nullptr) {
            const std::string other = std::string(row.at) == "old" ? "new" : "old";
            EXPECT_EQ(fs::is_directory(dir.path(row.at)), row.directory);
            if (row.directory) {
                EXPECT_EQ(fs::exists(dir.path(other)), row.otherAt == nullptr && row.result != 0);
            } else {
                EXPECT_EQ(dir.readFile(row.at), "live");
                EXPECT_EQ(fs::hard_link_count(dir.path(row.at)), 1u);
                EXPECT_TRUE(appendLine(dir.path(row.at))) << "the log no longer opens";
            }
        }
        if (row.otherAt != nullptr) {
            EXPECT_EQ(dir.readFile(row.otherAt), "other's");
        }
    }
}

// Where neither renameat2's RENAME_NOREPLACE nor linkat is to be had (a file
// system without hard links refuses linkat with EPERM, as it does for a
// directory anywhere), the fallback's own look at the new name is all that
// keeps an entry there from being replaced: a directory is renamed only when
// the name is free, and when the system cannot say whether it is, not at all.
// A file, which only linkat could move without replacing, is not renamed.
TEST(TrustedWalk, WithoutNoReplaceOrLinksTheFallbackRefusesToReplaceAnEntry) {
    const struct {
        const char* what;
        bool directory;  // a directory at the old name, else a file
        std::function<void(const TempDir& dir)> arrange;  // what stands at the new name
        int lookError;   // fails the look at the new name; 0: none
        int result;
    } rows[] = {
        {"nothing at the new name", true, [](const TempDir&) {}, 0, 0},
        {"an empty directory, which the rename would replace", true,
         [](const TempDir& d) { fs::create_directory(d.path("new")); }, 0, EEXIST},
        {"a file", true, [](const TempDir& d) { writeBytes(d.path("new"), "other's"); }, 0, EEXIST},
        {"a link leading nowhere", true, [](const TempDir& d) { fs::create_symlink("nowhere", d.path("new")); }, 0,
         EEXIST},
        {"an empty directory the system cannot look at", true,
         [](const TempDir& d) { fs::create_directory(d.path("new")); }, EIO, EIO},
        {"a file at the old name, nothing at the new one", false, [](const TempDir&) {}, 0, EPERM},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        if (row.directory) {
            fs::create_directory(dir.path("old"));
            writeBytes(dir.path("old/inside"), "live");
        } else {
            writeBytes(dir.path("old"), "live");
        }
        row.arrange(dir);
        const std::set<std::string> before = entriesBelow(dir.path());
        int result;
        {
            const InjectedCalls calls([&](const SystemCall& made) {
                if (made.kind == SystemCall::kRenameAt2) return EINVAL;
                if (made.kind == SystemCall::kLinkAt) return EPERM;
                if (made.kind == SystemCall::kFstatAt && made.name == "new") return row.lookError;
                return 0;
            });
            result = posix_files::renameNoReplace(dir.path("old"), dir.path("new"));
        }
        EXPECT_EQ(result, row.result);
        if (row.result == 0) {
            EXPECT_FALSE(fs::exists(dir.path("old")));
            EXPECT_EQ(dir.readFile("new/inside"), "live");
        } else {
            EXPECT_EQ(entriesBelow(dir.path()), before) << "an entry was renamed or replaced";
        }
    }
}

// ---- The log opening's races -------------------------------------------------

struct Race {
    const char* what;
    std::function<void(const TempDir& dir)> arrange;
    // Called at each step of the opening, with how often it was called before.
    std::function<void(const TempDir& dir, AppendStep step, int calls)> meanwhile;
    bool opens;
    const char* file;      // where the line lands, or a file that must stay as it is
    const char* contents;  // its contents afterwards; null: it must not exist
};

const Race kRaces[] = {
    {"a file made by another process before the exclusive create", [](const TempDir&) {},
     [](const TempDir& d, AppendStep step, int) {
         if (step == AppendStep::kBeforeCreate) writeBytes(d.path("log"), "other's;");
     },
     true, "log", "other's;line"},
    {"an own link put at the name after the walk",
     [](const TempDir& d) { writeBytes(d.path("log"), "old;"); },
     [](const TempDir& d, AppendStep, int calls) {
         if (calls == 0) {
             fs::rename(d.path("log"), d.path("target"));
             fs::create_symlink("target", d.path("log"));
         }
     },
     true, "target", "old;line"},
    {"a FIFO put at the name after the walk, nobody reading",
     [](const TempDir& d) { writeBytes(d.path("log"), "old;"); },
     [](const TempDir& d, AppendStep, int calls) {
         if (calls == 0) {
             fs::remove(d.path("log"));
             ASSERT_EQ(::mkfifo(d.path("log").c_str(), 0600), 0);
         }
     },
     false, nullptr, nullptr},
    {"a FIFO with a reader put at the name after the walk",
     [](const TempDir& d) { writeBytes(d.path("log"), "old;"); },
     [](const TempDir& d, AppendStep, int calls) {
         if (calls == 0) {
             fs::remove(d.path("log"));
             ASSERT_EQ(::mkfifo(d.path("log").c_str(), 0600), 0);
             // Left open until the process ends: the FIFO has a reader.
             ASSERT_GE(::open(d.path("log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), 0);
         }
     },
     false, nullptr, nullptr},
};

TEST(TrustedWalk, TheLogOpeningsRacesEndInAPlainFileOrARefusal) {
    for (const Race& race : kRaces) {
        SCOPED_TRACE(race.what);
        TempDir dir;
        race.arrange(dir);
        int calls = 0;
        const AppendSteps steps([&](AppendStep step) { race.meanwhile(dir, step, calls++); });
        EXPECT_EQ(appendLine(dir.path("log")), race.opens);
        if (race.file != nullptr) {
            if (race.contents == nullptr) {
                EXPECT_FALSE(fs::exists(dir.path(race.file)));
            } else {
                EXPECT_EQ(ravlin_test::readFile(dir.path(race.file)), race.contents);
            }
        }
    }
}

// Another account's link put at the name after the walk: the walk made
// afresh refuses it, and root's file it leads to stays as it was.
TEST(TrustedWalk, AnAccountsLinkPutAtTheLogsNameAfterTheWalkIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links of another account";
    TempDir dir;
    writeBytes(dir.path("log"), "old;");
    writeBytes(dir.path("target"), "root's");
    int calls = 0;
    const AppendSteps steps([&](AppendStep) {
        if (calls++ == 0) {
            fs::remove(dir.path("log"));
            ASSERT_TRUE(makeLinkOf(kAccount, dir.path("target"), dir.path("log")));
        }
    });
    EXPECT_FALSE(appendLine(dir.path("log")));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dir.readFile("target"), "root's");
}

// A link the walk is about to open disappears: the name is then missing, and
// a plain file is made at it rather than where the link led.
TEST(TrustedWalk, ALinkThatDisappearsBeforeItIsOpenedLeavesAMissingName) {
    TempDir dir;
    fs::create_symlink("target", dir.path("log"));
    const InjectedCalls calls([&](const SystemCall& made) {
        if (made.kind == SystemCall::kOpenAt && made.name == "log" && fs::is_symlink(dir.path("log")))
            fs::remove(dir.path("log"));
        return 0;
    });
    EXPECT_TRUE(appendLine(dir.path("log")));
    EXPECT_EQ(ravlin_test::readFile(dir.path("log")), "line");
    EXPECT_FALSE(fs::exists(dir.path("target")));
}

// ---- Root's links for any user -------------------------------------------------

// Debian's /var/run is root's link to /run, with the sticky, world-writable
// /run/lock below it: a user other than root writes through root's link.
TEST(TrustedWalk, RootsSystemLinksAreTrustedByAnyUser) {
    struct stat link;
    if (::lstat("/var/run", &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != 0 ||
        fs::read_symlink("/var/run") != "/run") {
        GTEST_SKIP() << "no root's link /var/run -> /run on this machine";
    }
    struct stat lock;
    if (::stat("/run/lock", &lock) != 0 || (lock.st_mode & 01777) != 01777) {
        GTEST_SKIP() << "no sticky, world-writable /run/lock on this machine";
    }
    const std::string name = "ravlin-walk-test-" + std::to_string(::getpid());
    auto check = [&] {
        const HeldDirectory walked = walkTrusted("/var/run/lock/" + name, LastLink::kFollow);
        const bool resolvedRight = walked.Error() == 0 && heldPath(walked) == "/run/lock/" + name;
        const bool written = appendLine("/var/run/lock/" + name);
        const bool landed = ravlin_test::readFile("/run/lock/" + name) == "line";
        ::unlink(("/run/lock/" + name).c_str());
        return resolvedRight && written && landed;
    };
    if (::geteuid() == 0) {
        EXPECT_EQ(ravlin_test::runAsAccount([&] { return check() ? 0 : 1; }), 0);
    } else {
        EXPECT_TRUE(check());
    }
}

}  // namespace
