#include "database/StorePowers.h"

#include <algorithm>
#include <utility>

#include "platform/DirectoryEntries.h"
#include "platform/TrustedWalk.h"

namespace {

constexpr int kGroupWritable = 020;
constexpr int kOthersWritable = 02;

// The powers of user, whose file there shows the group shown: the group of a
// directory that lets its group write, when one is given and the account is
// a member of it, else the account's primary group, with the account's
// groups; for an account the system does not know, the group shown unless
// that is root's, else the group of the user's number, and no supplementary
// group.
StoreAccount powersOf(unsigned user, unsigned shown, const directory_entries::EntryInfo* groupWritable)
{
    StoreAccount account;
    account.change = true;
    account.user = user;
    KnownAccount known;
    if (!LookUpAccount(user, known)) {
        account.group = shown != 0 ? shown : user;
        return account;
    }
    account.group = known.primary;
    account.groups = std::move(known.groups);
    if (groupWritable != nullptr && (groupWritable->mode & kGroupWritable) != 0 &&
        std::find(account.groups.begin(), account.groups.end(), groupWritable->group) != account.groups.end())
        account.group = groupWritable->group;
    return account;
}

}  // namespace

StoreAccount AccountOwning(const HeldDirectory& place)
{
    StoreAccount account;
    if (FileUserOfThread() != 0)
        return account;
    directory_entries::EntryInfo directory;
    if (directory_entries::DescribeOpenFile(place.Descriptor(), &directory) != 0) {
        // Nothing known of who may put files there: nobody's powers.
        account.change = true;
        account.user = static_cast<unsigned>(-2);
        account.group = static_cast<unsigned>(-2);
        return account;
    }
    if (directory.owner != 0) {
        account = powersOf(directory.owner, directory.group, nullptr);
        account.ownsDirectory = true;
        return account;
    }
    // Root's directory: only where others can put files there does the owner
    // of the store decide, so that whatever is renamed there meanwhile, the
    // store's files are reached with no power its owner lacks.
    if ((directory.mode & (kGroupWritable | kOthersWritable)) == 0)
        return account;
    directory_entries::EntryInfo store;
    if (directory_entries::DescribeAt(place.Descriptor(), place.Name().c_str(), &store) != 0 || store.owner == 0)
        return account;
    return powersOf(store.owner, store.group, &directory);
}
