#include "messages/families/SamplingConfigMessages.h"

#include <vector>

#include "common/TextUtils.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"
#include "messages/families/FamilyFields.h"

namespace {

// A time stamp attribute: seconds since 1970, so a negative number is no
// more a time stamp than a word is (it would wrap to an unsigned time that
// cannot be read back).
bool parseTimestamp(const std::string& text, uint64_t& timestamp) {
    bool failed = false;
    const int64_t seconds = parseInt64(text, failed);
    if (failed || seconds < 0) {
        return false;
    }
    timestamp = static_cast<uint64_t>(seconds);
    return true;
}

}  // namespace

// ---- Usage sampling configuration --------------------------------------------------

void YelSetConfigUsageSamplesRequest::clear() {
    Enable = -1;
    TimeInterval = -1;
    RetentionPeriod = -1;
}

std::string YelSetConfigUsageSamplesRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelSetConfigUsageSamplesRequest")
        .number("Enable", Enable)
        .number("TimeInterval", TimeInterval)
        .number("RetentionPeriod", RetentionPeriod)
        .close();
    return xml.str();
}

int YelSetConfigUsageSamplesRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelSetConfigUsageSamplesRequest", error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Enable")) {
            // A number on the wire, although the failure text calls it a bool.
            if (!field.parseOrFail(parseLeadingInt, Enable, error,
                                   "unrecognized bool <Enable>: ")) {
                return 1;
            }
        } else if (field.is("TimeInterval")) {
            if (!field.parseOrFail(parseLeadingInt, TimeInterval, error,
                                   " unrecognized int <TimeInterval>: ")) {
                return 1;
            }
        } else if (field.is("RetentionPeriod")) {
            if (!field.parseOrFail(parseInt, RetentionPeriod, error,
                                   " unrecognized int <RetentionPeriod>: ")) {
                return 1;
            }
        }
    }
    return 0;
}

void YelGetConfigUsageSamplesRequest::clear() {}

std::string YelGetConfigUsageSamplesRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelGetConfigUsageSamplesRequest");
    return xml.str();
}

int YelGetConfigUsageSamplesRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "YelGetConfigUsageSamplesRequest", error) ? 0 : 1;
}

void YelConfigUsageSamples::clear() { YelRetCodeResult::clear(); }

std::string YelConfigUsageSamples::toXML() const {
    return writeRetCodeResult("YelConfigUsageSamples", "retCode", retCode);
}

int YelConfigUsageSamples::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readRetCodeResult(doc, node, "YelConfigUsageSamples", "retCode",
                             "unrecognized <Result>: ", retCode, error);
}

void YelGetConfigUsageSamplesResult::clear() {
    YelRetCodeResult::clear();
    Enabled = false;
    TimeInterval = 0;
    RetentionPeriod = 0;
    EarliestSample.clear();
    LatestSample.clear();
}

std::string YelGetConfigUsageSamplesResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetConfigUsageSamplesResult")
        .text("retCode", retCodeName(retCode))
        .boolean("Enabled", Enabled)
        .number("TimeInterval", TimeInterval)
        .number("RetentionPeriod", RetentionPeriod)
        .text("EarliestSample", EarliestSample)
        .text("LatestSample", LatestSample)
        .close();
    return xml.str();
}

int YelGetConfigUsageSamplesResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetConfigUsageSamplesResult", error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parseOrFail(retCodeFromName, retCode, error, "unrecognized <Result>: ")) {
                return 1;
            }
        } else if (field.is("Enabled")) {
            if (!field.parse(parseBool, Enabled, error, "bool")) {
                return 1;
            }
        } else if (field.is("TimeInterval")) {
            if (!field.parseOrFail(parseLeadingInt, TimeInterval, error,
                                   " unrecognized int <TimeInterval>: ")) {
                return 1;
            }
        } else if (field.is("RetentionPeriod")) {
            if (!field.parseOrFail(parseInt, RetentionPeriod, error,
                                   " unrecognized int <RetentionPeriod>: ")) {
                return 1;
            }
        } else if (field.is("EarliestSample")) {
            EarliestSample = field.text;
        } else if (field.is("LatestSample")) {
            LatestSample = field.text;
        }
    }
    return 0;
}

// ---- Usage details -----------------------------------------------------------------

void YelGetUsageDetailsRequest::clear() { FeatureName.clear(); }

std::string YelGetUsageDetailsRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelGetUsageDetailsRequest").text("FeatureName", FeatureName).close();
    return xml.str();
}

int YelGetUsageDetailsRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageDetailsRequest", error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("FeatureName")) {
            FeatureName = field.text;
        }
    }
    return 0;
}

void YelUsage::clear() {
    value1.clear();
    value2.clear();
    licenseModel = YEL_LICENSE_MODEL_UNKNOWN;
    value4.clear();
}

std::string YelUsage::toXML() const {
    XmlWriter xml;
    xml.text("Usage",
             value1 + ", " + value2 + ", " + licenseModelName(licenseModel) + ", " + value4);
    return xml.str();
}

int YelUsage::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "Usage", error)) {
        return 1;
    }
    clear();
    std::string text;
    elementText(text, doc, node);
    // The values by position: split at every comma, empty pieces kept, so
    // that an empty value (a cleared usage writes ", , UnknownModel, ") does
    // not shift the ones after it.
    std::vector<std::string> pieces;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        Trim(piece);
        pieces.push_back(piece);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    value1 = pieces[0];
    if (pieces.size() > 1) {
        value2 = pieces[1];
    }
    if (pieces.size() > 2) {
        bool unused = false;  // an unknown model is a value of its own, not a failure
        licenseModel = licenseModelFromName(pieces[2], unused);
    }
    if (pieces.size() > 3) {
        value4 = pieces[3];
    }
    return 0;
}

void YelGetUsageDetailsResult::clear() {
    YelRetCodeResult::clear();
    Usages.clear();
}

std::string YelGetUsageDetailsResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetUsageDetailsResult").text("retCode", retCodeName(retCode)).open("Usages");
    for (const YelUsage& usage : Usages) {
        xml.markup(usage.toXML());
    }
    xml.close().close();
    return xml.str();
}

int YelGetUsageDetailsResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageDetailsResult", error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parseOrFail(retCodeFromName, retCode, error, "unrecognized <Result>: ")) {
                return 1;
            }
        } else if (field.is("Usages")) {
            for (const XmlField& usageField : childFields(doc, field.node)) {
                if (!usageField.is("Usage")) {
                    continue;
                }
                YelUsage usage;
                if (usage.fromXML(doc, usageField.node, error) != 0) {
                    return 1;
                }
                Usages.push_back(usage);
            }
        }
    }
    return 0;
}

// ---- Start-up licence usage history ------------------------------------------------

void YelGetStartupLicenseUsageHistoryRequest::clear() {
    StartDate.clear();
    EndDate.clear();
    Locale = YEL_LOCALE_EN;
}

std::string YelGetStartupLicenseUsageHistoryRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelGetStartupLicenseUsageHistoryRequest")
        .cdataIfNeeded("StartDate", StartDate)
        .cdataIfNeeded("EndDate", EndDate)
        .text("Locale", localeTag(Locale))
        .close();
    return xml.str();
}

int YelGetStartupLicenseUsageHistoryRequest::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                                     std::string& error) {
    if (!expectRoot(doc, node, "YelGetStartupLicenseUsageHistoryRequest", "Unexpected top node ",
                    error)) {
        return 1;
    }
    // No clear(): fields without a child keep their values.
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Locale")) {
            if (!field.parse(localeFromText, Locale, error, "YelLocale")) {
                return 1;
            }
        } else if (field.is("StartDate")) {
            StartDate = field.text;
        } else if (field.is("EndDate")) {
            EndDate = field.text;
        }
    }
    return 0;
}

void YelGetStartupLicenseUsageHistoryResult::clear() {
    YelRetCodeResult::clear();
    samples.clear();
}

std::string YelGetStartupLicenseUsageHistoryResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetStartupLicenseUsageHistoryResult").text("retCode", retCodeName(retCode));
    for (const auto& [timestamp, products] : samples) {
        std::string seconds;
        AppendFormat(seconds, "%llu", static_cast<unsigned long long>(timestamp));
        xml.open("Sample", {{"Timestamp", seconds}});
        for (const HistoricalProduct& product : products) {
            xml.markup(product.toXML());
        }
        xml.close();
    }
    xml.close();
    return xml.str();
}

int YelGetStartupLicenseUsageHistoryResult::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                                    std::string& error) {
    if (!expectRoot(doc, node, "YelGetStartupLicenseUsageHistoryResult", "Unexpected top node ",
                    error)) {
        return 1;
    }
    // No clear(): samples read merge into those held.
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) {
                return 1;
            }
        } else if (field.is("Sample")) {
            std::string timestampText;
            if (!field.attribute("Timestamp", timestampText)) {
                error = std::string("Missing \"Timestamp\" attribute of node : ") + field.name();
                return 1;
            }
            uint64_t timestamp = 0;
            if (!parseTimestamp(timestampText, timestamp)) {
                error = std::string("Unrecognized value for \"Timestamp\" attribute of node : ") +
                        field.name();
                return 1;
            }
            for (const XmlField& productField : childFields(doc, field.node)) {
                if (!productField.is("product")) {
                    continue;
                }
                HistoricalProduct product;
                if (product.fromXML(doc, productField.node, error) != 0) {
                    return 1;
                }
                samples[timestamp].insert(product);
            }
        }
    }
    return 0;
}

int YelGetStartupLicenseUsageHistoryResult::addProductFromCheckoutData(
    uint64_t timestamp, const std::string& checkoutData, int32_t count) {
    HistoricalProduct product;
    const int result = productFromCheckoutData(checkoutData, product);
    product.count = count;
    samples[timestamp].insert(product);
    return result;
}

std::string YelStartupCounts::toXML() const {
    XmlWriter xml;
    xml.open("YelStartupCounts");
    for (const auto& [data, timeLast] : counts) {
        xml.open("Startup")
            .cdata("Data", data)
            .time("TimeLast", static_cast<__time64_t>(timeLast))
            .close();
    }
    xml.close();
    return xml.str();
}

int YelStartupCounts::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelStartupCounts", error)) {
        return 1;
    }
    counts.clear();
    for (const XmlField& startup : childFields(doc, node)) {
        if (!startup.is("Startup")) {
            continue;
        }
        std::string data;
        __time64_t timeLast = 0;
        for (const XmlField& field : childFields(doc, startup.node)) {
            if (field.is("Data")) {
                data = field.text;
            } else if (field.is("TimeLast")) {
                if (!field.parse(parseIsoDateTime, timeLast, error)) {
                    return 1;
                }
            }
        }
        counts[data] = static_cast<uint64_t>(timeLast);
    }
    return 0;
}

void mergeStartupCounts(YelStartupCounts& counts, const std::set<std::string>& names, uint64_t now,
                        uint64_t cutoff) {
    std::map<std::string, uint64_t> kept;
    for (const auto& [data, timeLast] : counts.counts) {
        if (timeLast > cutoff) {
            kept.emplace(data, timeLast);
        }
    }
    for (const std::string& name : names) {
        kept[name] = now;
    }
    counts.counts.swap(kept);
}

// ---- Historical usage report -------------------------------------------------------

void YelGetHistoricalUsageReportRequest::clear() {
    Locale = YEL_LOCALE_EN;
    feature_id.clear();
    QoDate.clear();
    t_first = 0;
    t_last = 0;
    format.clear();
}

std::string YelGetHistoricalUsageReportRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelGetHistoricalUsageReportRequest")
        .text("Locale", localeTag(Locale))
        .text("feature_id", feature_id)
        .text("QoDate", QoDate)
        .time("t_first", t_first)
        .time("t_last", t_last)
        .text("format", format)
        .close();
    return xml.str();
}

int YelGetHistoricalUsageReportRequest::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                                std::string& error) {
    if (!expectRoot(doc, node, "YelGetHistoricalUsageReportRequest", error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Locale")) {
            if (!field.parse(localeFromText, Locale, error, "YelLocale")) {
                return 1;
            }
        } else if (field.is("feature_id")) {
            feature_id = field.text;
        } else if (field.is("QoDate")) {
            QoDate = field.text;
        } else if (field.is("t_first")) {
            if (!field.parse(parseIsoDateTime, t_first, error)) {
                return 1;
            }
        } else if (field.is("t_last")) {
            if (!field.parse(parseIsoDateTime, t_last, error)) {
                return 1;
            }
        } else if (field.is("format")) {
            format = field.text;
        }
    }
    return 0;
}

namespace {

// A parameter's first value, cut at its first line break.
std::string cutParameter(const ParameterMap& parameters, const char* name) {
    std::string value = firstParameterValue(parameters, name);
    TruncateAtLineBreak(value);
    return value;
}

// A time parameter, cut and read as an ISO time; on failure error =
// "unrecognized <name>: " + the cut text and the parser's value stays.
bool timeParameter(const ParameterMap& parameters, const char* name, int64_t& seconds,
                   std::string& error) {
    const std::string text = cutParameter(parameters, name);
    bool failed = false;
    seconds = parseIsoDateTime(text, failed);
    if (failed) {
        error = std::string("unrecognized <") + name + ">: " + text;
        return false;
    }
    return true;
}

}  // namespace

int YelGetHistoricalUsageReportRequest::fromParameters(const ParameterMap& parameters,
                                                       std::string& error) {
    error.clear();
    const std::string type = firstParameterValue(parameters, "_type");
    if (type != "GetHistoricalUsageReport") {
        error = "Unexpected type: " + type;
        return 1;
    }
    clear();
    // The locale alone is taken whole.
    const std::string locale = firstParameterValue(parameters, "Locale");
    bool failed = false;
    Locale = localeFromText(locale, failed);
    if (failed) {
        error = "unrecognized YelLocale <Locale>: " + locale;
        return 1;
    }
    feature_id = cutParameter(parameters, "feature_id");
    QoDate = cutParameter(parameters, "QoDate");
    if (!timeParameter(parameters, "t_first", t_first, error) ||
        !timeParameter(parameters, "t_last", t_last, error)) {
        return 1;
    }
    format = cutParameter(parameters, "format");
    return 0;
}

// ---- Generic result ------------------------------------------------------------------

void YelGenericResult::clear() {
    YelRetCodeResult::clear();
    type.clear();
    content.clear();
}

std::string YelGenericResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGenericResult")
        .text("retCode", retCodeName(retCode))
        .text("type", type)
        .cdata("content", content)
        .close();
    return xml.str();
}

int YelGenericResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGenericResult", error)) {
        return 1;
    }
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) {
                return 1;
            }
        } else if (field.is("type")) {
            type = field.text;
        } else if (field.is("content")) {
            content = field.text;
        }
    }
    return 0;
}
