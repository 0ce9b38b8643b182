#include "messages/families/LicenseInventoryMessages.h"

#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

// ---- Requests ----------------------------------------------------------------

void YelImportLicenseRequest::clear() {
    licFileContent.clear();
    licFileName.clear();
    overwrite = false;
}

std::string YelImportLicenseRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelImportLicenseRequest")
        .text("licFileContent", licFileContent)
        .cdata("licFileName", licFileName)
        .boolean("overwrite", overwrite)
        .close();
    return xml.str();
}

int YelImportLicenseRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelImportLicenseRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("licFileContent")) licFileContent = field.text;
        else if (field.is("licFileName")) licFileName = field.text;
        else if (field.is("overwrite")) {
            if (!field.parse(parseBool, overwrite, error, "bool")) return 1;
        }
    }
    return 0;
}

void YelGetInventoryRequest::clear() {
    checkSameSerialNumber = false;
    loc = YEL_LOCALE_EN;
}

std::string YelGetInventoryRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelGetInventoryRequest")
        .boolean("checkSameSerialNumber", checkSameSerialNumber)
        .text("loc", localeName(loc))
        .close();
    return xml.str();
}

int YelGetInventoryRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetInventoryRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("checkSameSerialNumber")) {
            if (!field.parse(parseBool, checkSameSerialNumber, error, "bool")) return 1;
        } else if (field.is("loc")) {
            if (!field.parse(localeFromName, loc, error, "YelLocale")) return 1;
        }
    }
    return 0;
}

std::string YelGetInventoryAllRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelGetInventoryAllRequest");
    return xml.str();
}

int YelGetInventoryAllRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "YelGetInventoryAllRequest", error) ? 0 : 1;
}

std::string YelStoreLicenseUsageRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelStoreLicenseUsageRequest");
    return xml.str();
}

int YelStoreLicenseUsageRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "YelStoreLicenseUsageRequest", error) ? 0 : 1;
}

// ---- Records -----------------------------------------------------------------

void YelInventory::clear() { *this = YelInventory(); }

std::string YelInventory::toXML() const {
    XmlWriter xml;
    xml.open("YelInventory")
        .text("productName", productName)
        .cdata("localizedProductName", localizedProductName)
        .text("edition", edition)
        .cdata("localizedEdition", localizedEdition)
        .text("expirationDateTick", expirationDateTick)
        .text("qoDate", qoDate)
        .text("licenseType", licenseType)
        .cdata("localizedLicenseType", localizedLicenseType)
        .number("inUse", inUse)
        .number("available", available)
        .number("overdraft", overdraft)
        .text("licenseModel", licenseModel)
        .cdata("localizedLicenseModel", localizedLicenseModel)
        .cdata("serialNo", serialNo)
        .cdata("vendorString", vendorString)
        .close();
    return xml.str();
}

int YelInventory::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelInventory", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("productName")) productName = field.text;
        else if (field.is("localizedProductName")) localizedProductName = field.text;
        else if (field.is("edition")) edition = field.text;
        else if (field.is("localizedEdition")) localizedEdition = field.text;
        else if (field.is("expirationDateTick")) expirationDateTick = field.text;
        else if (field.is("qoDate")) qoDate = field.text;
        else if (field.is("licenseType")) licenseType = field.text;
        else if (field.is("localizedLicenseType")) localizedLicenseType = field.text;
        else if (field.is("inUse")) {
            if (!field.parse(parseInt, inUse, error)) return 1;
        } else if (field.is("available")) {
            if (!field.parse(parseInt, available, error)) return 1;
        } else if (field.is("overdraft")) {
            if (!field.parse(parseInt, overdraft, error)) return 1;
        } else if (field.is("licenseModel")) licenseModel = field.text;
        else if (field.is("localizedLicenseModel")) localizedLicenseModel = field.text;
        else if (field.is("serialNo")) serialNo = field.text;
        else if (field.is("vendorString")) vendorString = field.text;
    }
    return 0;
}

void YelInventoryAll::clear() { *this = YelInventoryAll(); }

std::string YelInventoryAll::toXML() const {
    XmlWriter xml;
    xml.open("YelInventoryAll")
        .text("PEM", PEM)
        .text("ExpiryDate", ExpiryDate)
        .text("QoDate", QoDate)
        .text("LicType", LicType)
        .text("SerialNo", SerialNo)
        .text("VendorStr", VendorStr)
        .text("IssueDate", IssueDate)
        .number("DaysToExpire", DaysToExpire)
        .number("InUse", InUse)
        .number("Available", Available)
        .number("Overdraft", Overdraft)
        .number("SGPMaxDays", SGPMaxDays)
        .close();
    return xml.str();
}

int YelInventoryAll::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelInventoryAll", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("PEM")) PEM = field.text;
        else if (field.is("ExpiryDate")) ExpiryDate = field.text;
        else if (field.is("QoDate")) QoDate = field.text;
        else if (field.is("LicType")) LicType = field.text;
        else if (field.is("SerialNo")) SerialNo = field.text;
        else if (field.is("VendorStr")) VendorStr = field.text;
        else if (field.is("IssueDate")) IssueDate = field.text;
        else if (field.is("DaysToExpire")) {
            if (!field.parse(parseInt, DaysToExpire, error)) return 1;
        } else if (field.is("InUse")) {
            if (!field.parse(parseInt, InUse, error)) return 1;
        } else if (field.is("Available")) {
            if (!field.parse(parseInt, Available, error)) return 1;
        } else if (field.is("Overdraft")) {
            if (!field.parse(parseInt, Overdraft, error)) return 1;
        } else if (field.is("SGPMaxDays")) {
            if (!field.parse(parseInt, SGPMaxDays, error)) return 1;
        }
    }
    return 0;
}

// ---- Results -----------------------------------------------------------------

void YelGetInventoryResult::clear() {
    YelRetCodeResult::clear();
    items.clear();
}

std::string YelGetInventoryResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetInventoryResult").text("retCode", retCodeName(retCode));
    for (const YelInventory& item : items) {
        xml.markup(item.toXML());
    }
    xml.close();
    return xml.str();
}

int YelGetInventoryResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetInventoryResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelInventory")) {
            YelInventory item;
            if (!field.readRecord(item, error)) return 1;
            items.push_back(item);
        } else if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        }
    }
    return 0;
}

void YelGetInventoryAllResult::clear() {
    YelRetCodeResult::clear();
    items.clear();
}

std::string YelGetInventoryAllResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetInventoryAllResult").text("retCode", retCodeName(retCode));
    for (const YelInventoryAll& item : items) {
        xml.markup(item.toXML());
    }
    xml.close();
    return xml.str();
}

int YelGetInventoryAllResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetInventoryAllResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelInventoryAll")) {
            YelInventoryAll item;
            std::string itemError;
            if (item.fromXML(doc, field.node, itemError) != 0) {
                error = "Unrecognized <YelInventoryAll> " + itemError;
                return 1;
            }
            items.push_back(item);
        } else if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        }
    }
    return 0;
}
