#include "messages/families/UsageSourceMessages.h"

#include <cstring>
#include <vector>

#include "common/Sha256.h"
#include "common/TextUtils.h"
#include "messages/ValueParsers.h"
#include "messages/XmlWriter.h"
#include "platform/CRuntime.h"

namespace {

// SHA-256 of the bytes of text (no terminator).
void digestOf(const std::string& text, std::uint8_t digest[Sha256::DigestSize]) {
    Sha256 sha;
    sha.update(text.data(), static_cast<std::uint32_t>(text.size()));
    sha.finalize(digest);
}

// The port as the unsigned decimal every source element carries.
std::string portText(int32_t port) {
    std::string text;
    AppendFormat(text, "%u", static_cast<unsigned int>(port));
    return text;
}

// A user name as it travels in a pseudonymised usage record: the first
// 9 bytes of its SHA-256 in Base64, 12 characters without fill.
std::string pseudonymOf(const std::string& name) {
    std::uint8_t digest[Sha256::DigestSize];
    digestOf(name, digest);
    return Base64Encode(digest, 9);
}

}  // namespace

// ---- Records -------------------------------------------------------------------

void YelUsageSourceInfo::clear() {
    type = YEL_USAGE_SOURCE_UNDEFINED;
    server.clear();
    port = 0;
    version.clear();
}

std::string YelUsageSourceInfo::toXML() const { return toXML(false); }

std::string YelUsageSourceInfo::toXML(bool pseudonymise) const {
    std::string serverText = server;
    int32_t writtenPort = port;
    if (pseudonymise) {
        std::string address;
        AppendFormat(address, "%s:%u", server.c_str(), static_cast<unsigned int>(port));
        std::uint8_t digest[Sha256::DigestSize];
        digestOf(address, digest);
        serverText = Base64Encode(digest, sizeof digest);
        writtenPort = 0;
    }
    XmlWriter xml;
    xml.open("YelUsageSourceInfo")
        .text("type", usageSourceName(type))
        .text("server", serverText)
        .text("port", portText(writtenPort))
        .text("version", version)
        .close();
    return xml.str();
}

int YelUsageSourceInfo::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelUsageSourceInfo", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("type")) {
            if (!field.parse(usageSourceFromName, type, error)) return 1;
        } else if (field.is("server")) server = field.text;
        else if (field.is("port")) {
            if (!field.parse(parseNonNegativeInt, port, error)) return 1;
        } else if (field.is("version")) version = field.text;
    }
    return 0;
}

void YelUsageUserInfo::clear() {
    name.clear();
    timeLastUsage = 0;
}

std::string YelUsageUserInfo::toXML() const {
    XmlWriter xml;
    xml.open("YelUsageUserInfo").text("name", name).time("timeLastUsage", timeLastUsage).close();
    return xml.str();
}

int YelUsageUserInfo::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelUsageUserInfo", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("name")) {
            std::string unused;
            if (!isUsageUserName(field.text, unused)) {
                name.clear();
                field.fail(error);
                return 1;
            }
            name = field.text;
        } else if (field.is("timeLastUsage")) {
            if (!field.parse(parseIsoDateTime, timeLastUsage, error)) return 1;
        }
    }
    return 0;
}

// ---- Orderings -------------------------------------------------------------------

bool UsageSourceInfoLess::operator()(const YelUsageSourceInfo& a, const YelUsageSourceInfo& b) const {
    if (a.type != b.type) return a.type < b.type;
    return CompareNoCase(a.server, b.server) < 0;
}

// Names compare as C strings: a name is taken up to its first NUL byte.
bool UsageUserInfoLess::operator()(const YelUsageUserInfo& a, const YelUsageUserInfo& b) const {
    int names = std::strcmp(a.name.c_str(), b.name.c_str());
    if (names != 0) return names < 0;
    return static_cast<std::uint64_t>(a.timeLastUsage) < static_cast<std::uint64_t>(b.timeLastUsage);
}

// ---- The user-set text -------------------------------------------------------------

bool isUsageUserName(const std::string& name, std::string& error) {
    if (name.find(';') == std::string::npos) return true;
    error = "<YelUsageUserInfoSet> user name holds ';': " + name;
    return false;
}

int addToUserSet(YelUsageUserInfoSet& users, const std::string& name, __time64_t time, std::string& error) {
    if (!isUsageUserName(name, error)) return 1;
    users.insert(YelUsageUserInfo(name, time));
    return 0;
}

std::string userSetToText(const YelUsageUserInfoSet& users, bool pseudonymise) {
    const YelUsageUserInfoSet* written = &users;
    YelUsageUserInfoSet pseudonymised;
    if (pseudonymise) {
        for (const YelUsageUserInfo& user : users) {
            pseudonymised.insert(YelUsageUserInfo(pseudonymOf(user.name), user.timeLastUsage));
        }
        written = &pseudonymised;
    }
    std::string text;
    for (const YelUsageUserInfo& user : *written) {
        if (!text.empty()) text += ';';
        AppendFormat(text, "%s;%llu", user.name.c_str(), static_cast<unsigned long long>(user.timeLastUsage));
    }
    return text;
}

int userSetFromText(const std::string& text, YelUsageUserInfoSet& users, std::string& error) {
    std::vector<std::string> pieces;
    Tokenize(text, ";", pieces);
    if (pieces.size() % 2 != 0) {
        error = "<YelUsageUserInfoSet> contains odd number of strings: " + text;
        return 1;
    }
    for (size_t i = 0; i < pieces.size(); i += 2) {
        // Names are trimmed: the text as a whole is read trimmed, so white
        // space around the first or last name never survives a writing, and
        // a name must read the same wherever the set's order puts it.
        std::string& name = pieces[i];
        Trim(name);
        if (name.empty()) {
            error = "<YelUsageUserInfoSet> contains an empty name: " + text;
            return 1;
        }
        // As the C library reads "%llu": leading blanks and trailing text are
        // accepted, as long as one number is converted.
        unsigned long long time = 0;
        if (sscanf_s(pieces[i + 1].c_str(), "%llu", &time) != 1) {
            error = "unrecognized time: " + pieces[i + 1];
            return 1;
        }
        // The pieces hold no ";", so the name check cannot fail here.
        if (addToUserSet(users, name, static_cast<__time64_t>(time), error) != 0) return 1;
    }
    return 0;
}

// ---- Return codes -------------------------------------------------------------------

bool readUsageRetCode(const XmlField& field, YEL_RET_CODE& retCode, std::string& error) {
    return field.parseOrFail(retCodeFromName, retCode, error, "unrecognized <YelRetCode>: ");
}

// ---- Requests -----------------------------------------------------------------------

YelGetUsageSourcesRequest::YelGetUsageSourcesRequest() : YelRequest(YEL_REQUEST_GET_USAGE_SOURCES) {}

void YelGetUsageSourcesRequest::clear() {}

std::string YelGetUsageSourcesRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelGetUsageSourcesRequest");
    return xml.str();
}

int YelGetUsageSourcesRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageSourcesRequest", error)) return 1;
    clear();
    return 0;
}

namespace {

// The one source of a source request.
std::string writeSourceRequest(const char* root, const YelUsageSourceInfo& source) {
    XmlWriter xml;
    xml.open(root).markup(source.toXML()).close();
    return xml.str();
}

// Every "YelUsageSourceInfo" child is read into source (which its reader
// clears), so the last one wins; the source's own error text passes through.
int readSourceRequest(const char* root, YelUsageSourceInfo& source, xmlDocPtr doc, xmlNodePtr node,
                      std::string& error) {
    if (!expectRoot(doc, node, root, error)) return 1;
    source.clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelUsageSourceInfo")) {
            if (source.fromXML(doc, field.node, error) != 0) return 1;
        }
    }
    return 0;
}

}  // namespace

YelAddUsageSourceRequest::YelAddUsageSourceRequest() : YelRequest(YEL_REQUEST_ADD_USAGE_SOURCE) {}

void YelAddUsageSourceRequest::clear() { source.clear(); }

std::string YelAddUsageSourceRequest::toXML() const {
    return writeSourceRequest("YelAddUsageSourceRequest", source);
}

int YelAddUsageSourceRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readSourceRequest("YelAddUsageSourceRequest", source, doc, node, error);
}

YelRemoveUsageSourceRequest::YelRemoveUsageSourceRequest() : YelRequest(YEL_REQUEST_REMOVE_USAGE_SOURCE) {}

void YelRemoveUsageSourceRequest::clear() { source.clear(); }

std::string YelRemoveUsageSourceRequest::toXML() const {
    return writeSourceRequest("YelRemoveUsageSourceRequest", source);
}

int YelRemoveUsageSourceRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readSourceRequest("YelRemoveUsageSourceRequest", source, doc, node, error);
}

YelTestUsageSourceRequest::YelTestUsageSourceRequest() : YelRequest(YEL_REQUEST_TEST_USAGE_SOURCE) {}

void YelTestUsageSourceRequest::clear() { source.clear(); }

std::string YelTestUsageSourceRequest::toXML() const {
    return writeSourceRequest("YelTestUsageSourceRequest", source);
}

int YelTestUsageSourceRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readSourceRequest("YelTestUsageSourceRequest", source, doc, node, error);
}

YelGetUsageLSRequest::YelGetUsageLSRequest() : YelRequest(YEL_REQUEST_GET_USAGE_LS) {}

void YelGetUsageLSRequest::clear() {
    source.clear();
    timeBillingStart = 0;
    exemptUsers.clear();
}

std::string YelGetUsageLSRequest::toXML() const {
    // One ";" between every two names, whatever they hold: an empty name
    // still takes its place.
    const std::string names = Join(";", std::vector<std::string>(exemptUsers.begin(), exemptUsers.end()));
    XmlWriter xml;
    xml.open("YelGetUsageLSRequest")
        .markup(source.toXML())
        .time("timeBillingStart", timeBillingStart)
        .text("exemptUsers", names)
        .close();
    return xml.str();
}

int YelGetUsageLSRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageLSRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelUsageSourceInfo")) {
            if (source.fromXML(doc, field.node, error) != 0) return 1;
        } else if (field.is("timeBillingStart")) {
            if (!field.parse(parseIsoDateTime, timeBillingStart, error)) return 1;
        } else if (field.is("exemptUsers")) {
            std::vector<std::string> names;
            Tokenize(field.text, ";", names);
            // Trimmed, as in a user set; a name of white space only is no name.
            for (std::string& name : names) {
                Trim(name);
                if (!name.empty()) exemptUsers.insert(name);
            }
        }
    }
    return 0;
}

bool YelGetUsageLSRequest::isExemptUser(const std::string& name) const {
    return exemptUsers.find(name) != exemptUsers.end();
}

// ---- Result ---------------------------------------------------------------------------

void YelGetUsageSourcesResult::clear() {
    retCode = YEL_SUCCESS;
    sources.clear();
}

std::string YelGetUsageSourcesResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetUsageSourcesResult").text("retCode", retCodeName(retCode));
    for (const YelUsageSourceInfo& source : sources) xml.markup(source.toXML());
    xml.close();
    return xml.str();
}

int YelGetUsageSourcesResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageSourcesResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!readUsageRetCode(field, retCode, error)) return 1;
        } else if (field.is("YelUsageSourceInfo")) {
            YelUsageSourceInfo source;
            if (source.fromXML(doc, field.node, error) != 0) return 1;
            if (!sources.insert(source).second) {
                error = "duplicate <YelUsageSourceInfo> detected: " + source.toXML();
                return 1;
            }
        }
    }
    return 0;
}
