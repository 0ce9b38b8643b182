#include "messages/families/HistoricalInventoryMessages.h"

#include "common/TextUtils.h"
#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"
#include "messages/families/FamilyFields.h"

namespace {

const char kLocalizedNamesRequestRoot[] = "YelGetLicenseLocalizedNamesRequest";
const char kHistoricalInventoryRequestRoot[] = "YelGetHistoricalInventoryRequest";
const char kLocalizedNamesResultRoot[] = "YelGetLicLocalizedNamesResult";
const char kHistoricalInventoryResultRoot[] = "YelGetHistoricalInventoryResult";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "_yyyy.MMdd": an underscore, then a burn-in date.
bool isBurninSuffix(const char* s) {
    return s[0] == '_' && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3]) && isDigit(s[4]) &&
           s[5] == '.' && isDigit(s[6]) && isDigit(s[7]) && isDigit(s[8]) && isDigit(s[9]);
}

// "<version>" of a feature; appended to versions only when read whole.
int readFeatureVersion(const XmlField& versionField, HistoricalFeatureVersion& version,
                       std::string& error) {
    for (const XmlField& field : childFields(versionField.doc, versionField.node)) {
        if (field.is("QoDate")) version.QoDate = field.text;
        else if (field.is("name")) version.name = field.text;
        else if (field.is("t_first")) {
            if (!field.parse(parseIsoDateTime, version.t_first, error)) return 1;
        } else if (field.is("t_last")) {
            if (!field.parse(parseIsoDateTime, version.t_last, error)) return 1;
        }
    }
    return 0;
}

int readFeature(const XmlField& featureField, HistoricalFeature& feature, std::string& error) {
    for (const XmlField& field : childFields(featureField.doc, featureField.node)) {
        if (field.is("id")) feature.id = field.text;
        else if (field.is("name")) feature.name = field.text;
        else if (field.is("version")) {
            HistoricalFeatureVersion version;
            if (readFeatureVersion(field, version, error) != 0) return 1;
            feature.versions.push_back(version);
        }
    }
    return 0;
}

}  // namespace

// ---- Requests ----------------------------------------------------------------

void YelGetLicLocalizedNamesRequest::clear() { Locale = YEL_LOCALE_EN; }

std::string YelGetLicLocalizedNamesRequest::toXML() const {
    return writeLocaleRequest(kLocalizedNamesRequestRoot, "Locale", Locale);
}

int YelGetLicLocalizedNamesRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readLocaleRequest(doc, node, kLocalizedNamesRequestRoot, "Locale", Locale, error);
}

void YelGetHistoricalInventoryRequest::clear() { Locale = YEL_LOCALE_EN; }

std::string YelGetHistoricalInventoryRequest::toXML() const {
    return writeLocaleRequest(kHistoricalInventoryRequestRoot, "Locale", Locale);
}

int YelGetHistoricalInventoryRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readLocaleRequest(doc, node, kHistoricalInventoryRequestRoot, "Locale", Locale, error);
}

// ---- Records -----------------------------------------------------------------

void Feature::clear() { *this = Feature(); }

std::string Feature::toXML() const {
    XmlWriter xml;
    xml.open("Feature")
        .text("Name", Name)
        .text("Version", Version)
        .text("ProductAndEdition", ProductAndEdition)
        .text("Model", Model)
        .close();
    return xml.str();
}

int Feature::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "Feature", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Name")) Name = field.text;
        else if (field.is("Version")) Version = field.text;
        else if (field.is("ProductAndEdition")) ProductAndEdition = field.text;
        else if (field.is("Model")) Model = field.text;
    }
    return 0;
}

void LicenseType::clear() { *this = LicenseType(); }

std::string LicenseType::toXML() const {
    XmlWriter xml;
    xml.open("LicenseType")
        .text("TypeName", TypeName)
        .text("Version", Version)
        .text("FriendlyName", FriendlyName)
        .close();
    return xml.str();
}

int LicenseType::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "LicenseType", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("TypeName")) TypeName = field.text;
        else if (field.is("FriendlyName")) FriendlyName = field.text;
        else if (field.is("Version")) Version = field.text;
    }
    return 0;
}

void HistoricalFeatureVersion::clear() { *this = HistoricalFeatureVersion(); }

void HistoricalFeature::clear() { *this = HistoricalFeature(); }

void HistoricalProduct::clear() { *this = HistoricalProduct(); }

std::string HistoricalProduct::toXML() const {
    XmlWriter xml;
    xml.open("product").cdata("checkout_data", checkout_data).cdata("id_combined", id_combined);
    for (const std::string& id : ids) {
        xml.text("id", id);
    }
    xml.text("burnin_date", burnin_date)
        .cdata("name", name)
        .cdata("version", version)
        .number("count", count)
        .close();
    return xml.str();
}

int HistoricalProduct::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "product", error)) return 1;
    // No clear(): callers read into a fresh record.
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("checkout_data")) checkout_data = field.text;
        else if (field.is("id_combined")) id_combined = field.text;
        else if (field.is("id")) ids.push_back(field.text);
        else if (field.is("burnin_date")) burnin_date = field.text;
        else if (field.is("name")) name = field.text;
        else if (field.is("version")) version = field.text;
        else if (field.is("count")) {
            bool failed = false;
            count = parseInt(field.text, failed);
            if (failed) {
                // This text names the element, not its content.
                error = std::string("unrecognized int value of product node: ") + field.name();
                return 1;
            }
        }
    }
    return 0;
}

int productFromCheckoutData(const std::string& checkoutData, HistoricalProduct& product) {
    product.checkout_data = checkoutData;
    const size_t suffixLength = 10;
    if (checkoutData.size() <= suffixLength ||
        !isBurninSuffix(checkoutData.c_str() + checkoutData.size() - suffixLength)) {
        return 1;
    }
    product.id_combined = checkoutData.substr(0, checkoutData.size() - suffixLength);
    Tokenize(product.id_combined, "&", product.ids);
    product.burnin_date = checkoutData.substr(checkoutData.size() - (suffixLength - 1));
    return 0;
}

// ---- Results -----------------------------------------------------------------

void YelGetLicLocalizedNamesResult::clear() {
    YelRetCodeResult::clear();
    LicenseTypes.clear();
    Features.clear();
}

std::string YelGetLicLocalizedNamesResult::toXML() const {
    XmlWriter xml;
    xml.open(kLocalizedNamesResultRoot).text("retCode", retCodeName(retCode));
    xml.open("Features");
    for (const Feature& feature : Features) {
        xml.markup(feature.toXML());
    }
    xml.close().open("LicenseTypes");
    for (const LicenseType& licenseType : LicenseTypes) {
        xml.markup(licenseType.toXML());
    }
    xml.close().close();
    return xml.str();
}

int YelGetLicLocalizedNamesResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, kLocalizedNamesResultRoot, error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        } else if (field.is("Features")) {
            // Other children (also "feature" in lower case) are skipped; a
            // record's own error text is passed on unchanged.
            for (const XmlField& child : childFields(doc, field.node)) {
                if (!child.is("Feature")) continue;
                Feature feature;
                if (feature.fromXML(doc, child.node, error) != 0) return 1;
                Features.push_back(feature);
            }
        } else if (field.is("LicenseTypes")) {
            for (const XmlField& child : childFields(doc, field.node)) {
                if (!child.is("LicenseType")) continue;
                LicenseType licenseType;
                if (licenseType.fromXML(doc, child.node, error) != 0) return 1;
                LicenseTypes.push_back(licenseType);
            }
        }
    }
    return 0;
}

void YelGetHistoricalInventoryResult::clear() {
    YelRetCodeResult::clear();
    features.clear();
    products.clear();
}

std::string YelGetHistoricalInventoryResult::toXML() const {
    XmlWriter xml;
    xml.open(kHistoricalInventoryResultRoot).text("retCode", retCodeName(retCode));
    for (const HistoricalFeature& feature : features) {
        xml.open("feature").text("id", feature.id).cdata("name", feature.name);
        for (const HistoricalFeatureVersion& version : feature.versions) {
            xml.open("version")
                .text("QoDate", version.QoDate)
                .cdata("name", version.name)
                .time("t_first", version.t_first)
                .time("t_last", version.t_last)
                .close();
        }
        xml.close();
    }
    for (const HistoricalProduct& product : products) {
        xml.markup(product.toXML());
    }
    xml.close();
    return xml.str();
}

int YelGetHistoricalInventoryResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, kHistoricalInventoryResultRoot, error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        } else if (field.is("feature")) {
            HistoricalFeature feature;
            if (readFeature(field, feature, error) != 0) return 1;
            features.push_back(feature);
        } else if (field.is("product")) {
            // The product's own error text is passed on unchanged.
            HistoricalProduct product;
            if (product.fromXML(doc, field.node, error) != 0) return 1;
            products.insert(product);
        }
    }
    return 0;
}

int YelGetHistoricalInventoryResult::addProductFromCheckoutData(const std::string& checkoutData) {
    HistoricalProduct product;
    const int result = productFromCheckoutData(checkoutData, product);
    products.insert(product);
    return result;
}
