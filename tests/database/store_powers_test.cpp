// Whose file-system powers the work over a store gets (judged on the
// directory's owner, on who else may put files in it and on the store's
// owner), and that the thread takes them whole and gives them back whole:
// its group too, and access tests answered for the account.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "database/OrvDatabase.h"
#include "database/StorePowers.h"
#include "platform/Confinement.h"
#include "platform/DirectoryEntries.h"
#include "platform/TrustedWalk.h"
#include "support/Account.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::kAccount;

// A group kAccount is listed in, beside its primary group kAccount, where the
// test makes the system know it (knowTheAccount).
constexpr gid_t kGroup = kAccount + 7;

// The supplementary groups a test gives the thread before it acts, to see
// them come back whole (root may have none of its own), sorted.
const std::vector<gid_t> kThreadsOwnGroups = {0, 4};

// The calling thread's supplementary groups, sorted.
std::vector<gid_t> groupsOfThread() {
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    if (!groups.empty()) groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    std::sort(groups.begin(), groups.end());
    return groups;
}

// Sets the calling thread's supplementary groups alone (the system call, not
// the C library's, which sets every thread's).
bool setGroupsOfThread(const std::vector<gid_t>& groups) {
    return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

// Takes capability out of the calling thread's effective set, or puts it
// back (it stays permitted meanwhile).
bool setEffective(int capability, bool on) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << (capability % 32);
    if (on)
        data[capability / 32].effective |= bit;
    else
        data[capability / 32].effective &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// In a death test's child: reports what failed and ends it with 1.
void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "%s\n", what);
    _exit(1);
}

class StorePowers : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    }

    HeldDirectory heldStore() const {
        return HeldDirectory::OfFile(ravlin_test::windowsForm(dir_.path("analytics.dat")));
    }

    // The owner and group of a file the calling thread creates now.
    struct stat newFile(const std::string& name) const {
        struct stat info = {};
        const int fd = ::open(dir_.path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::fstat(fd, &info), 0);
        ::close(fd);
        return info;
    }

    // Makes the system know kAccount as "ravlintest", of primary group
    // kAccount and listed in kGroup, for the calling process alone (in a
    // mount namespace of its own, so a death test's child); false when that
    // cannot be done.
    bool knowTheAccount() const {
        accounts_.writeFile("passwd", "root:x:0:0:root:/root:/bin/sh\n"
                                      "ravlintest:x:" + std::to_string(kAccount) + ":" + std::to_string(kAccount) +
                                          "::/nonexistent:/usr/sbin/nologin\n");
        accounts_.writeFile("group", "root:x:0:\nravlintest:x:" + std::to_string(kAccount) + ":\nravlingrp:x:" +
                                         std::to_string(kGroup) + ":ravlintest\n");
        return ravlin_test::enterPrivateMounts() && ravlin_test::cover("/etc/passwd", accounts_.path("passwd")) &&
               ravlin_test::cover("/etc/group", accounts_.path("group"));
    }

    ravlin_test::TempDir dir_;
    ravlin_test::TempDir accounts_;
};

// An account other than root has no powers beyond its own to give up.
TEST(StorePowersOfAnAccount, AnAccountOtherThanRootKeepsItsOwnPowers) {
    if (::geteuid() == 0) GTEST_SKIP() << "runs as an account other than root";
    ravlin_test::TempDir dir;
    EXPECT_FALSE(AccountOwning(HeldDirectory::OfFile(ravlin_test::windowsForm(dir.path("analytics.dat")))).change);
}

// The table of owners, row by row (kAccount has no entry in the system's
// accounts, so its group is its store's).
TEST_F(StorePowers, ThePowersFollowTheDirectorysAndTheStoresOwners) {
    struct Case {
        const char* what;
        uid_t directoryOwner;
        gid_t directoryGroup;
        mode_t directoryMode;
        long storeOwner;  // -1: no store yet
        gid_t storeGroup;
        bool change;
        uid_t user;
        gid_t group;
    };
    const Case cases[] = {
        {"root's directory only root may write, the account's store", 0, 0, 0755, kAccount, kAccount, false, 0, 0},
        {"root's group-writable directory, no store yet", 0, kAccount, 0775, -1, 0, false, 0, 0},
        {"root's group-writable directory, root's store", 0, kAccount, 0775, 0, 0, false, 0, 0},
        {"root's group-writable directory, the account's store", 0, kAccount, 0775, kAccount, kAccount, true,
         kAccount, kAccount},
        {"root's world-writable directory, the account's store", 0, 0, 0777, kAccount, kAccount + 3, true, kAccount,
         kAccount + 3},
        {"root's sticky world-writable directory, the account's store", 0, 0, 01777, kAccount, kAccount, true,
         kAccount, kAccount},
        {"root's group-writable directory, the account's store of root's group", 0, kAccount, 0775, kAccount, 0, true,
         kAccount, kAccount},
        {"the account's directory, root's store", kAccount, kAccount + 1, 0755, 0, 0, true, kAccount, kAccount + 1},
        {"the account's directory, another account's store", kAccount, kAccount + 1, 0755, kAccount + 2,
         kAccount + 2, true, kAccount, kAccount + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string store = dir_.path("analytics.dat");
        ::unlink(store.c_str());
        if (c.storeOwner >= 0) {
            dir_.writeFile("analytics.dat", "");
            ASSERT_EQ(::chown(store.c_str(), static_cast<uid_t>(c.storeOwner), c.storeGroup), 0);
        }
        ASSERT_EQ(::chown(dir_.path().c_str(), c.directoryOwner, c.directoryGroup), 0);
        ASSERT_EQ(::chmod(dir_.path().c_str(), c.directoryMode), 0);
        const StoreAccount account = AccountOwning(heldStore());
        EXPECT_EQ(account.change, c.change);
        if (c.change) {
            EXPECT_EQ(account.user, c.user);
            EXPECT_EQ(account.group, c.group);
        }
    }
}

// An account the system knows gets the directory's group where it is a
// member and that is how it writes there, else its primary group.
TEST_F(StorePowers, AKnownAccountGetsTheDirectorysGroupOnlyAsAMember) {
    const struct passwd* daemon = ::getpwnam("daemon");
    if (daemon == nullptr || daemon->pw_uid == 0 || daemon->pw_gid == 0) GTEST_SKIP() << "no daemon account";
    const uid_t user = daemon->pw_uid;
    const gid_t primary = daemon->pw_gid;
    dir_.writeFile("analytics.dat", "");
    ASSERT_EQ(::chown(dir_.path("analytics.dat").c_str(), user, primary), 0);
    struct Case {
        const char* what;
        gid_t directoryGroup;
        mode_t directoryMode;
        gid_t group;
    };
    const Case cases[] = {
        {"its primary group's directory, group-writable", primary, 0775, primary},
        {"a group it is no member of, group- and world-writable", kAccount, 0777, primary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(dir_.path().c_str(), 0, c.directoryGroup), 0);
        ASSERT_EQ(::chmod(dir_.path().c_str(), c.directoryMode), 0);
        const StoreAccount account = AccountOwning(heldStore());
        EXPECT_TRUE(account.change);
        EXPECT_EQ(account.user, user);
        EXPECT_EQ(account.group, c.group);
    }
}

// An account the system knows, listed in a group beside its primary one: a
// member through that group gets a root directory's group where the directory
// is group-writable, not where only the world may write it; it takes its
// groups along in every case.
TEST_F(StorePowers, AKnownAccountsSupplementaryGroupsCountAndGoAlong) {
    if (!ravlin_test::canMountPrivately()) GTEST_SKIP() << "needs a mount namespace of its own to know an account";
    struct Case {
        const char* what;
        uid_t directoryOwner;
        mode_t directoryMode;
        uid_t storeOwner;
        gid_t group;
    };
    const Case cases[] = {
        {"root's directory of its listed group, group-writable", 0, 0775, kAccount, kGroup},
        {"root's directory of its listed group, world- but not group-writable", 0, 0757, kAccount, kAccount},
        {"its own directory of its listed group, root's store", kAccount, 0755, 0, kAccount},
        // Its own directory says nothing of what it may do through the
        // directory's group: its primary group still.
        {"its own group-writable directory of its listed group, its store", kAccount, 0775, kAccount, kAccount},
    };
    EXPECT_EXIT(
        {
            check(knowTheAccount(), "the account cannot be made known");
            for (const Case& c : cases) {
                dir_.writeFile("analytics.dat", "");
                check(::chown(dir_.path("analytics.dat").c_str(), c.storeOwner, c.storeOwner) == 0, c.what);
                check(::chown(dir_.path().c_str(), c.directoryOwner, kGroup) == 0, c.what);
                check(::chmod(dir_.path().c_str(), c.directoryMode) == 0, c.what);
                StoreAccount account = AccountOwning(heldStore());
                std::sort(account.groups.begin(), account.groups.end());
                check(account.change && account.user == kAccount && account.group == c.group, c.what);
                check(account.groups == std::vector<gid_t>({kAccount, kGroup}), c.what);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// A root store 0640 of a group the account is listed in (what root's umask
// 027 makes in a setgid installation directory): acting as the account the
// thread reads it through that group, and nothing through root's groups it
// gave up; afterwards its own groups are back whole. So the store is adopted
// and records.
TEST_F(StorePowers, TheAccountReadsThroughItsSupplementaryGroup) {
    if (!ravlin_test::canMountPrivately()) GTEST_SKIP() << "needs a mount namespace of its own to know an account";
    EXPECT_EXIT(
        {
            check(knowTheAccount(), "the account cannot be made known");
            check(::chown(dir_.path().c_str(), kAccount, kGroup) == 0 && ::chmod(dir_.path().c_str(), 02775) == 0,
                  "the setgid directory cannot be made");
            dir_.writeFile("roots", "root's group's secret");
            check(::chown(dir_.path("roots").c_str(), 0, 0) == 0 && ::chmod(dir_.path("roots").c_str(), 0040) == 0,
                  "root's file cannot be made");
            check(setGroupsOfThread(kThreadsOwnGroups), "the thread's groups cannot be set");
            {
                sqlite3* made = nullptr;
                const mode_t umaskBefore = ::umask(027);
                check(sqlite3_open(dir_.path("analytics.dat").c_str(), &made) == SQLITE_OK &&
                          sqlite3_exec(made, "CREATE TABLE t(x); INSERT INTO t VALUES ('root''s');", nullptr, nullptr,
                                       nullptr) == SQLITE_OK,
                      "root's store cannot be made");
                sqlite3_close(made);
                ::umask(umaskBefore);
            }
            struct stat store;
            check(::stat(dir_.path("analytics.dat").c_str(), &store) == 0 && store.st_uid == 0 &&
                      store.st_gid == kGroup && (store.st_mode & 07777) == 0640,
                  "root's store is not 0640 root:ravlingrp");
            {
                const ActingAs acting(AccountOwning(heldStore()));
                check(acting.Acting(), "the account's powers are not taken");
                check(groupsOfThread() == std::vector<gid_t>({kAccount, kGroup}), "the account's groups are not taken");
                const int fd = ::open(dir_.path("analytics.dat").c_str(), O_RDONLY);
                check(fd >= 0, "the store is not read through the listed group");
                ::close(fd);
                check(::open(dir_.path("roots").c_str(), O_RDONLY) < 0, "root's group's file is read");
            }
            check(groupsOfThread() == kThreadsOwnGroups, "the thread's own groups are not back whole");
            OrvDatabase db(ravlin_test::windowsForm(dir_.path("analytics.dat")));
            std::string error;
            check(db.ExecuteNonQuery("INSERT INTO t VALUES ('the account''s');", &error) == SQLITE_OK, error.c_str());
            db.Close();
            check(::stat(dir_.path("analytics.dat").c_str(), &store) == 0 && store.st_uid == kAccount,
                  "the store is not adopted");
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// Where the thread cannot take the account's powers (the system refuses it
// the change of groups, or of users), ActingAs says so, and the thread keeps
// what it can of nobody's: ids nobody holds, no supplementary group. Its own
// come back whole afterwards.
TEST_F(StorePowers, WhereThePowersCannotBeTakenTheThreadIsNobodysWhereItCanBe) {
    struct Case {
        const char* what;
        int capability;  // taken from the thread
        bool fileUserNobodys;
        bool groupsNone;
    };
    const Case cases[] = {
        {"no power over groups", CAP_SETGID, true, false},
        {"no power over users", CAP_SETUID, false, true},
    };
    dir_.writeFile("roots", "root's secret");
    ASSERT_EQ(::chmod(dir_.path("roots").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread([&] {
            ASSERT_TRUE(setGroupsOfThread(kThreadsOwnGroups));
            ASSERT_TRUE(setEffective(c.capability, false));
            {
                const ActingAs acting(FileAccount{true, kAccount, kAccount, {kAccount, kGroup}});
                EXPECT_FALSE(acting.Acting());
                EXPECT_NE(FileUserOfThread(), kAccount);
                if (c.fileUserNobodys) {
                    EXPECT_EQ(FileUserOfThread(), static_cast<unsigned>(-2));
                    EXPECT_LT(::open(dir_.path("roots").c_str(), O_RDONLY), 0);
                }
                if (c.groupsNone) {
                    EXPECT_EQ(groupsOfThread(), std::vector<gid_t>());
                }
            }
            EXPECT_EQ(FileUserOfThread(), 0u);
            EXPECT_EQ(groupsOfThread(), kThreadsOwnGroups);
        }).join();
    }
}

// Where the account's powers cannot be taken, Close does nothing with root's:
// it fails with SQLITE_CANTOPEN as every other call does then, and the
// connection stays open, its WAL and shared memory as they were; once the
// powers can be taken, Close closes it, and every committed row is there.
TEST_F(StorePowers, CloseWithoutTheAccountsPowersClosesNothing) {
    ASSERT_EQ(::chown(dir_.path().c_str(), kAccount, kAccount), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string store = ravlin_test::windowsForm(dir_.path("analytics.dat"));
    auto exists = [&](const char* name) { return ::access(dir_.path(name).c_str(), F_OK) == 0; };
    std::thread([&] {
        OrvDatabase db(store);
        std::string error;
        ASSERT_EQ(db.ExecuteNonQuery("PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES ('kept');",
                                     &error),
                  SQLITE_OK)
            << error;
        ASSERT_TRUE(exists("analytics.dat-wal"));
        ASSERT_TRUE(setEffective(CAP_SETUID, false));
        error.clear();
        EXPECT_EQ(db.ExecuteNonQuery("INSERT INTO t VALUES ('not recorded');", &error), SQLITE_CANTOPEN);
        EXPECT_EQ(db.Close(), SQLITE_CANTOPEN);
        EXPECT_TRUE(exists("analytics.dat-wal"));
        EXPECT_TRUE(exists("analytics.dat-shm"));
        ASSERT_TRUE(setEffective(CAP_SETUID, true));
        EXPECT_EQ(db.Close(), SQLITE_OK);
        EXPECT_FALSE(exists("analytics.dat-wal"));
        DataTable rows;
        error.clear();
        EXPECT_EQ(db.ExecuteQuery("SELECT x FROM t;", &rows, &error), SQLITE_OK) << error;
        ASSERT_EQ(rows.Rows().size(), 1u);
        EXPECT_EQ(rows.Rows()[0].GetValue(0), "kept");
    }).join();
}

// While acting, what the thread creates has the account's group; after, root's.
TEST_F(StorePowers, TheThreadsFileGroupIsTheAccountsAndComesBack) {
    const FileAccount account{true, kAccount, kAccount + 5};
    {
        const ActingAs acting(account);
        ASSERT_TRUE(acting.Acting());
        const struct stat meanwhile = newFile("meanwhile");
        EXPECT_EQ(meanwhile.st_uid, kAccount);
        EXPECT_EQ(meanwhile.st_gid, kAccount + 5);
    }
    const struct stat after = newFile("after");
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, ::getegid());
}

// An access test answers for the account the thread acts for, not for the
// process's real user, root.
TEST_F(StorePowers, AnAccessTestAnswersForTheAccount) {
    dir_.writeFile("roots", "root's secret");
    ASSERT_EQ(::chmod(dir_.path("roots").c_str(), 0600), 0);
    const int directory = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    EXPECT_EQ(directory_entries::TestAccessAt(directory, "roots", R_OK), 0);
    {
        const ActingAs acting(FileAccount{true, kAccount, kAccount});
        ASSERT_TRUE(acting.Acting());
        EXPECT_NE(directory_entries::TestAccessAt(directory, "roots", R_OK), 0);
        directory_entries::EntryInfo info;
        EXPECT_NE(directory_entries::DescribeReadableAt(directory, "roots", &info), 0);
        EXPECT_EQ(directory_entries::TestAccessAt(directory, "roots", F_OK), 0);
    }
    directory_entries::EntryInfo info;
    EXPECT_EQ(directory_entries::DescribeReadableAt(directory, "roots", &info), 0);
    EXPECT_EQ(info.owner, 0u);
    ::close(directory);
}

// A thread that cannot be given root's powers back (here its own user ids
// were changed meanwhile, so it has no power left to restore them) ends the
// process rather than go on half restored.
TEST_F(StorePowers, AThreadThatCannotBeRestoredEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const ActingAs acting(FileAccount{true, kAccount, kAccount});
            // The system call changes the calling thread only.
            ::syscall(SYS_setresuid, kAccount, kAccount, kAccount);
        },
        "file-system powers could not be given back");
}

}  // namespace
