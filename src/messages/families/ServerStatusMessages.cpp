#include "messages/families/ServerStatusMessages.h"

#include "common/TextUtils.h"
#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"
#include "messages/families/FamilyFields.h"

namespace {

const char* const kMigrationStateNames[] = {
    "MIGRATION_NOT_REQUIRED", "MIGRATION_NOT_STARTED", "MIGRATION_STARTED",
    "MIGRATION_INPROGRESS",   "MIGRATION_COMPLETED",
};

const char* const kMigrationFailureNames[] = {
    "NO_FAILURE",     "DB_LOCKED", "DB_ACCESS_DENIED", "DB_BUSY",
    "FILE_CORRUPTED", "FILE_ERROR", "DB_ERROR",
};

template <size_t N>
const char* nameOf(const char* const (&names)[N], int value) {
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : names[0];
}

template <size_t N>
int valueOf(const char* const (&names)[N], const std::string& name, bool& error) {
    for (size_t value = 0; value < N; ++value) {
        if (name == names[value]) {
            error = false;
            return static_cast<int>(value);
        }
    }
    error = true;
    return 0;
}

}  // namespace

// ---- Migration enumerations --------------------------------------------------------

const char* migrationStateName(int value) { return nameOf(kMigrationStateNames, value); }

const char* migrationFailureName(int value) { return nameOf(kMigrationFailureNames, value); }

MIGRATION_STATE migrationStateFromName(const std::string& name, bool& error) {
    return static_cast<MIGRATION_STATE>(valueOf(kMigrationStateNames, name, error));
}

MIGRATION_FAILURE migrationFailureFromName(const std::string& name, bool& error) {
    return static_cast<MIGRATION_FAILURE>(valueOf(kMigrationFailureNames, name, error));
}

// ---- Alert records ---------------------------------------------------------------

void AlertDescription::clear() { *this = AlertDescription(); }

std::string AlertDescription::toXML() const {
    XmlWriter xml;
    xml.open("description")
        .cdata("title", title)
        .cdata("detail", detail)
        .cdata("action", action)
        .close();
    return xml.str();
}

int AlertDescription::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "description", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("title")) title = field.text;
        else if (field.is("detail")) detail = field.text;
        else if (field.is("action")) action = field.text;
    }
    return 0;
}

void AlertMessage::clear() { *this = AlertMessage(); }

std::string AlertMessage::toXML() const {
    std::string priorityText;
    AppendFormat(priorityText, "%d", priority);
    XmlWriter xml;
    xml.open("msg")
        .cdata("typeCode", typeCode)
        .cdata("level", alertLevelName(level))
        .cdata("priority", priorityText)
        .markup(description.toXML())
        .close();
    return xml.str();
}

int AlertMessage::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "msg", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("description")) {
            std::string descriptionError;
            if (description.fromXML(doc, field.node, descriptionError) != 0) {
                error = "Unrecognized <description> : " + descriptionError;
                return 1;
            }
        } else if (field.is("typeCode")) {
            typeCode = field.text;
        } else if (field.is("priority")) {
            if (!field.parseOrFail(parseInt, priority, error, "Unrecognized int <priority> : "))
                return 1;
        } else if (field.is("level")) {
            // Lenient: the text is left in error and the walk goes on.
            field.parseOrFail(parseAlertLevel, level, error, "Unrecognized Level <level> : ");
        }
    }
    return 0;
}

// ---- Alerts --------------------------------------------------------------------

void YelGetAlertsRequest::clear() {
    loc = YEL_LOCALE_EN;
    PEM.clear();
    QoDate.clear();
    annoyanceRequester = YEL_ROLE_FILTER_ADMIN;
    usageFilterThreshold = 90;
    metadata.clear();
}

bool YelGetAlertsRequest::isGlobal() const {
    if (PEM.empty()) return true;
    std::string upper = PEM;
    ToUpperInPlace(upper);
    return upper == "GLOBAL";
}

std::string YelGetAlertsRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelGetAlertsRequest")
        .text("loc", localeTag(loc))
        .text("PEM", PEM)
        .text("QoDate", QoDate)
        .text("annoyanceRequester", roleFilterName(annoyanceRequester))
        .number("usageFilterThreshold", usageFilterThreshold)
        .text("metadata", metadata)
        .close();
    return xml.str();
}

int YelGetAlertsRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetAlertsRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("loc")) loc = field.leniently(localeFromText);
        else if (field.is("PEM")) PEM = field.text;
        else if (field.is("QoDate")) QoDate = field.text;
        else if (field.is("metadata")) metadata = field.text;
        else if (field.is("annoyanceRequester"))
            annoyanceRequester = field.leniently(parseRoleFilter);
        else if (field.is("usageFilterThreshold")) {
            // Lenient: the text is left in error and the walk goes on.
            field.parseOrFail(parseInt, usageFilterThreshold, error,
                              "Unrecognized int <usageFilterThreshold>: ");
        }
    }
    return 0;
}

void YelGetAlertsResult::clear() {
    YelRetCodeResult::clear();
    loc = YEL_LOCALE_EN;
    PEM.clear();
    QoDate.clear();
    annoyanceRequester = static_cast<YEL_ROLE_FILTER>(0);
    metadata.clear();
    usageFilterThreshold = 0;
    messages.clear();
}

std::string YelGetAlertsResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetAlertsResult")
        .text("retCode", retCodeName(retCode))
        .cdata("loc", localeTag(loc))
        .text("PEM", PEM)
        .text("QoDate", QoDate)
        .number("usageFilterThreshold", usageFilterThreshold)
        .text("annoyanceRequester", roleFilterName(annoyanceRequester))
        .text("metadata", metadata)
        .open("messages");
    for (const AlertMessage& message : messages) xml.markup(message.toXML());
    xml.close().close();
    return xml.str();
}

int YelGetAlertsResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetAlertsResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("messages")) {
            // Every child node, of whatever kind, must be an alert.
            for (xmlNodePtr child = field.node->children; child != nullptr; child = child->next) {
                AlertMessage message;
                std::string messageError;
                if (message.fromXML(doc, child, messageError) != 0) {
                    error = "Unrecognized <msg> : " + messageError;
                    return 1;
                }
                messages.push_back(message);
            }
        } else if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        } else if (field.is("loc")) {
            loc = field.leniently(localeFromText);
        } else if (field.is("PEM")) {
            PEM = field.text;
        } else if (field.is("QoDate")) {
            QoDate = field.text;
        } else if (field.is("annoyanceRequester")) {
            annoyanceRequester = field.leniently(parseRoleFilter);
        } else if (field.is("metadata")) {
            metadata = field.text;
        } else if (field.is("usageFilterThreshold")) {
            usageFilterThreshold = field.leniently(parseInt);
        }
    }
    return 0;
}

// ---- Server health ----------------------------------------------------------------

std::string YelLSHealthCheckRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelLSHealthCheckRequest");
    return xml.str();
}

int YelLSHealthCheckRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "YelLSHealthCheckRequest", error) ? 0 : 1;
}

void YelLSHealthCheckResult::clear() {
    YelRetCodeResult::clear();
    LSDown = false;
    FlexVersion.clear();
}

std::string YelLSHealthCheckResult::toXML() const {
    XmlWriter xml;
    xml.open("YelLSHealthCheckResult")
        .text("retCode", retCodeName(retCode))
        .boolean("LSDown", LSDown)
        .text("FlexVersion", FlexVersion)
        .close();
    return xml.str();
}

int YelLSHealthCheckResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelLSHealthCheckResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("LSDown")) {
            if (!field.parseOrFail(parseBool, LSDown, error, "Unrecognized bool <LSDown>"))
                return 1;
        } else if (field.is("FlexVersion")) {
            FlexVersion = field.text;
        } else if (field.is("retCode")) {
            // The established text names a bool, though the value is a return-code name.
            if (!field.parseOrFail(retCodeFromName, retCode, error, "Unrecognized bool <retCode>"))
                return 1;
        }
    }
    return 0;
}

// ---- Server configuration -----------------------------------------------------------

void YelUpdateLSConfigRequest::clear() {
    LSPort = 0;
    VDPort = 0;
    SGPState = -1;
}

std::string YelUpdateLSConfigRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelUpdateLSConfigRequest")
        .number("LSPort", LSPort)
        .number("VDPort", VDPort)
        .number("SGPState", SGPState > 1 ? 1 : SGPState)
        .close();
    return xml.str();
}

int YelUpdateLSConfigRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelUpdateLSConfigRequest", error)) return 1;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("LSPort")) {
            if (!field.parseOrFail(parseLeadingInt, LSPort, error,
                                   "Unrecognized int value for <LSPort> "))
                return 1;
        } else if (field.is("VDPort")) {
            if (!field.parseOrFail(parseLeadingInt, VDPort, error,
                                   "Unrecognized int value for <VDPort> "))
                return 1;
        } else if (field.is("SGPState")) {
            // Unlike the ports, a state that does not convert keeps the old value.
            bool failed = false;
            const int32_t state = parseInt(field.text, failed);
            if (failed) {
                error = "Unrecognized int value for <SGPState> " + field.text;
                return 1;
            }
            SGPState = state > 1 ? 1 : state;
        }
    }
    return 0;
}

void YelUpdateLSConfigResult::clear() { YelRetCodeResult::clear(); }

std::string YelUpdateLSConfigResult::toXML() const {
    return writeRetCodeResult("YelUpdateLSConfigResult", "YelRetCode", retCode);
}

int YelUpdateLSConfigResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelUpdateLSConfigResult", error)) return 1;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelRetCode")) {
            if (!field.parseOrFail(retCodeFromName, retCode, error, "Unrecognized <YelRetCode>"))
                return 1;
        }
    }
    return 0;
}

std::string YelGetLSConfigRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelGetLSConfigRequest");
    return xml.str();
}

int YelGetLSConfigRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "YelGetLSConfigRequest", error) ? 0 : 1;
}

void YelGetLSConfigResult::clear() {
    YelRetCodeResult::clear();
    LSPort = 0;
    VDPort = 0;
    IsSGPEnabled = false;
}

std::string YelGetLSConfigResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetLSConfigResult")
        .text("YelRetCode", retCodeName(retCode))
        .number("LSPort", LSPort)
        .number("VDPort", VDPort)
        .boolean("IsSGPEnabled", IsSGPEnabled)
        .close();
    return xml.str();
}

int YelGetLSConfigResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetLSConfigResult", error)) return 1;
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelRetCode")) {
            if (!field.parseOrFail(retCodeFromName, retCode, error, "Unrecognized <retCode>"))
                return 1;
        } else if (field.is("LSPort")) {
            if (!field.parseOrFail(parseLeadingInt, LSPort, error,
                                   "Unrecognized int value for <LSPort> "))
                return 1;
        } else if (field.is("VDPort")) {
            if (!field.parseOrFail(parseInt, VDPort, error, "Unrecognized int value for <VDPort> "))
                return 1;
        } else if (field.is("IsSGPEnabled")) {
            if (!field.parseOrFail(parseBool, IsSGPEnabled, error,
                                   "Unrecognized bool value for <IsSGPEnabled> "))
                return 1;
        }
    }
    return 0;
}

// ---- Data migration -----------------------------------------------------------------

void FailureInfo::clear() { *this = FailureInfo(); }

std::string FailureInfo::toXML() const {
    XmlWriter xml;
    xml.open("FailureInfo")
        .cdataIfNeeded("FileName", FileName)
        .text("Reason", migrationFailureName(Reason))
        .close();
    return xml.str();
}

int FailureInfo::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "FailureInfo", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("FileName")) {
            FileName = field.text;
        } else if (field.is("Reason")) {
            // The established text names <State> for the reason as well.
            if (!field.parseOrFail(migrationFailureFromName, Reason, error,
                                   "Unexpected value of <State> : "))
                return 1;
        }
    }
    return 0;
}

void OrvDataMigrationResult::clear() {
    YelResult::clear();
    State = MIGRATION_NOT_REQUIRED;
    FailedList.clear();
}

std::string OrvDataMigrationResult::toXML() const {
    XmlWriter xml;
    xml.open("OrvDataMigrationResult").text("State", migrationStateName(State));
    if (FailedList.empty()) {
        xml.empty("FailedList");
    } else {
        xml.open("FailedList");
        for (const auto& entry : FailedList) xml.markup(entry.second.toXML());
        xml.close();
    }
    xml.close();
    return xml.str();
}

int OrvDataMigrationResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "OrvDataMigrationResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("State")) {
            if (!field.parseOrFail(migrationStateFromName, State, error,
                                   "Unexpected value of <State> : "))
                return 1;
        } else if (field.is("FailedList")) {
            for (const XmlField& entry : childFields(doc, field.node)) {
                // Another element here is no record: skipped, as unknown
                // children are everywhere.
                if (!entry.is("FailureInfo")) continue;
                FailureInfo failure;
                if (failure.fromXML(doc, entry.node, error) != 0) return 1;
                FailedList[failure.FileName] = failure;
            }
        }
    }
    return 0;
}
