// Reading and setting the licence server's Qo renewal option: how renewed
// licences are handled ("Notify", "Install" or "Manual").
//
// The requests carry the plural "Options" in their names, the results the
// singular "Option"; the results carry their return code in an element named
// "YelRetCode".
#pragma once

#include <string>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"

// "<YelGetQoRenewalConfigOptionsRequest/>".
class YelGetQoRenewalConfigOptionsRequest : public YelRequest {
public:
    YelGetQoRenewalConfigOptionsRequest() : YelRequest(YEL_REQUEST_GET_RENEWAL_CONFIG_OPTIONS) {}

    void clear() override {}
    std::string toXML() const override;
    // Tests the root only.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelSetQoRenewalConfigOptionsRequest : public YelRequest {
public:
    YelSetQoRenewalConfigOptionsRequest() : YelRequest(YEL_REQUEST_SET_RENEWAL_CONFIG_OPTIONS) {}

    void clear() override;
    // A value outside the table is written as "Notify".
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_RENEWAL_OPTION Option = YEL_RENEWAL_OPTION_NOTIFY;
};

class YelGetQoRenewalConfigOptionResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_RENEWAL_OPTION Option = YEL_RENEWAL_OPTION_NOTIFY;
};

class YelSetQoRenewalConfigOptionResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};
