// Localized names of the licensed features and licence types, and the
// historical inventory: features with their versions, and the products that
// checkouts name. The product record and the rule that turns a checkout key
// into a product are shared with the start-up usage history.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"

// ---- Requests ----------------------------------------------------------------

// Root "YelGetLicenseLocalizedNamesRequest" (not the class name).
class YelGetLicLocalizedNamesRequest : public YelRequest {
public:
    YelGetLicLocalizedNamesRequest() : YelRequest(YEL_REQUEST_GET_LIC_LOCALIZED_NAMES) {}

    void clear() override;
    // The locale travels as its language tag ("ja-JP"); it reads back from
    // any text localeFromText understands.
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_LOCALE Locale = YEL_LOCALE_EN;
};

class YelGetHistoricalInventoryRequest : public YelRequest {
public:
    YelGetHistoricalInventoryRequest() : YelRequest(YEL_REQUEST_GET_HISTORICAL_INVENTORY) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_LOCALE Locale = YEL_LOCALE_EN;
};

// ---- Records -----------------------------------------------------------------

// "<Feature>": the elements are written Name, Version, ProductAndEdition,
// Model (not in field order).
struct Feature {
    void clear();
    std::string toXML() const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string Name;
    std::string ProductAndEdition;
    std::string Version;
    std::string Model;
};

// "<LicenseType>".
struct LicenseType {
    void clear();
    std::string toXML() const;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string TypeName;
    std::string Version;
    std::string FriendlyName;
};

// "<version>" inside "<feature>"; written and read by the inventory result.
struct HistoricalFeatureVersion {
    void clear();

    std::string QoDate;
    std::string name;
    int64_t t_first = 0;  // seconds since 1970, UTC
    int64_t t_last = 0;
};

// "<feature>"; written and read by the inventory result.
struct HistoricalFeature {
    void clear();

    std::string id;
    std::string name;
    std::vector<HistoricalFeatureVersion> versions;  // in document order
};

// "<product>": a product that a checkout key names.
struct HistoricalProduct {
    void clear();
    std::string toXML() const;
    // Does not clear first: callers read into a fresh record. Each "id" child
    // appends to ids.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error);

    std::string checkout_data;
    std::string id_combined;
    std::vector<std::string> ids;
    std::string burnin_date;
    std::string name;
    std::string version;
    int32_t count = 0;
};

// Products are one per checkout key, in plain byte order of the key.
struct HistoricalProductOrder {
    bool operator()(const HistoricalProduct& a, const HistoricalProduct& b) const {
        return a.checkout_data < b.checkout_data;
    }
};
using HistoricalProductSet = std::set<HistoricalProduct, HistoricalProductOrder>;

// Fills product from a checkout key. A key longer than 10 characters that
// ends in "_yyyy.MMdd" (a burn-in date) gives id_combined (the key before
// that underscore), ids (id_combined split at '&', empty pieces dropped) and
// burnin_date (the last 9 characters), and the result is 0. Any other key
// sets only checkout_data, and the result is 1. The other fields of product
// are left as they are.
int productFromCheckoutData(const std::string& checkoutData, HistoricalProduct& product);

// ---- Results -----------------------------------------------------------------

// Writes the features before the licence types, the reverse of field order.
class YelGetLicLocalizedNamesResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::vector<LicenseType> LicenseTypes;
    std::vector<Feature> Features;
};

class YelGetHistoricalInventoryResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    // A product whose checkout_data is already present is dropped; the
    // earlier one stays.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // Inserts the product that productFromCheckoutData makes of the key
    // (nothing changes when a product with that key is already there);
    // returns what productFromCheckoutData returned.
    int addProductFromCheckoutData(const std::string& checkoutData);

    std::vector<HistoricalFeature> features;
    HistoricalProductSet products;
};
