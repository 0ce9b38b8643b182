// Importing a licence file into the licence server and listing the licences
// it holds: four requests, the two inventory records and the two results
// that carry lists of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"

// ---- Requests ----------------------------------------------------------------

class YelImportLicenseRequest : public YelRequest {
public:
    YelImportLicenseRequest() : YelRequest(YEL_REQUEST_IMPORT_LICENSE) {}

    void clear() override;
    // The content is written as escaped element text, so any licence file
    // reads back whole (apart from white space at its two ends, which
    // reading trims).
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string licFileContent;
    std::string licFileName;
    bool overwrite = false;
};

// The locale travels by its full name ("YEL_LOCALE_JA") and must read back
// exactly so.
class YelGetInventoryRequest : public YelRequest {
public:
    YelGetInventoryRequest() : YelRequest(YEL_REQUEST_GET_INVENTORY) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    bool checkSameSerialNumber = false;
    YEL_LOCALE loc = YEL_LOCALE_EN;
};

// "<YelGetInventoryAllRequest/>"; children are ignored when read.
class YelGetInventoryAllRequest : public YelRequest {
public:
    YelGetInventoryAllRequest() : YelRequest(YEL_REQUEST_GET_INVENTORY_ALL) {}

    void clear() override {}
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// "<YelStoreLicenseUsageRequest/>"; children are ignored when read.
class YelStoreLicenseUsageRequest : public YelRequest {
public:
    YelStoreLicenseUsageRequest() : YelRequest(YEL_REQUEST_STORE_LICENSE_USAGE) {}

    void clear() override {}
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// ---- Records -----------------------------------------------------------------

struct YelInventory {
    void clear();
    std::string toXML() const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string productName;
    std::string localizedProductName;
    std::string edition;
    std::string localizedEdition;
    std::string expirationDateTick;
    std::string qoDate;
    std::string licenseType;
    std::string localizedLicenseType;
    int32_t inUse = 0;
    int32_t available = 0;
    int32_t overdraft = 0;
    std::string licenseModel;
    std::string localizedLicenseModel;
    std::string serialNo;
    std::string vendorString;
};

struct YelInventoryAll {
    void clear();
    std::string toXML() const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string PEM;
    std::string ExpiryDate;
    std::string QoDate;
    std::string LicType;
    std::string SerialNo;
    std::string VendorStr;
    std::string IssueDate;
    int32_t DaysToExpire = 0;
    int32_t InUse = 0;
    int32_t Available = 0;
    int32_t Overdraft = 0;
    int32_t SGPMaxDays = -1;  // -1, not 0, by default
};

// ---- Results -----------------------------------------------------------------

class YelGetInventoryResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::vector<YelInventory> items;  // in document order
};

class YelGetInventoryAllResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    // A record that fails gives "Unrecognized <YelInventoryAll> " + its own
    // error text (capital U, no colon: not the usual record form).
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::vector<YelInventoryAll> items;  // in document order
};
