// The walk that every call writing, creating, renaming or deleting a name
// makes first: links on the way are followed only when they belong to the
// effective user or to root, and the call then works inside the directory the
// walk reached, whatever is swapped above it afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/CRuntime.h"
#include "platform/Debug.h"
#include "platform/FileSystem.h"
#include "platform/PosixFiles.h"
#include "platform/TextFile.h"
#include "platform/WideText.h"
#include "support/Account.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using posix_files::LastLink;
using posix_files::TrustedPlace;
using posix_files::walkTrusted;
using ravlin_test::kAccount;
using ravlin_test::makeLinkOf;
using ravlin_test::TempDir;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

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

// Resets a test seam when the test ends.
template <typename Hook>
struct Seam {
    Seam(Hook& hook, Hook value) : hook(hook) { hook = std::move(value); }
    ~Seam() { hook = nullptr; }
    Hook& hook;
};

// ---- Own links ------------------------------------------------------------

TEST(TrustedWalk, OwnLinksAreFollowedAndTheResolvedNameHasNoLink) {
    TempDir dir;
    const std::string base = fs::canonical(dir.path()).string();
    fs::create_directory(dir.path("real"));
    writeText(dir.path("real/file"), "x");
    fs::create_symlink("real", dir.path("hop"));
    fs::create_symlink(base + "/real", dir.path("absolute"));
    fs::create_symlink("../hop/file", dir.path("real/viaHop"));
    fs::create_symlink("loop2", dir.path("loop1"));
    fs::create_symlink("loop1", dir.path("loop2"));
    const struct {
        const char* path;
        int error;
        const char* resolved;  // below base
    } cases[] = {
        {"real/file", 0, "/real/file"},
        {"hop/file", 0, "/real/file"},
        {"absolute/file", 0, "/real/file"},
        {"real/viaHop", 0, "/real/file"},        // a link at the name, through a link on the way
        {"hop/missing", 0, "/real/missing"},     // a missing last name is no failure
        {"hop/../real/./file", 0, "/real/file"},
        {"hop", 0, "/real"},
        {"nowhere/file", ENOENT, nullptr},
        {"real/file/below", ENOTDIR, nullptr},
        {"loop1/file", ELOOP, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TrustedPlace walked;
        EXPECT_EQ(walkTrusted(dir.path(c.path), LastLink::kFollow, walked), c.error);
        if (c.resolved != nullptr) {
            EXPECT_EQ(walked.resolvedPath(), base + c.resolved);
        }
    }
    // Kept, a link at the last name is the entry meant.
    TrustedPlace place;
    ASSERT_EQ(walkTrusted(dir.path("real/viaHop"), LastLink::kKeep, place), 0);
    EXPECT_EQ(place.name(), "viaHop");
    EXPECT_EQ(place.resolvedPath(), base + "/real/viaHop");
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
    {"PinnedDirectory of a file", [](const TempDir& d) {
         std::string name;
         return PinnedDirectory(d.windows("way/analytics.dat"), name).Error() == 0;
     }},
    {"PinnedDirectory", [](const TempDir& d) { return PinnedDirectory(d.windows("way")).Error() == 0; }},
};

struct Way {
    const char* what;
    std::function<void(const TempDir& dir)> arrange;  // makes "way" lead to "target"
};

const Way kAccountsWays[] = {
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
    writeText(dir.path("target/existing"), "root's");
    fs::create_directory(dir.path("target/sub"));
    writeText(dir.path("own"), "own");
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
        if (std::string(operation.what) != "PinnedDirectory of a file" && std::string(operation.what) != "PinnedDirectory") {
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
        Seam<std::function<void(AppendStep)>> seam(openForAppendStepForTest, [&](AppendStep) {
            if (++calls == 1) swap();
        });
        EXPECT_TRUE(appendLine(dir.path("logs/ravlin.log")));
    }
    EXPECT_EQ(ravlin_test::readFile(dir.path("moved/ravlin.log")), "line");
    EXPECT_TRUE(fs::is_empty(dir.path("elsewhere")));

    // A directory held for a library that takes names.
    fs::remove(dir.path("logs"));
    fs::remove_all(dir.path("moved"));
    fs::create_directory(dir.path("logs"));
    const PinnedDirectory pinned(dir.windows("logs"));
    ASSERT_EQ(pinned.Error(), 0);
    swap();
    writeText(pinned.NativeName("test"), "pinned");
    EXPECT_EQ(ravlin_test::readFile(dir.path("moved/test")), "pinned");
    EXPECT_TRUE(fs::is_empty(dir.path("elsewhere")));
}

// The rename of a rotation: the directory swapped while the second name is
// walked, the file moves within the directory first reached.
TEST(TrustedWalk, ARenameActsInTheDirectoriesItsWalksReached) {
    TempDir dir;
    fs::create_directory(dir.path("logs"));
    fs::create_directory(dir.path("elsewhere"));
    writeText(dir.path("logs/ravlin.log"), "live");
    writeText(dir.path("elsewhere/ravlin.log"), "root's");
    bool swapped = false;
    Seam<std::function<void(const std::string&)>> seam(
        posix_files::walkTrustedBeforeStepForTest, [&](const std::string& walked) {
            if (!swapped && walked.size() >= 11 && walked.compare(walked.size() - 11, 11, "ravlin1.log") == 0) {
                swapped = true;
                fs::rename(dir.path("logs"), dir.path("moved"));
                fs::create_symlink(dir.path("elsewhere"), dir.path("logs"));
            }
        });
    EXPECT_EQ(win::rename(dir.windows("logs/ravlin.log").c_str(), dir.windows("logs/ravlin1.log").c_str()), 0);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(ravlin_test::readFile(dir.path("moved/ravlin1.log")), "live");
    EXPECT_EQ(ravlin_test::readFile(dir.path("elsewhere/ravlin.log")), "root's");
    EXPECT_FALSE(fs::exists(dir.path("elsewhere/ravlin1.log")));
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
         if (step == AppendStep::kBeforeCreate) writeText(d.path("log"), "other's;");
     },
     true, "log", "other's;line"},
    {"an own link put at the name after the walk",
     [](const TempDir& d) { writeText(d.path("log"), "old;"); },
     [](const TempDir& d, AppendStep, int calls) {
         if (calls == 0) {
             fs::rename(d.path("log"), d.path("target"));
             fs::create_symlink("target", d.path("log"));
         }
     },
     true, "target", "old;line"},
    {"a FIFO put at the name after the walk, nobody reading",
     [](const TempDir& d) { writeText(d.path("log"), "old;"); },
     [](const TempDir& d, AppendStep, int calls) {
         if (calls == 0) {
             fs::remove(d.path("log"));
             ASSERT_EQ(::mkfifo(d.path("log").c_str(), 0600), 0);
         }
     },
     false, nullptr, nullptr},
    {"a FIFO with a reader put at the name after the walk",
     [](const TempDir& d) { writeText(d.path("log"), "old;"); },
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
        Seam<std::function<void(AppendStep)>> seam(openForAppendStepForTest, [&](AppendStep step) {
            race.meanwhile(dir, step, calls++);
        });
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
    writeText(dir.path("log"), "old;");
    writeText(dir.path("target"), "root's");
    int calls = 0;
    Seam<std::function<void(AppendStep)>> seam(openForAppendStepForTest, [&](AppendStep) {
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
    Seam<std::function<void(const std::string&)>> seam(
        posix_files::walkTrustedBeforeStepForTest, [&](const std::string& walked) {
            if (walked.size() >= 4 && walked.compare(walked.size() - 4, 4, "/log") == 0 && fs::is_symlink(dir.path("log")))
                fs::remove(dir.path("log"));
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
        TrustedPlace walked;
        const bool resolvedRight = walkTrusted("/var/run/lock/" + name, LastLink::kFollow, walked) == 0 &&
                                   walked.resolvedPath() == "/run/lock/" + name;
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
