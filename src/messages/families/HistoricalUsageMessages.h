// The requests with which a client asks the licence server for its
// historical usage between two dates, optionally limited to some products
// (YelProducts of YelPEM entries) and to one Qo date (or several, in the Gtn
// variant), and the results that carry the server's version and MAC address,
// the time span of the samples and one usage chunk. The plain request is
// answered with a first-version chunk, the V2 request with a second-version
// one.
//
// The dates are carried as the client wrote them; nothing here parses them.
// A sample time that cannot be read inside a chunk fails the result readers
// with DateTime's text, unchanged (see UsageSampleMessages.h).
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "messages/YelSerializable.h"
#include "messages/families/UsageSampleMessages.h"

// The request type of YelGetHistoricalUsageRequestGtn; the id has no name.
constexpr int32_t kRequestTypeGetHistoricalUsageGtn = 19;

// One product filter entry: "<PEM><Product/><Edition/><Model/></PEM>".
class YelPEM : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string Product;
    std::string Edition;
    std::string Model;
};

// "<Products>" with every PEM in list order; an empty list still writes it.
class YelProducts : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    // A PEM that fails reads "unrecognized YelPEM " + that element's text.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::list<YelPEM> PEMs;
};

// The historical-usage request and its V2 twin: the same fields, each under
// its own root and request type.
class HistoricalUsageQuery : public YelRequest {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string StartDate;
    std::string EndDate;
    YelProducts Products;
    std::string QoDate;

protected:
    HistoricalUsageQuery(int32_t requestType, const char* root) : YelRequest(requestType), root(root) {}

private:
    const char* root;
};

class YelGetHistoricalUsageRequest : public HistoricalUsageQuery {
public:
    YelGetHistoricalUsageRequest()
        : HistoricalUsageQuery(YEL_REQUEST_GET_HISTORICAL_USAGE, "YelGetHistoricalUsageRequest") {}
};

// The plain request under its own root; answered with a second-version chunk.
class YelGetHistoricalUsageRequestV2 : public HistoricalUsageQuery {
public:
    YelGetHistoricalUsageRequestV2()
        : HistoricalUsageQuery(YEL_REQUEST_GET_HISTORICAL_USAGEV2, "YelGetHistoricalUsageRequestV2") {}
};

// Several Qo dates, written as "<QoDates><QoDate/>...</QoDates>".
class YelGetHistoricalUsageRequestGtn : public YelRequest {
public:
    YelGetHistoricalUsageRequestGtn() : YelRequest(kRequestTypeGetHistoricalUsageGtn) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string StartDate;
    std::string EndDate;
    YelProducts Products;
    std::vector<std::string> QoDates;
};

// An unrecognised return-code name stores ERROR_YEL_BAD_XML and fails with
// "Unknown <retCode>" immediately followed by the name.
class YelGetHistoricalUsageResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string LSVersion;
    std::string MACAddress;
    ::UsageInfo UsageInfo;
    ::UsageChunk UsageChunk;
};

class YelGetHistoricalUsageResultV2 : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string LSVersion;
    std::string MACAddress;
    ::UsageInfo UsageInfo;
    UsageChunkV2 UsageChunk;
};
