// Messages around the licence server's usage records:
//  - the usage sampling configuration (switch the periodic sampling on or
//    off, set its interval and retention period; ask for the settings and
//    the times of the earliest and latest sample kept);
//  - the usage details of one feature (a list of YelUsage);
//  - the start-up licence usage history (per time stamp, a set of products)
//    and YelStartupCounts, a table from a data text to the time it was last
//    recorded, with mergeStartupCounts;
//  - the historical usage report request, also filled from request
//    parameters;
//  - YelGenericResult: a return code, a type text and a free content.
//
// Deviations from the reader conventions that peers rely on, each stated at
// its class: some failure texts name another element or begin with a blank,
// the start-up history request and result read without clear() and report a
// wrong root without the colon, and a start-up result Sample without its
// time stamp fails with the error text empty.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

#include "messages/ValueParsers.h"
#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"
#include "messages/families/HistoricalInventoryMessages.h"

// ---- Usage sampling configuration ------------------------------------------------

// The settings travel as numbers, -1 meaning "not given"; Enable too is a
// number on the wire (1 on, 0 off).
class YelSetConfigUsageSamplesRequest : public YelRequest {
public:
    YelSetConfigUsageSamplesRequest() : YelRequest(YEL_REQUEST_SET_CONFIG_USAGE_SAMPLES) {}

    void clear() override;
    std::string toXML() const override;
    // Enable and TimeInterval read as "%d" (trailing text ignored),
    // RetentionPeriod strictly; failures "unrecognized bool <Enable>: ",
    // " unrecognized int <TimeInterval>: ", " unrecognized int
    // <RetentionPeriod>: " followed by the text.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t Enable = -1;
    int32_t TimeInterval = -1;
    int32_t RetentionPeriod = -1;
};

// "<YelGetConfigUsageSamplesRequest/>".
class YelGetConfigUsageSamplesRequest : public YelRequest {
public:
    YelGetConfigUsageSamplesRequest() : YelRequest(YEL_REQUEST_GET_CONFIG_USAGE_SAMPLES) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// The answer to the set request: the return code alone. An unrecognised
// name fails with "unrecognized <Result>: ".
class YelConfigUsageSamples : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelGetConfigUsageSamplesResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    // retCode fails with "unrecognized <Result>: "; the two numbers with
    // texts that begin with a blank (as the set request's).
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    bool Enabled = false;
    int32_t TimeInterval = 0;
    int32_t RetentionPeriod = 0;
    std::string EarliestSample;
    std::string LatestSample;
};

// ---- Usage details ---------------------------------------------------------------

class YelGetUsageDetailsRequest : public YelRequest {
public:
    YelGetUsageDetailsRequest() : YelRequest(YEL_REQUEST_GET_USAGE_DETAILS) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string FeatureName;
};

// "<Usage>value1, value2, model, value4</Usage>". Read by position: split at
// every comma (an empty value keeps its place) and each piece trimmed;
// pieces beyond the fourth are ignored, missing ones leave the cleared
// values, an unknown model reads as YEL_LICENSE_MODEL_UNKNOWN, and the text
// itself never fails. The values are the licence server's own; a value
// holding a comma, or blanks at its ends, does not survive the trip.
class YelUsage : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string value1;
    std::string value2;
    YEL_LICENSE_MODEL licenseModel = YEL_LICENSE_MODEL_UNKNOWN;
    std::string value4;
};

class YelGetUsageDetailsResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    // retCode fails with "unrecognized <Result>: ".
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::list<YelUsage> Usages;
};

// ---- Start-up licence usage history ----------------------------------------------

// The dates travel as the client wrote them, the locale as its language tag.
class YelGetStartupLicenseUsageHistoryRequest : public YelRequest {
public:
    YelGetStartupLicenseUsageHistoryRequest()
        : YelRequest(YEL_REQUEST_GET_STARTUP_LICENSE_USAGE_HISTORY) {}

    void clear() override;
    std::string toXML() const override;
    // A wrong root reads "Unexpected top node " (no colon) + name. Does NOT
    // clear first: fields without a child keep their values.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string StartDate;
    std::string EndDate;
    YEL_LOCALE Locale = YEL_LOCALE_EN;
};

class YelGetStartupLicenseUsageHistoryResult : public YelRetCodeResult {
public:
    void clear() override;
    // The return code comes right after the root's start tag, then one
    // "<Sample Timestamp="...">" with its products per time stamp.
    std::string toXML() const override;
    // A wrong root reads "Unexpected top node " (no colon) + name. Does NOT
    // clear first: samples read merge into those held. An unrecognised return
    // code fails with "unrecognized <retCode>: " + its text, a Sample without
    // its Timestamp attribute with the error text empty; a Timestamp that is
    // not a number of seconds since 1970 fails with "Unrecognized value for
    // \"Timestamp\" attribute of node : " + "Sample".
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // Adds the product that productFromCheckoutData makes of the checkout
    // data, with count, to the set of the time stamp (a product with the same
    // checkout data already there stays). Returns what
    // productFromCheckoutData returned: 0 for a key of the product form, 1
    // otherwise (the product is added in both cases).
    int addProductFromCheckoutData(uint64_t timestamp, const std::string& checkoutData,
                                   int32_t count);

    std::map<uint64_t, HistoricalProductSet> samples;
};

// Start-up data texts with the time each was last recorded:
// "<YelStartupCounts><Startup><Data/><TimeLast/></Startup>...".
struct YelStartupCounts {
    std::string toXML() const;
    // Starts empty; a Startup without Data is stored under the empty text, a
    // later one with the same data replaces the earlier. An unreadable
    // TimeLast fails with "unrecognized <TimeLast>: ".
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::map<std::string, uint64_t> counts;  // seconds since 1970 (UTC)
};

// Keeps the entries recorded after cutoff (one recorded at cutoff goes) and
// stamps every name with now, adding the names that are missing.
void mergeStartupCounts(YelStartupCounts& counts, const std::set<std::string>& names, uint64_t now,
                        uint64_t cutoff);

// ---- Historical usage report ---------------------------------------------------

class YelGetHistoricalUsageReportRequest : public YelRequest {
public:
    YelGetHistoricalUsageReportRequest() : YelRequest(YEL_REQUEST_GET_HISTORICAL_USAGE_REPORT) {}

    void clear() override;
    // The locale as its language tag, both times in the ISO form.
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // Fills the request from a web front end's parameters. "_type" must be
    // exactly "GetHistoricalUsageReport" (else "Unexpected type: " + the value,
    // and the request stays as it was). Every text but Locale is cut at its
    // first line break; a missing Locale, t_first or t_last fails. Values
    // taken before a failure stay.
    int fromParameters(const ParameterMap& parameters, std::string& error);

    YEL_LOCALE Locale = YEL_LOCALE_EN;
    std::string feature_id;
    std::string QoDate;
    int64_t t_first = 0;  // seconds since 1970 (UTC)
    int64_t t_last = 0;
    std::string format;
};

// ---- Generic result -------------------------------------------------------------

class YelGenericResult : public YelRetCodeResult {
public:
    void clear() override;
    // type as text, content in a CDATA section.
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string type;
    std::string content;
};
