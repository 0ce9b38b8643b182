// Usage records: for one usage source and one billing period, which features
// were used, in which versions, how often as billable and as exempt use, and
// by whom. A record is signed over its body text by a signer object that the
// caller supplies; the library holds no key of its own.
//
// A record can be written pseudonymised: the source's address and every user
// name become digests (see UsageSourceMessages.h) while every count, time and
// version stays. The record itself never changes by it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <libxml/tree.h>

#include "messages/YelSerializable.h"
#include "messages/families/UsageSourceMessages.h"
#include "platform/WinTypes.h"

// The usage of one version of a feature.
class YelUsageInfoVersion : public YelSerializable {
public:
    YelUsageInfoVersion() = default;
    explicit YelUsageInfoVersion(std::string version) : Version(std::move(version)) {}

    void clear() override;
    std::string toXML() const override;
    // The user sets travel as set texts ("name;time;..."); pseudonymised, the
    // names are digests.
    std::string toXML(bool pseudonymise) const;
    // The counts are read as written, never recomputed from the sets.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // Adds the user to the exempt or billable set and counts one use of that
    // kind: 0. Counts count calls: the same user and time twice is two
    // entries. A name holding ";" is refused (see isUsageUserName): 1 with
    // the reason in error, nothing added or counted.
    int addUsageUser(const std::string& name, __time64_t time, bool exempt, std::string& error);

    std::string Version;
    int32_t UsageCountBillable = 0;
    int32_t UsageCountExempt = 0;
    YelUsageUserInfoSet UsersBillable;
    YelUsageUserInfoSet UsersExempt;
};

// The usage of one feature, its versions ordered by their text as bytes.
struct YelUsageInfo {
    void clear();
    std::string toXML(bool pseudonymise = false) const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    // One use of the feature in version (created on first use), counted in
    // the feature and in the version: 0. A name holding ";" is refused: 1
    // with the reason in error, the record unchanged.
    int addUsageUser(const std::string& name, const std::string& version, __time64_t time, bool exempt,
                     std::string& error);

    std::string feature_id;  // the record's key
    std::string serialNumber;
    int32_t usageCountBillable = 0;
    int32_t usageCountExempt = 0;
    std::map<std::string, YelUsageInfoVersion> Versions;
};

// By feature_id as bytes; one record per feature.
struct UsageInfoLess {
    bool operator()(const YelUsageInfo& a, const YelUsageInfo& b) const;
};

// The caller's signing object; one interface serves signing and verifying.
// It must be deterministic (the same body gives the same signature) for a
// signature to verify. Its failures are its own: nothing here catches them.
class UsageSigner {
public:
    virtual ~UsageSigner() = default;
    virtual std::string computeSignature(const std::string& body) = 0;
};

// One signed usage record.
class YelUsageResult : public YelRetCodeResult {
public:
    YelUsageResult() = default;

    void clear() override;
    // The plain body and the stored signature (toSignedXML).
    std::string toXML() const override;
    // The retCode failure names the element "YelRetCode".
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // The element from its start tag up to and including "</usage>".
    std::string bodyToXML(bool pseudonymise) const;
    // The signature element and the end tag.
    std::string tailToXML() const;

    // out = the body (pseudonymised when asked), signed by signer over that
    // body text alone; the signature is stored and out gets the tail. Returns
    // out: the whole element.
    std::string& sign(std::string& out, bool pseudonymise, UsageSigner& signer);
    // True when signer's signature of the plain body equals the stored one.
    // A record signed pseudonymised does not verify against itself; a
    // receiver that read such an element does.
    bool verify(UsageSigner& signer) const;
    // The plain body with the stored signature; signs nothing.
    std::string toSignedXML() const;

    // Inserts a copy; a record with the same feature_id already present wins
    // and nothing is reported.
    void addUsageInfo(const YelUsageInfo& info);

    __time64_t timeBillingStart = 0;
    __time64_t timeBillingStop = 0;
    std::string clientId;
    YelUsageSourceInfo source;
    std::set<YelUsageInfo, UsageInfoLess> usage;
    std::string signature;
};
