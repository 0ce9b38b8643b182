// The SQLite VFS through which the database layer opens its files: the
// system's default VFS, except that a file's name is taken as its full
// pathname as it stands. The default VFS resolves the links in a name into
// a new name of its own, which would lose a name that leads through a held
// directory (PinnedDirectory): the database file, and the journal SQLite
// creates and deletes beside it later, would then be opened by a path that
// whoever owns a directory on the way can redirect in between.
#pragma once

#include <functional>

namespace held_directory_vfs {

// The VFS's name for sqlite3_open_v2, registered on first use (not as the
// default). A name given to it must be absolute. The default VFS's own open
// still refuses a link at the database's name when SQLITE_OPEN_NOFOLLOW is
// given, and never follows one at a journal's name.
const char* Name();

// For tests only: when set, called each time a main journal is about to be
// opened, so that a test can change the directories on the way in between.
extern std::function<void()> beforeJournalOpenForTest;

}  // namespace held_directory_vfs
