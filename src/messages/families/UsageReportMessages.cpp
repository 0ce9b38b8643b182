#include "messages/families/UsageReportMessages.h"

#include "common/TextUtils.h"
#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

// ---- The key ---------------------------------------------------------------------

void YelUsageReportKey::clear() {
    source.clear();
    time = 0;
}

std::string YelUsageReportKey::toXML() const {
    XmlWriter xml;
    xml.open("YelUsageReportKey").text("source", source).time("time", time).close();
    return xml.str();
}

int YelUsageReportKey::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelUsageReportKey", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("source")) source = field.text;
        else if (field.is("time")) {
            if (!field.parse(parseIsoDateTime, time, error)) return 1;
        }
    }
    return 0;
}

bool UsageReportKeyLess::operator()(const YelUsageReportKey& a, const YelUsageReportKey& b) const {
    if (a.time != b.time) return a.time > b.time;
    return CompareNoCase(a.source, b.source) < 0;
}

// ---- Requests ----------------------------------------------------------------------

YelSelectUsageReportKeysRequest::YelSelectUsageReportKeysRequest()
    : YelRequest(YEL_REQUEST_SELECT_USAGE_REPORT_KEYS) {}

void YelSelectUsageReportKeysRequest::clear() {
    source.clear();
    timeMin = 0;
    timeMax = 0;
}

std::string YelSelectUsageReportKeysRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelSelectUsageReportKeysRequest")
        .text("source", source)
        .time("timeMin", timeMin)
        .time("timeMax", timeMax)
        .close();
    return xml.str();
}

int YelSelectUsageReportKeysRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelSelectUsageReportKeysRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("source")) source = field.text;
        else if (field.is("timeMin")) {
            if (!field.parse(parseIsoDateTime, timeMin, error)) return 1;
        } else if (field.is("timeMax")) {
            if (!field.parse(parseIsoDateTime, timeMax, error)) return 1;
        }
    }
    return 0;
}

YelGetUsageReportKeysRequest::YelGetUsageReportKeysRequest() : YelRequest(YEL_REQUEST_GET_USAGE_REPORT_KEYS) {}

void YelGetUsageReportKeysRequest::clear() {
    handle = 0;
    rowCount = 0;
}

std::string YelGetUsageReportKeysRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelGetUsageReportKeysRequest").number("handle", handle).number("rowCount", rowCount).close();
    return xml.str();
}

int YelGetUsageReportKeysRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageReportKeysRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("handle")) {
            if (!field.parse(parseInt, handle, error)) return 1;
        } else if (field.is("rowCount")) {
            if (!field.parse(parseInt, rowCount, error)) return 1;
        }
    }
    return 0;
}

YelGetUsageReportRequest::YelGetUsageReportRequest() : YelRequest(YEL_REQUEST_GET_USAGE_REPORT) {}

void YelGetUsageReportRequest::clear() {
    key.clear();
    populateUserLists = true;
}

std::string YelGetUsageReportRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelGetUsageReportRequest")
        .markup(key.toXML())
        .boolean("populateUserLists", populateUserLists)
        .close();
    return xml.str();
}

int YelGetUsageReportRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageReportRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelUsageReportKey")) {
            if (key.fromXML(doc, field.node, error) != 0) return 1;
        } else if (field.is("populateUserLists")) {
            if (!field.parse(parseBool, populateUserLists, error)) return 1;
        }
    }
    return 0;
}

namespace {
// The export request's type has no name in the request-type table.
constexpr int32_t kExportUsageReportRequestType = 62;
}  // namespace

YelExportUsageReportRequest::YelExportUsageReportRequest() : YelRequest(kExportUsageReportRequestType) {}

void YelExportUsageReportRequest::clear() {
    t = 0;
    Headers.clear();
}

std::string YelExportUsageReportRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelExportUsageReportRequest").time("t", t).text("Headers", Headers).close();
    return xml.str();
}

int YelExportUsageReportRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelExportUsageReportRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("t")) {
            if (!field.parse(parseIsoDateTime, t, error)) return 1;
        } else if (field.is("Headers")) Headers = field.text;
    }
    return 0;
}

YelGetUsageReportUsersRequest::YelGetUsageReportUsersRequest()
    : YelRequest(YEL_REQUEST_GET_USAGE_REPORT_USERS) {}

void YelGetUsageReportUsersRequest::clear() {
    key.clear();
    feature_id.clear();
    version.clear();
    exempt = false;
    start = 0;
    count = 0;
}

std::string YelGetUsageReportUsersRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelGetUsageReportUsersRequest")
        .markup(key.toXML())
        .text("feature_id", feature_id)
        .text("version", version)
        .boolean("exempt", exempt)
        .number("start", start)
        .number("count", count)
        .close();
    return xml.str();
}

int YelGetUsageReportUsersRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageReportUsersRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelUsageReportKey")) {
            if (key.fromXML(doc, field.node, error) != 0) return 1;
        } else if (field.is("feature_id")) feature_id = field.text;
        else if (field.is("version")) version = field.text;
        else if (field.is("exempt")) {
            if (!field.parse(parseBool, exempt, error)) return 1;
        } else if (field.is("start")) {
            if (!field.parse(parseInt, start, error)) return 1;
        } else if (field.is("count")) {
            if (!field.parse(parseInt, count, error)) return 1;
        }
    }
    return 0;
}

// ---- Results -------------------------------------------------------------------------

void YelSelectUsageReportKeysResult::clear() {
    retCode = YEL_SUCCESS;
    handle = 0;
    rowCount = 0;
}

std::string YelSelectUsageReportKeysResult::toXML() const {
    XmlWriter xml;
    xml.open("YelSelectUsageReportKeysResult")
        .text("retCode", retCodeName(retCode))
        .number("handle", handle)
        .number("rowCount", rowCount)
        .close();
    return xml.str();
}

int YelSelectUsageReportKeysResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelSelectUsageReportKeysResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!readUsageRetCode(field, retCode, error)) return 1;
        } else if (field.is("handle")) {
            if (!field.parse(parseInt, handle, error)) return 1;
        } else if (field.is("rowCount")) {
            if (!field.parse(parseInt, rowCount, error)) return 1;
        }
    }
    return 0;
}

void YelGetUsageReportKeysResult::clear() {
    retCode = YEL_SUCCESS;
    keys.clear();
}

std::string YelGetUsageReportKeysResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetUsageReportKeysResult").text("retCode", retCodeName(retCode));
    for (const YelUsageReportKey& key : keys) xml.markup(key.toXML());
    xml.close();
    return xml.str();
}

int YelGetUsageReportKeysResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageReportKeysResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!readUsageRetCode(field, retCode, error)) return 1;
        } else if (field.is("YelUsageReportKey")) {
            YelUsageReportKey key;
            if (key.fromXML(doc, field.node, error) != 0) return 1;
            if (!keys.insert(key).second) {
                // The receivers know this text whole: no colon, no key.
                error = "duplicate <YelUsageReportKey> detected";
                return 1;
            }
        }
    }
    return 0;
}

void YelGetUsageReportResult::clear() {
    retCode = YEL_SUCCESS;
    usageResult.clear();
}

std::string YelGetUsageReportResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetUsageReportResult")
        .text("retCode", retCodeName(retCode))
        .markup(usageResult.toXML())
        .close();
    return xml.str();
}

int YelGetUsageReportResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageReportResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!readUsageRetCode(field, retCode, error)) return 1;
        } else if (field.is("YelUsageResult")) {
            if (usageResult.fromXML(doc, field.node, error) != 0) return 1;
        }
    }
    return 0;
}

void YelExportUsageReportResult::clear() {
    retCode = YEL_SUCCESS;
    url.clear();
}

std::string YelExportUsageReportResult::toXML() const {
    XmlWriter xml;
    xml.open("YelExportUsageReportResult").text("retCode", retCodeName(retCode)).text("url", url).close();
    return xml.str();
}

int YelExportUsageReportResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelExportUsageReportResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!readUsageRetCode(field, retCode, error)) return 1;
        } else if (field.is("url")) url = field.text;
    }
    return 0;
}

void YelGetUsageReportUsersResult::clear() {
    retCode = YEL_SUCCESS;
    users.clear();
}

std::string YelGetUsageReportUsersResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetUsageReportUsersResult").text("retCode", retCodeName(retCode));
    for (const YelUsageUserInfo& user : users) xml.markup(user.toXML());
    xml.close();
    return xml.str();
}

int YelGetUsageReportUsersResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetUsageReportUsersResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!readUsageRetCode(field, retCode, error)) return 1;
        } else if (field.is("YelUsageUserInfo")) {
            YelUsageUserInfo user;
            if (user.fromXML(doc, field.node, error) != 0) return 1;
            users.insert(user);
        }
    }
    return 0;
}
