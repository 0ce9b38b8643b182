// The rule of the files beside a store, judged on what trusting a file would
// grant its owner, and the words of each refusal.
#include "database/BesideFiles.h"

#include <gtest/gtest.h>

#include <pwd.h>

#include <string>

namespace {

using beside_files::Cause;
using directory_entries::EntryInfo;

// Owner of the store in most rows; Explain prints it as "user 54321's", so the expected texts
// below depend on this number.
constexpr unsigned kOwner = 54321;
// Also stands in as the group and the member when no daemon account exists; kOther + 9 gives a
// group that none of the rows' owners belongs to.
constexpr unsigned kOther = 54323;  // no account the system knows

// Defaults describe a root-owned, group 0, mode 0644 regular file with one link; passing false for
// singleLinkFile is how a row models a link or second hard link.
EntryInfo fileOf(unsigned owner, unsigned group = 0, int mode = 0644, bool singleLinkFile = true)
{
    EntryInfo info;
    info.owner = owner;
    info.group = group;
    info.mode = mode;
    info.singleLinkFile = singleLinkFile;
    return info;
}

// The store's trust where only root, or others too, may write its directory.
beside_files::StoreTrust trustOf(const EntryInfo& store, bool onlyRootWritesDirectory)
{
    // Both directory flags are set, as opposites of each other, so Judge sees a consistent trust
    // whichever flag it reads.
    beside_files::StoreTrust trust;
    trust.store = store;
    trust.onlyRootWritesDirectory = onlyRootWritesDirectory;
    trust.othersWriteDirectory = !onlyRootWritesDirectory;
    return trust;
}

// Each row: the store, its directory, the file beside it, the verdict.
TEST(BesideFiles, AFileIsTrustedWhereItsOwnerCouldChangeTheStoreWithoutIt)
{
    // An account the system knows, as a member of its own primary group.
    const struct passwd* daemon = ::getpwnam("daemon");
    // The daemon account counts only when neither its uid nor its gid is 0, so member and group
    // never turn a row into one about root's file.
    const bool known = daemon != nullptr && daemon->pw_uid != 0 && daemon->pw_gid != 0;
    const unsigned member = known ? daemon->pw_uid : kOther;
    const unsigned group = known ? daemon->pw_gid : kOther;
    struct Case {
        const char* what;
        EntryInfo store;
        bool onlyRootWritesDirectory;
        EntryInfo file;
        Cause cause;
    };
    // The last octal digit of the store's mode decides most rows: 0646 lets others write, so
    // another account's file is trusted (kNone), while 0644 gives kMayNotWriteStore.
    const Case cases[] = {
        {"the store owner's", fileOf(kOwner), false, fileOf(kOwner), Cause::kNone},
        {"the store owner's, a link or second hard link", fileOf(kOwner), false, fileOf(kOwner, 0, 0644, false),
         Cause::kNotSingleLinkFile},
        {"another account's, the store only readable", fileOf(kOwner, 0, 0644), false, fileOf(kOther),
         Cause::kMayNotWriteStore},
        {"another account's, the store world-writable", fileOf(kOwner, 0, 0646), false, fileOf(kOther),
         Cause::kNone},
        {"another account's, the store writable by a group it is not in", fileOf(kOwner, kOther + 9, 0664), false,
         fileOf(kOther), Cause::kMayNotWriteStore},
        {"another account's, the store world-readable, group-writable", fileOf(kOwner, group, 0644), false,
         fileOf(member), Cause::kMayNotWriteStore},
        {"root's beside the account's store, others may write the directory", fileOf(kOwner, 0, 0666), false,
         fileOf(0), Cause::kRootsBesideOthers},
        {"root's beside the account's store, only root may write the directory", fileOf(kOwner), true, fileOf(0),
         Cause::kNone},
        {"root's beside root's store", fileOf(0), false, fileOf(0), Cause::kNone},
        {"an account's beside root's store in root's directory", fileOf(0), true, fileOf(kOther),
         Cause::kMayNotWriteStore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.cause, beside_files::Judge(trustOf(c.store, c.onlyRootWritesDirectory), c.file));
    }
    // The skip comes after the table so that every fixed row runs even without a daemon account;
    // only the membership rows need a real group.
    if (!known)
        GTEST_SKIP() << "no daemon account to be a member of the store's group";
    {
        SCOPED_TRACE("a member of the store's group, which may write it");
        // In 0664 the group digit 6 grants write, so a member's file is trusted.
        EXPECT_EQ(Cause::kNone, beside_files::Judge(trustOf(fileOf(kOwner, group, 0664), false), fileOf(member)));
    }
    // The system gives a member the group's bits, not the others'.
    SCOPED_TRACE("a member of the store's group, which others but not the group may write");
    // In 0646 the group digit is 4, read only, so the others' write bit must not be granted to the
    // member.
    EXPECT_EQ(Cause::kMayNotWriteStore,
              beside_files::Judge(trustOf(fileOf(kOwner, group, 0646), false), fileOf(member)));
}

// The refusal carries "x" as its name; Explain is given the shown path separately, and the
// expected texts prove it prints that path, not "x".
beside_files::Refusal refusalOf(Cause cause, unsigned fileOwner = 0, const EntryInfo& store = EntryInfo(),
                                unsigned user = 0, int error = 0)
{
    // Aggregate order: name, cause, file's entry, store's entry, user, errno; fileOf sets only the
    // file's owner.
    return beside_files::Refusal{"x", cause, fileOf(fileOwner), store, user, error};
}

TEST(BesideFiles, EachRefusalSaysWhichFileAndWhy)
{
    const std::string file = "C:\\srv\\analytics.dat-wal";
    struct Case {
        beside_files::Refusal refusal;
        std::string text;
    };
    // The store appears as "user N's, mode 0NNN" from its owner and octal mode, and as "root's"
    // for owner 0; EACCES shows as its system text "Permission denied".
    const Case cases[] = {
        {refusalOf(Cause::kNotSingleLinkFile), file + " is not a regular file with a single link"},
        {refusalOf(Cause::kMayNotWriteStore, kOther, fileOf(kOwner, 0, 0600)),
         file + " is user 54323's, who may not write the store (user 54321's, mode 0600)"},
        {refusalOf(Cause::kRootsBesideOthers, 0, fileOf(kOwner, 0, 0644)),
         file + " is root's, in a directory other accounts may write, beside the store (user 54321's, mode 0644)"},
        {refusalOf(Cause::kReplaced, kOther), file + " was replaced by user 54323's file while it was opened"},
        {refusalOf(Cause::kSystem, 0, {}, kOwner, EACCES), file + " cannot be opened by user 54321: Permission denied"},
        {refusalOf(Cause::kHoldsFrames, kOwner, fileOf(0)),
         file + " is user 54321's and holds frames, beside the store (root's, mode 0644)"},
        {refusalOf(Cause::kInUse), file + " is in use by another connection to the store"},
        {refusalOf(Cause::kHoldsWhatTheStoreLacks, 0, fileOf(kOwner)),
         file + " is root's and holds committed pages the store (user 54321's, mode 0644) lacks"},
        {refusalOf(Cause::kUnreadable, 0, {}, kOwner), file + " is root's and user 54321 may not read it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Expected text comes first, so a failure shows the wanted words before what Explain
        // produced.
        EXPECT_EQ(c.text, beside_files::Explain(c.refusal, file));
    }
}

}  // namespace
