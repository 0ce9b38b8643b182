/*
 * Forwards the real calls unchanged to APR and directory_entries, and keeps the installed table in
 * one atomic pointer; vellCalls falls back to a lazily built real instance while that pointer is
 * null.
 */
#include "Vell/VellCalls.h"

#include <atomic>

#include "platform/DirectoryEntries.h"

apr_status_t VellCalls::procattrIoSet(apr_procattr_t* attr, apr_int32_t in, apr_int32_t out, apr_int32_t err)
{
    return apr_procattr_io_set(attr, in, out, err);
}

int VellCalls::createNewFileAt(int directory, const char* name)
{
    return directory_entries::CreateNewFileAt(directory, name);
}

apr_status_t VellCalls::filePuts(const char* text, apr_file_t* file) { return apr_file_puts(text, file); }

int VellCalls::removeFileAt(int directory, const char* name) { return directory_entries::RemoveFileAt(directory, name); }

namespace {

// Null means no test table; vellCalls then uses realCalls.
std::atomic<VellCalls*> installed{nullptr};

VellCalls& realCalls()
{
    static VellCalls calls;
    return calls;
}

}  // namespace

VellCalls& vellCalls()
{
    VellCalls* const calls = installed.load(std::memory_order_acquire);
    return calls != nullptr ? *calls : realCalls();
}

// Returns the previous table so a test can reinstall it afterwards.
VellCalls* installVellCalls(VellCalls* calls) { return installed.exchange(calls, std::memory_order_acq_rel); }
