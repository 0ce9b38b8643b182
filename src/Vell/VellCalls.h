// The calls of the Vell layer through which tests reach into a run: the
// creation of a child's pipes, and the installation check's writable test.
// The layer's one seam for tests, in the manner of a test VFS layered over
// SQLite's real one: every such call goes through the table installed, which
// is this class itself (the real calls) unless a test installed a subclass
// that injects a fault or acts between two steps and passes the rest on to
// the real calls (VellCalls::procattrIoSet and so on). Production code never
// installs one, and no production header includes this one.
//
// Synchronisation: the table in use is one atomic pointer, read (acquire)
// once per call. A test installs its table before the runs it watches start
// and puts the previous one back after they ended, while no other thread is
// inside these calls; the table must outlive every call made through it.
#pragma once

#include <apr_file_io.h>
#include <apr_thread_proc.h>

class VellCalls {
public:
    VellCalls() = default;
    virtual ~VellCalls() = default;
    VellCalls(const VellCalls&) = delete;
    VellCalls& operator=(const VellCalls&) = delete;

    // apr_procattr_io_set: makes the pipes of the child about to be started.
    // Called while no other thread may create a child.
    virtual apr_status_t procattrIoSet(apr_procattr_t* attr, apr_int32_t in, apr_int32_t out, apr_int32_t err);

    // The writable test's steps: directory_entries::CreateNewFileAt (a
    // descriptor, or -1 with errno), apr_file_puts, and
    // directory_entries::RemoveFileAt (0, or -1 with errno).
    virtual int createNewFileAt(int directory, const char* name);
    virtual apr_status_t filePuts(const char* text, apr_file_t* file);
    virtual int removeFileAt(int directory, const char* name);
};

// The table every such call goes through.
VellCalls& vellCalls();

// For tests only: makes calls the table in use (null: the real calls) and
// returns the one in use before.
VellCalls* installVellCalls(VellCalls* calls);
