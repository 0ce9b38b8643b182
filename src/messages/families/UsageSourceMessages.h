// Usage sources (licence servers named by host and port) and the requests
// that list, add, remove and test them; the record of one user's last use
// and the compact text in which a set of such users travels inside the usage
// records.
//
// Two writers have a pseudonymising form for usage records written with
// pseudonymisation: a source's host and port, and every user name, become
// SHA-256 digests. No key or salt takes part, so the same name always gives
// the same digest; the records themselves are never changed by it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include <libxml/tree.h>

#include "messages/XmlFields.h"
#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"
#include "messages/families/UserMessages.h"
#include "platform/WinTypes.h"

// ---- Records -----------------------------------------------------------------

// One usage source.
class YelUsageSourceInfo : public YelSerializable {
public:
    YelUsageSourceInfo() = default;

    void clear() override;
    // The plain element.
    std::string toXML() const override;
    // "<YelUsageSourceInfo><type>..</type><server>..</server><port>..</port>
    // <version>..</version></YelUsageSourceInfo>"; pseudonymised, server is
    // the Base64 SHA-256 of "server:port" (44 characters) and port is 0.
    std::string toXML(bool pseudonymise) const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_USAGE_SOURCE type = YEL_USAGE_SOURCE_UNDEFINED;
    std::string server;
    int32_t port = 0;  // written as an unsigned decimal; a negative one does not read
    std::string version;
};

// One user's last use. The name is an account name, which never holds ";"
// (see isUsageUserName).
class YelUsageUserInfo : public YelSerializable {
public:
    YelUsageUserInfo() = default;
    YelUsageUserInfo(std::string name, __time64_t timeLastUsage)
        : name(std::move(name)), timeLastUsage(timeLastUsage) {}

    void clear() override;
    std::string toXML() const override;
    // A name holding ";" fails with "unrecognized <name>: " + the name and
    // leaves the name empty.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string name;
    __time64_t timeLastUsage = 0;  // seconds since 1970 (UTC)
};

// ---- Orderings ---------------------------------------------------------------

// By type, then by server under CompareNoCase. Port and version take no
// part: one source per type and server, whatever the letter case.
struct UsageSourceInfoLess {
    bool operator()(const YelUsageSourceInfo& a, const YelUsageSourceInfo& b) const;
};

// By name as bytes (unsigned, letter case matters), then by time as unsigned.
struct UsageUserInfoLess {
    bool operator()(const YelUsageUserInfo& a, const YelUsageUserInfo& b) const;
};

// A user set: equal entries (same name and time) stay side by side; nothing
// is merged or rejected.
using YelUsageUserInfoSet = std::multiset<YelUsageUserInfo, UsageUserInfoLess>;

using YelUsageSourceSet = std::set<YelUsageSourceInfo, UsageSourceInfoLess>;

// Exempt user names, one per name whatever the letter case.
using UserNameSet = std::set<std::string, CaseInsensitiveLess>;

// ---- The user-set text ("name;time;name;time") -------------------------------

// The names in the set text are not escaped, so a name holding ";" would
// travel as several users ("alice;1;bob" and its time read back as alice and
// bob), and a signed usage record would vouch for all of them. Account names
// never hold ";": such a name is refused wherever a name enters a user set
// (addToUserSet, the user element's reader), and the writers never meet one.
// False, with error = "<YelUsageUserInfoSet> user name holds ';': " + the
// name, for a name holding ";".
bool isUsageUserName(const std::string& name, std::string& error);

// Inserts {name, time} into users: 0; or 1, users unchanged, with the reason
// of isUsageUserName in error. The set text's reader and every operation that
// adds a user to a usage record go through it.
int addToUserSet(YelUsageUserInfoSet& users, const std::string& name, __time64_t time, std::string& error);

// The entries in set order as "name;time" joined by ";" (time as an unsigned
// decimal); empty for an empty set. Pseudonymised, every name becomes the
// Base64 text of the first 9 bytes of its SHA-256 (12 characters) and the
// entries are written in the order of those new names.
std::string userSetToText(const YelUsageUserInfoSet& users, bool pseudonymise);

// Adds the name/time pairs of a set text to users (which is not emptied
// first). Empty pieces are dropped; names are trimmed (TAB, LF, CR, blank).
// 0, or 1 with error set: an odd number of pieces adds nothing; a name of
// white space only or a time that is no number stops the read with the
// pairs before it added.
int userSetFromText(const std::string& text, YelUsageUserInfoSet& users, std::string& error);

// ---- Return codes ------------------------------------------------------------

// The return code of the usage results, from their "retCode" child. Their
// receivers expect a failure to name the element "YelRetCode":
// "unrecognized <YelRetCode>: " + the text, with ERROR_YEL_BAD_XML left in
// retCode. False on failure.
bool readUsageRetCode(const XmlField& field, YEL_RET_CODE& retCode, std::string& error);

// ---- Requests ----------------------------------------------------------------

// "<YelGetUsageSourcesRequest/>"; carries nothing.
class YelGetUsageSourcesRequest : public YelRequest {
public:
    YelGetUsageSourcesRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// The three requests that carry one source. With several source children the
// last one wins; without one the source stays cleared.
class YelAddUsageSourceRequest : public YelRequest {
public:
    YelAddUsageSourceRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelUsageSourceInfo source;
};

class YelRemoveUsageSourceRequest : public YelRequest {
public:
    YelRemoveUsageSourceRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelUsageSourceInfo source;
};

class YelTestUsageSourceRequest : public YelRequest {
public:
    YelTestUsageSourceRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelUsageSourceInfo source;
};

// The usage of one source from the start of a billing period, with the names
// of the users whose use counts as exempt.
class YelGetUsageLSRequest : public YelRequest {
public:
    YelGetUsageLSRequest();

    void clear() override;
    // exemptUsers travel as one text, the names joined by ";".
    std::string toXML() const override;
    // Several exemptUsers children add up; names are trimmed, and white
    // space alone is no name.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // True when exemptUsers holds the name in any letter case.
    bool isExemptUser(const std::string& name) const;

    YelUsageSourceInfo source;
    __time64_t timeBillingStart = 0;
    UserNameSet exemptUsers;
};

// ---- Result ------------------------------------------------------------------

class YelGetUsageSourcesResult : public YelRetCodeResult {
public:
    YelGetUsageSourcesResult() = default;

    void clear() override;
    std::string toXML() const override;
    // A source whose key is already present fails the read; sources read
    // before stay.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelUsageSourceSet sources;
};
