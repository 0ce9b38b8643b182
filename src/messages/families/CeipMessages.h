// The customer-experience (CEIP) option of the licensing installation: read
// it, set it, ask for the upload of its data to be tried again, and read the
// status of the last upload.
#pragma once

#include <string>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"

// "<YelGetCEIPOptionRequest/>".
class YelGetCEIPOptionRequest : public YelRequest {
public:
    YelGetCEIPOptionRequest() : YelRequest(YEL_REQUEST_GET_CEIP_OPTION) {}

    void clear() override {}
    std::string toXML() const override;
    // Tests the root only.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelSetCEIPOptionRequest : public YelRequest {
public:
    YelSetCEIPOptionRequest() : YelRequest(YEL_REQUEST_SET_CEIP_OPTION) {}

    void clear() override;
    // A value outside the table is written, and so read back, as "UNKNOWN".
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_CEIP_OPTION Option = YEL_CEIP_OPTION_UNKNOWN;
};

// "<YelCEIPUploadRetryRequest/>".
class YelCEIPUploadRetryRequest : public YelRequest {
public:
    YelCEIPUploadRetryRequest() : YelRequest(YEL_REQUEST_CEIP_UPLOAD_RETRY) {}

    void clear() override {}
    std::string toXML() const override;
    // Any children are accepted and ignored.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// "<YelGetLastUploadRequest/>"; its request type (15) has no name.
class YelGetLastUploadRequest : public YelRequest {
public:
    static constexpr int32_t kRequestType = 15;

    YelGetLastUploadRequest() : YelRequest(kRequestType) {}

    void clear() override {}
    std::string toXML() const override;
    // Tests the root only.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelGetCEIPOptionResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_CEIP_OPTION Option = YEL_CEIP_OPTION_UNKNOWN;
};

// The answer to a set request: a return code only.
class YelCEIPOption : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// The two times travel as text, exactly as received; nothing parses them.
class YelGetLastUploadResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string LastSuccessfullUploadTime;
    std::string LastUploadAttemptTime;
    std::string UploadLog;
};
