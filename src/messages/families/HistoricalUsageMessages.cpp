#include "messages/families/HistoricalUsageMessages.h"

#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"
#include "messages/YelEnums.h"

namespace {

// "Products" of a request. A failure reports the Products element's own text
// in place of the nested reader's reason.
bool readProducts(const XmlField& field, YelProducts& products, std::string& error) {
    if (products.fromXML(field.doc, field.node, error) != 0) {
        error = "unrecognized YelProduct " + field.text;
        return false;
    }
    return true;
}

// The result and its V2 twin differ in their root and chunk version alone.
template <typename Result>
std::string writeUsageResult(const char* root, const Result& result) {
    XmlWriter xml;
    xml.open(root)
        .text("retCode", retCodeName(result.retCode))
        .cdata("LSVersion", result.LSVersion)
        .cdata("MACAddress", result.MACAddress)
        .markup(result.UsageInfo.toXML())
        .markup(result.UsageChunk.toXML())
        .close();
    return xml.str();
}

template <typename Result>
int readUsageResult(const char* root, Result& result, xmlDocPtr doc, xmlNodePtr node,
                    std::string& error) {
    if (!expectRoot(doc, node, root, error)) {
        return 1;
    }
    result.clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            // No separator between the text and the name.
            if (!field.parseOrFail(retCodeFromName, result.retCode, error, "Unknown <retCode>")) {
                return 1;
            }
        } else if (field.is("LSVersion")) {
            result.LSVersion = field.text;
        } else if (field.is("MACAddress")) {
            result.MACAddress = field.text;
        } else if (field.is("UsageInfo")) {
            if (result.UsageInfo.fromXML(doc, field.node, error) != 0) {
                return 1;
            }
        } else if (field.is("UsageChunk")) {
            if (result.UsageChunk.fromXML(doc, field.node, error) != 0) {
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace

// ---- YelPEM, YelProducts ----------------------------------------------------------

void YelPEM::clear() {
    Product.clear();
    Edition.clear();
    Model.clear();
}

std::string YelPEM::toXML() const {
    XmlWriter xml;
    xml.open("PEM").text("Product", Product).text("Edition", Edition).text("Model", Model).close();
    return xml.str();
}

int YelPEM::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "PEM", error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Product")) {
            Product = field.text;
        } else if (field.is("Edition")) {
            Edition = field.text;
        } else if (field.is("Model")) {
            Model = field.text;
        }
    }
    return 0;
}

void YelProducts::clear() { PEMs.clear(); }

std::string YelProducts::toXML() const {
    XmlWriter xml;
    xml.open("Products");
    for (const YelPEM& pem : PEMs) {
        xml.markup(pem.toXML());
    }
    xml.close();
    return xml.str();
}

int YelProducts::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "Products", error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (!field.is("PEM")) {
            continue;
        }
        YelPEM pem;
        if (pem.fromXML(doc, field.node, error) != 0) {
            error = "unrecognized YelPEM " + field.text;
            return 1;
        }
        PEMs.push_back(pem);
    }
    return 0;
}

// ---- Requests ------------------------------------------------------------------------

void HistoricalUsageQuery::clear() {
    StartDate.clear();
    EndDate.clear();
    Products.clear();
    QoDate.clear();
}

std::string HistoricalUsageQuery::toXML() const {
    XmlWriter xml;
    xml.open(root)
        .text("StartDate", StartDate)
        .text("EndDate", EndDate)
        .markup(Products.toXML())
        .text("QoDate", QoDate)
        .close();
    return xml.str();
}

int HistoricalUsageQuery::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, root, error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("StartDate")) {
            StartDate = field.text;
        } else if (field.is("EndDate")) {
            EndDate = field.text;
        } else if (field.is("Products")) {
            if (!readProducts(field, Products, error)) {
                return 1;
            }
        } else if (field.is("QoDate")) {
            QoDate = field.text;
        }
    }
    return 0;
}

void YelGetHistoricalUsageRequestGtn::clear() {
    StartDate.clear();
    EndDate.clear();
    Products.clear();
    QoDates.clear();
}

std::string YelGetHistoricalUsageRequestGtn::toXML() const {
    XmlWriter xml;
    xml.open("YelGetHistoricalUsageRequestGtn")
        .text("StartDate", StartDate)
        .text("EndDate", EndDate)
        .markup(Products.toXML())
        .open("QoDates");
    for (const std::string& qoDate : QoDates) {
        xml.text("QoDate", qoDate);
    }
    xml.close().close();
    return xml.str();
}

int YelGetHistoricalUsageRequestGtn::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetHistoricalUsageRequestGtn", error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("StartDate")) {
            StartDate = field.text;
        } else if (field.is("EndDate")) {
            EndDate = field.text;
        } else if (field.is("Products")) {
            if (!readProducts(field, Products, error)) {
                return 1;
            }
        } else if (field.is("QoDates")) {
            for (const XmlField& qoDate : childFields(doc, field.node)) {
                if (qoDate.is("QoDate")) {
                    QoDates.push_back(qoDate.text);
                }
            }
        }
    }
    return 0;
}

// ---- Results ---------------------------------------------------------------------------

void YelGetHistoricalUsageResult::clear() {
    YelRetCodeResult::clear();
    LSVersion.clear();
    MACAddress.clear();
    UsageInfo.clear();
    UsageChunk.clear();
}

std::string YelGetHistoricalUsageResult::toXML() const {
    return writeUsageResult("YelGetHistoricalUsageResult", *this);
}

int YelGetHistoricalUsageResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readUsageResult("YelGetHistoricalUsageResult", *this, doc, node, error);
}

void YelGetHistoricalUsageResultV2::clear() {
    YelRetCodeResult::clear();
    LSVersion.clear();
    MACAddress.clear();
    UsageInfo.clear();
    UsageChunk.clear();
}

std::string YelGetHistoricalUsageResultV2::toXML() const {
    return writeUsageResult("YelGetHistoricalUsageResultV2", *this);
}

int YelGetHistoricalUsageResultV2::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readUsageResult("YelGetHistoricalUsageResultV2", *this, doc, node, error);
}
