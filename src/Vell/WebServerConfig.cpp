// The licence server's web-server configuration "server.xml": the web
// server's ports, the HTTP redirect, and the access list of the
// administration web services with the privilege lookup over it.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "Vell/ConfigNumbers.h"
#include "Vell/OwnedXmlDoc.h"
#include "Vell/VellConfig.h"
#include "common/TextUtils.h"
#include "common/VellAprUtils.h"
#include "messages/XmlFields.h"

namespace {

bool readAttribute(xmlNodePtr node, const char* name, std::string& value)
{
    OwnedXmlChar text(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    if (text.value == nullptr)
        return false;
    value = text.str();
    return true;
}

// The id as the access list keys it: "host\name" for a bare name, the host put
// in front of "\name", "domain\name" unchanged. False for ids that name no
// account (a trailing backslash, a lone backslash, two or more backslashes).
bool normaliseId(const std::string& id, const std::string& hostName, std::string& normalised)
{
    size_t count = 0;
    for (char c : id)
        if (c == '\\')
            ++count;
    if (count == 0) {
        normalised = hostName + "\\" + id;
        return true;
    }
    if (count > 1 || id.back() == '\\')
        return false;
    normalised = id.front() == '\\' ? hostName + id : id;
    return true;
}

bool isGroupType(const std::string& type) { return type == "domain-admin-group" || type == "domain-user-group"; }

}  // namespace

bool VellConfig::reloadWebServerConfig(std::string& text)
{
    AprMutexLock lock(mutex);
    return reloadWebServerConfigUnlocked(text);
}

bool VellConfig::reloadWebServerConfigUnlocked(std::string& text)
{
    text.clear();

    int64_t size = -1;
    apr_time_t modified = fileModificationTime(getPool(), serverXmlPath, text, size);
    if (modified == 0 && !text.empty())
        return false;
    // A time of 0 proves nothing about the contents, and neither does an
    // unknown size: both are always read again.
    if (modified != 0 && size >= 0 && modified == serverXmlModTime && size == serverXmlSize)
        return true;

    accessUsers.clear();
    accessGroups.clear();
    text.clear();
    const std::string prefix = parseErrorPrefix(serverXmlPath);
    OwnedXmlDoc doc;
    xmlNodePtr root = parseRoot(doc, serverXmlPath, "configuration", text);
    if (root == nullptr)
        return false;

    xmlNodePtr webServer = findChildElement(root, "webServer");
    if (webServer == nullptr) {
        text += prefix + ": webServer node not found\n";
        return false;
    }
    std::string value;
    if (!readAttribute(webServer, "port", value))
        text += prefix + ": webServer missing port property\n";
    else if (!config_numbers::readUInt16(value, webServerPort))
        text += prefix + ": webServer port property not an unsigned short\n";
    if (!readAttribute(webServer, "securePort", value))
        text += prefix + ": webServer missing securePort property\n";
    else if (!config_numbers::readUInt16(value, webServerSecurePort))
        text += prefix + ": webServer securePort property not an unsigned short\n";
    if (!readAttribute(webServer, "redirectHTTP", value))
        text += prefix + ": webServer missing redirectHTTP property\n";
    else if (CompareNoCase(value, "false") == 0)
        redirectHTTP = false;
    else if (CompareNoCase(value, "true") == 0)
        redirectHTTP = true;

    xmlNodePtr accessControl = findChildElement(root, "accessControl");
    if (accessControl == nullptr) {
        text += prefix + ": accessControl node not found\n";
        return false;
    }
    for (xmlNodePtr user = accessControl->children; user != nullptr; user = user->next) {
        if (!isElementNamed(user, "user"))
            continue;
        std::string id, privileges, type;
        if (!readAttribute(user, "id", id)) {
            text += prefix + ": user missing id property\n";
            continue;
        }
        if (!readAttribute(user, "privileges", privileges)) {
            text += prefix + ": user missing privileges property\n";
            continue;
        }
        if (!readAttribute(user, "type", type))
            type = "local-admin";
        std::string key;
        if (!normaliseId(id, hostName, key))
            continue;
        toLowerUtf8(key);
        auto& entries = isGroupType(type) ? accessGroups : accessUsers;
        entries.emplace(key, AccessControlEntry(key, privileges, type));
    }

    serverXmlModTime = modified;
    serverXmlSize = size;
    return true;
}

bool VellConfig::getPrivileges(const std::set<std::string>& groups, std::string user, std::string& privileges,
                               std::string& reloadText, std::string& trace)
{
    // Held through the lookup too: another caller's reload empties and
    // refills the maps that the lookup walks.
    AprMutexLock lock(mutex);
    privileges.clear();
    trace.clear();
    if (!reloadWebServerConfigUnlocked(reloadText))
        return false;

    toLowerUtf8(user);
    trace += "trying user {" + user + "}\n";
    auto found = accessUsers.find(user);
    if (found != accessUsers.end()) {
        const AccessControlEntry& entry = found->second;
        trace += "matched user {" + entry.id + "} privileges {" + entry.privileges + "}\n";
        privileges = entry.privileges;
        // An entry without privileges grants nothing.
        return !privileges.empty();
    }

    for (const std::string& group : groups) {
        std::string name = group;
        toLowerUtf8(name);
        trace += "trying group {" + name + "}\n";
        auto entry = accessGroups.find(name);
        if (entry == accessGroups.end() && name.compare(0, 8, "builtin\\") == 0) {
            std::string local = hostNameLower + name.substr(7);
            trace += "trying group {" + local + "}\n";
            entry = accessGroups.find(local);
        }
        if (entry == accessGroups.end() && !name.empty() && name[0] == '\\') {
            std::string local = hostNameLower + name;
            trace += "trying group {" + local + "}\n";
            entry = accessGroups.find(local);
        }
        if (entry == accessGroups.end())
            continue;

        const std::string& granted = entry->second.privileges;
        trace += "matched group {" + entry->second.id + "} privileges {" + granted + "}\n";
        if (privileges.empty()) {
            privileges = granted;
            if (privileges == "admin")
                break;
        } else if (granted == "admin.readonly") {
            privileges = granted;
        } else if (granted == "admin") {
            privileges = granted;
            break;
        }
    }
    return !privileges.empty();
}
