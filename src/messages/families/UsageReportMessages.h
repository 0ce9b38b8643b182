// Stored usage reports and the requests that find them. A report is found by
// its key (the source that reported and the report's time): a client selects
// the keys of one source within a time window (answered with a handle and a
// row count), pages through the keys by handle, fetches one report (a signed
// usage record) by key, asks for an export, and lists the users behind one
// count of a report.
//
// Every result reads its "retCode" child with readUsageRetCode, so a bad code
// fails with "unrecognized <YelRetCode>: ". A nested record's own error text
// passes through unchanged, and several key or report children read into the
// same record one after the other: the last one wins.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include <libxml/tree.h>

#include "messages/YelSerializable.h"
#include "messages/families/UsageRecords.h"
#include "messages/families/UsageSourceMessages.h"
#include "platform/WinTypes.h"

// The key of one stored report.
class YelUsageReportKey : public YelSerializable {
public:
    YelUsageReportKey() = default;
    YelUsageReportKey(std::string source, __time64_t time) : source(std::move(source)), time(time) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string source;
    __time64_t time = 0;  // seconds since 1970 (UTC)
};

// Newest first; for equal times by source under CompareNoCase, so sources
// that differ only in letter case are one key.
struct UsageReportKeyLess {
    bool operator()(const YelUsageReportKey& a, const YelUsageReportKey& b) const;
};

// ---- Requests ----------------------------------------------------------------

class YelSelectUsageReportKeysRequest : public YelRequest {
public:
    YelSelectUsageReportKeysRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string source;
    __time64_t timeMin = 0;
    __time64_t timeMax = 0;
};

class YelGetUsageReportKeysRequest : public YelRequest {
public:
    YelGetUsageReportKeysRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t handle = 0;
    int32_t rowCount = 0;
};

class YelGetUsageReportRequest : public YelRequest {
public:
    YelGetUsageReportRequest();

    // populateUserLists returns to true, not false.
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelUsageReportKey key;
    bool populateUserLists = true;
};

// Its request type, 62, has no name.
class YelExportUsageReportRequest : public YelRequest {
public:
    YelExportUsageReportRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    __time64_t t = 0;
    std::string Headers;
};

// One page (start, count) of the users behind one count of a report: one
// feature, one version, billable or exempt.
class YelGetUsageReportUsersRequest : public YelRequest {
public:
    YelGetUsageReportUsersRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelUsageReportKey key;
    std::string feature_id;
    std::string version;
    bool exempt = false;
    int32_t start = 0;
    int32_t count = 0;
};

// ---- Results -------------------------------------------------------------------

class YelSelectUsageReportKeysResult : public YelRetCodeResult {
public:
    YelSelectUsageReportKeysResult() = default;

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t handle = 0;
    int32_t rowCount = 0;
};

class YelGetUsageReportKeysResult : public YelRetCodeResult {
public:
    YelGetUsageReportKeysResult() = default;

    void clear() override;
    std::string toXML() const override;
    // A key equal to one present fails with "duplicate <YelUsageReportKey>
    // detected"; the keys read before stay.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::set<YelUsageReportKey, UsageReportKeyLess> keys;
};

class YelGetUsageReportResult : public YelRetCodeResult {
public:
    YelGetUsageReportResult() = default;

    void clear() override;
    // The report with its stored signature; nothing is signed here.
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelUsageResult usageResult;
};

class YelExportUsageReportResult : public YelRetCodeResult {
public:
    YelExportUsageReportResult() = default;

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string url;
};

class YelGetUsageReportUsersResult : public YelRetCodeResult {
public:
    YelGetUsageReportUsersResult() = default;

    void clear() override;
    std::string toXML() const override;
    // Equal entries are all kept.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelUsageUserInfoSet users;
};
