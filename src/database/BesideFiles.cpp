/*
 * Decides whether the files SQLite keeps beside a store may be opened, and opens them. TrustOf
 * sums up who may write the store's directory, Judge weighs one file's links, owner, mode and
 * readability against that sum, and Open looks at a name, judges it, opens it and checks that the
 * opened file is the one judged or is itself trusted. Every refusal records its cause and the
 * files involved in a Refusal, which Explain turns into a sentence. Judged refusals set errno to
 * EACCES, while failures of the system keep the errno the system gave.
 */
#include "database/BesideFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>

#include "common/SystemErrorText.h"
#include "platform/Confinement.h"
#include "platform/UniqueFd.h"

namespace beside_files {

namespace {

// NameBeside indexes this array by the Beside value, so its order must follow the order of
// Beside's values.
constexpr const char* kSuffixes[] = {"-journal", "-wal", "-shm"};
// These are octal permission bits: 020 is group write, 02 is others write, 0200 is owner write.
constexpr int kGroupWritable = 020;
constexpr int kOthersWritable = 02;
constexpr int kOwnerWritable = 0200;

// An account that cannot be looked up counts as no member, so MayWriteStore then falls back to the
// others' bits.
bool memberOf(unsigned user, unsigned group)
{
    KnownAccount known;
    return LookUpAccount(user, known) &&
           std::find(known.groups.begin(), known.groups.end(), static_cast<gid_t>(group)) != known.groups.end();
}

// "root" or "user <id>".
std::string whose(unsigned user)
{
    return user == 0 ? std::string("root") : "user " + std::to_string(user);
}

// Only the permission and special bits are kept, so a mode of 0100644 gives "0644". Eight bytes
// hold the four digits and the terminator.
std::string modeText(int mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode) & 07777u);
    return text;
}

// -1 with errno, refusal filled as cause for the file described.
int refuse(Refusal* refusal, const std::string& name, Cause cause, const directory_entries::EntryInfo& file,
           const directory_entries::EntryInfo& store)
{
    refusal->name = name;
    refusal->cause = cause;
    refusal->file = file;
    refusal->store = store;
    errno = EACCES;
    return -1;
}

// Also records the reader's user when there is one; otherwise refusal->user is left as it was.
int refuse(Refusal* refusal, const std::string& name, Cause cause, const directory_entries::EntryInfo& file,
           const StoreTrust& trust)
{
    refuse(refusal, name, cause, file, trust.store);
    if (trust.reader)
        refusal->user = trust.reader->user;
    return -1;
}

// -1 with errno as the system gave it, refusal saying so.
int refusedBySystem(Refusal* refusal, const std::string& name, const directory_entries::EntryInfo& store)
{
    // errno is saved first because the calls below, FileUserOfThread among them, may change it
    // before it is stored and restored.
    const int error = errno;
    refusal->name = name;
    refusal->cause = Cause::kSystem;
    refusal->store = store;
    refusal->user = FileUserOfThread();
    refusal->error = error;
    errno = error;
    return -1;
}

}  // namespace

// For example, a store named "store" with the value at index 1 gives "store-wal".
std::string NameBeside(const std::string& storeName, Beside which)
{
    return storeName + kSuffixes[static_cast<int>(which)];
}

StoreTrust TrustOf(int directory, const directory_entries::EntryInfo& store)
{
    StoreTrust trust;
    trust.store = store;
    directory_entries::EntryInfo itself;
    if (directory_entries::DescribeOpenFile(directory, &itself) != 0) {
        // Nothing known of who may write there: anybody.
        trust.othersWriteDirectory = true;
        return trust;
    }
    // For example, a root-owned 0755 directory gives onlyRootWritesDirectory. A 0775 directory, or
    // a 0755 one owned by a user other than the store's owner and root, gives
    // othersWriteDirectory. A 0755 directory owned by the store's owner sets neither.
    const bool othersGranted = (itself.mode & (kGroupWritable | kOthersWritable)) != 0;
    trust.onlyRootWritesDirectory = itself.owner == 0 && !othersGranted;
    trust.othersWriteDirectory = othersGranted || (itself.owner != 0 && itself.owner != store.owner);
    return trust;
}

bool MayWriteStore(const directory_entries::EntryInfo& store, unsigned user)
{
    // As the system decides: the owner's bits for the owner, the group's for
    // a member of the store's group, the others' for anyone else.
    if (user == store.owner)
        return (store.mode & kOwnerWritable) != 0 || user == 0;
    // Root counts as writable only as the owner; as a non-owner, root goes through the group and
    // others' bits like anyone else.
    if (memberOf(user, store.group))
        return (store.mode & kGroupWritable) != 0;
    return (store.mode & kOthersWritable) != 0;
}

// The reader's groups come from the Reader itself rather than from an account lookup.
bool MayRead(const directory_entries::EntryInfo& file, const Reader& reader)
{
    if (reader.user == file.owner)
        return (file.mode & 0400) != 0;
    if (std::find(reader.groups.begin(), reader.groups.end(), file.group) != reader.groups.end())
        return (file.mode & 040) != 0;
    return (file.mode & 04) != 0;
}

namespace {

// For example, a root-owned journal passes only where root alone writes the directory. A journal
// owned by user 1001 beside a store of user 1000 passes only if 1001 may write that store.
Cause judgeOwner(const StoreTrust& trust, const directory_entries::EntryInfo& file)
{
    // Where others may write the directory, they may rename another file of
    // the store owner's there (another store's journal or WAL, whose pages
    // that store's mode kept from them): SQLite gives the files it makes
    // beside a store the store's own permission bits, and nobody but the
    // owner can change them.
    if (file.owner == trust.store.owner)
        return trust.othersWriteDirectory && (file.mode & 0777) != (trust.store.mode & 0777) ? Cause::kModeDiffers
                                                                                              : Cause::kNone;
    if (file.owner == 0)
        return trust.onlyRootWritesDirectory ? Cause::kNone : Cause::kRootsBesideOthers;
    return MayWriteStore(trust.store, file.owner) ? Cause::kNone : Cause::kMayNotWriteStore;
}

}  // namespace

Cause Judge(const StoreTrust& trust, const directory_entries::EntryInfo& file)
{
    // The link check comes first, and readability is weighed only once the owner passes, so an
    // owner cause takes precedence over kUnreadable.
    if (!file.singleLinkFile)
        return Cause::kNotSingleLinkFile;
    const Cause cause = judgeOwner(trust, file);
    if (cause == Cause::kNone && trust.reader && !MayRead(file, *trust.reader))
        return Cause::kUnreadable;
    return cause;
}

int OpenLooked(int directory, const std::string& name, const directory_entries::EntryInfo& looked, int flags,
               Refusal* refusal)
{
    // O_CREAT is stripped so the open can never make a file that was not looked at. A failed open
    // or describe returns -1 with the system's errno and leaves the refusal untouched.
    posix_files::UniqueFd file(directory_entries::OpenSingleLinkFileAt(directory, name.c_str(), flags & ~O_CREAT, 0));
    if (!file.valid())
        return -1;
    directory_entries::EntryInfo opened;
    if (directory_entries::DescribeOpenFile(file.get(), &opened) != 0)
        return -1;
    // The refusal carries an empty store, because no StoreTrust is at hand here.
    if (!directory_entries::SameFile(opened, looked))
        return refuse(refusal, name, Cause::kReplaced, opened, directory_entries::EntryInfo());
    return file.release();
}

int Open(int directory, const std::string& name, const StoreTrust& trust, int flags, int mode, Refusal* refusal,
         bool* created)
{
    *created = false;
    // A file removed between the look and the open (another connection's
    // close) is created after all: a few times, then the open fails as it
    // would.
    for (int tries = 0; tries < 8; ++tries) {
        if ((flags & O_CREAT) != 0) {
            // O_EXCL makes a success mean this call made the file, so *created is true only for a
            // file nobody else placed there.
            const int made = directory_entries::OpenSingleLinkFileAt(directory, name.c_str(), flags | O_EXCL, mode);
            if (made >= 0) {
                *created = true;
                return made;
            }
            // EEXIST falls through to judging the existing file like any other.
            if (errno != EEXIST)
                return refusedBySystem(refusal, name, trust.store);
        }
        directory_entries::EntryInfo looked;
        if (directory_entries::DescribeAt(directory, name.c_str(), &looked) != 0) {
            // When creating, a file that vanished since the exclusive create is retried. Without
            // O_CREAT, a missing file returns -1 with ENOENT and no refusal.
            if (errno == ENOENT && (flags & O_CREAT) != 0)
                continue;
            return errno == ENOENT ? -1 : refusedBySystem(refusal, name, trust.store);
        }
        if (const Cause cause = Judge(trust, looked); cause != Cause::kNone)
            return refuse(refusal, name, cause, looked, trust);
        // The file is reopened without O_CREAT, so only the file just judged, or its replacement,
        // is opened.
        posix_files::UniqueFd file(
            directory_entries::OpenSingleLinkFileAt(directory, name.c_str(), flags & ~O_CREAT, mode));
        if (!file.valid()) {
            if (errno == ENOENT && (flags & O_CREAT) != 0)
                continue;
            return errno == ENOENT ? -1 : refusedBySystem(refusal, name, trust.store);
        }
        directory_entries::EntryInfo opened;
        if (directory_entries::DescribeOpenFile(file.get(), &opened) != 0)
            return refusedBySystem(refusal, name, trust.store);
        // Another file than the one looked at: used only when trusted too.
        if (!directory_entries::SameFile(opened, looked) && Judge(trust, opened) != Cause::kNone)
            return refuse(refusal, name, Cause::kReplaced, opened, trust);
        return file.release();
    }
    // This is reached only after eight rounds in which the file kept vanishing while it was being
    // created.
    errno = ENOENT;
    return -1;
}

std::string Explain(const Refusal& refusal, const std::string& shownName)
{
    // For example, a store of user 1000 with mode 0644 gives "the store (user 1000's, mode 0644)".
    const std::string storeText = "the store (" + whose(refusal.store.owner) + "'s, mode " +
                                  modeText(refusal.store.mode) + ")";
    switch (refusal.cause) {
    case Cause::kNone:
        return "";
    case Cause::kNotSingleLinkFile:
        return shownName + " is not a regular file with a single link";
    case Cause::kMayNotWriteStore:
        return shownName + " is " + whose(refusal.file.owner) + "'s, who may not write " + storeText;
    case Cause::kRootsBesideOthers:
        return shownName + " is root's, in a directory other accounts may write, beside " + storeText;
    case Cause::kModeDiffers:
        return shownName + " is " + whose(refusal.file.owner) + "'s with mode " + modeText(refusal.file.mode) +
               ", not that of " + storeText + ", in a directory others may write";
    case Cause::kReplaced:
        return shownName + " was replaced by " + whose(refusal.file.owner) + "'s file while it was opened";
    // The beside-file functions here never produce this cause, kHoldsFrames, kInUse or
    // kHoldsWhatTheStoreLacks; those refusals are filled elsewhere and only worded here.
    case Cause::kNoStoreOpened:
        return shownName + " stands beside no store opened yet";
    case Cause::kSystem: {
        std::string text = shownName + " cannot be opened by " + whose(refusal.user) + ": ";
        errnoText(refusal.error, text);
        return text;
    }
    case Cause::kHoldsFrames:
        return shownName + " is " + whose(refusal.file.owner) + "'s and holds frames, beside " + storeText;
    case Cause::kInUse:
        return shownName + " is in use by another connection to the store";
    case Cause::kHoldsWhatTheStoreLacks:
        return shownName + " is root's and holds committed pages " + storeText + " lacks";
    case Cause::kUnreadable:
        return shownName + " is " + whose(refusal.file.owner) + "'s and " + whose(refusal.user) + " may not read it";
    }
    // This covers a cause value outside the enumerators.
    return "";
}

}  // namespace beside_files
