// Whose file-system powers the work over a store gets when the program runs
// as root: no more than an account that can put files beside the store has,
// so that whatever SQLite creates, opens, gives or truncates there, it could
// not do anything that account could not.
#pragma once

#include "platform/Confinement.h"

class HeldDirectory;

// The account the work over a held directory's store acts for, and whether
// that account owns the directory (the only case in which root's store found
// there is adopted, StoreAdoption.h).
struct StoreAccount : FileAccount {
    bool ownsDirectory = false;
};

// Judged on the held directory, the place where SQLite creates, renames and
// removes the store's files and where whoever may write it can put anything,
// and on the owner of what stands at its name (the store), when this process
// runs as root; otherwise the process's own powers (an account other than
// root has no powers beyond its own to give up):
//   - a directory of another account's: that account's user and primary
//     group where the system knows the account (never the directory's group:
//     the account's own directory says nothing of what it may do through
//     that group), else the directory's group unless that is root's, else the
//     group of the user's number;
//   - root's directory that only root may write: root's own powers;
//   - root's directory that others may write too (group- or world-writable,
//     sticky or not), with nothing at the name yet or root's file there:
//     root's own powers (what SQLite creates beside the store gets the
//     owner and bits of the file opened as the store, HeldDirectoryVfs.h);
//   - such a directory with another account's file at the name: that
//     account's user, and the directory's group when the account is a member
//     of it (by its primary group or as one of its supplementary groups)
//     and the directory is group-writable (that is how it writes there),
//     else its primary group; for an account the system does not know, the
//     file's group unless that is root's, else the group of the user's
//     number.
// With the account go its groups as at its login where the system knows it
// (LookUpAccount), none where it does not. Which files beside the store are
// used is not decided here but by the rule of BesideFiles.h, whoever's
// powers are taken.
// REQUIRES: place.Error() == 0.
StoreAccount AccountOwning(const HeldDirectory& place);
