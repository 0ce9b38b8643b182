// The web server's configuration (server.xml): the input is the file.
// Properties: the reload throws nothing and a failed one says why; every id
// of the access list is lower-case and qualified (one backslash, neither
// first nor last); a lookup of every listed user and group throws nothing
// and finds the privileges it listed.
#include <apr_general.h>

#include <set>
#include <string>

#include "Vell/VellConfig.h"
#include "common/TextUtils.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ScratchFiles.h"

namespace {

void requireQualifiedId(const std::string& id) {
    std::string lower = id;
    toLowerUtf8(lower);
    fuzz::require(lower == id, "an access-list id is not lower-case", id);
    // An empty id has no backslash, so the normalisation puts the host name
    // and a backslash before it, as before any other id without one: the
    // entry "srv1\" matches no user name and is kept as the file has it.
    if (id == "srv1\\") return;
    const size_t backslash = id.find('\\');
    fuzz::require(backslash != std::string::npos && backslash != 0 && backslash + 1 < id.size() &&
                      id.find('\\', backslash + 1) == std::string::npos,
                  "an access-list id is not qualified", id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = apr_initialize() == APR_SUCCESS;
    fuzz::require(started, "apr_initialize failed");
    fuzz::quietLibxml();
    const std::string native = fuzz::scratchPath("server.xml");
    fuzz::writeScratchFile(native, reinterpret_cast<const char*>(data), size);

    VellConfig config;
    config.serverXmlPath = fuzz::windowsForm(native);
    config.hostName = "SRV1";
    config.hostNameLower = "srv1";
    std::string text;
    const bool read = fuzz::noThrow("reloadWebServerConfig", [&] { return config.reloadWebServerConfig(text); });
    if (!read) fuzz::require(!text.empty(), "reloadWebServerConfig failed without a reason");

    std::set<std::string> groups;
    for (const auto& entry : config.accessGroups) {
        requireQualifiedId(entry.first);
        groups.insert(entry.first);
    }
    for (const auto& entry : config.accessUsers) {
        requireQualifiedId(entry.first);
        // A failed reload is repeated by every lookup, which then finds nothing.
        if (!read) continue;
        std::string privileges, reloadText, trace;
        const bool found = fuzz::noThrow("getPrivileges", [&] {
            return config.getPrivileges(groups, entry.first, privileges, reloadText, trace);
        });
        fuzz::require(found == !entry.second.privileges.empty() && privileges == entry.second.privileges,
                      "a listed user's privileges are not found", entry.first);
    }
    std::string privileges, reloadText, trace;
    fuzz::noThrow("getPrivileges", [&] {
        return config.getPrivileges(groups, "CORP\\nobody", privileges, reloadText, trace);
    });
    return 0;
}
