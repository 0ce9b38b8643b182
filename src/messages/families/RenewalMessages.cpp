#include "messages/families/RenewalMessages.h"

#include "common/TextUtils.h"
#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"
#include "messages/families/FamilyFields.h"

namespace {

// The date-based licence version of a date: "yyyy.MMdd".
std::string dottedVersion(const DateTime& date) {
    std::string version;
    AppendFormat(version, "%04d.%02d%02d", date.year, date.month, date.day);
    return version;
}

// Every child node of element, of whatever kind, is read as a detail and
// appended; the first that fails ends the read with its error, keeping those
// appended before.
bool readDetails(xmlDocPtr doc, xmlNodePtr element, std::vector<RenewedLicenseDetail>& details,
                 std::string& error) {
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        RenewedLicenseDetail detail;
        if (detail.fromXML(doc, child, error) != 0) return false;
        details.push_back(detail);
    }
    return true;
}

// Every child node of element, of whatever kind, is read as a fault and
// stored under its code, replacing an earlier fault with the same code.
bool readFaults(xmlDocPtr doc, xmlNodePtr element, DmrBORenewalFaultMap& faults,
                std::string& error) {
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        DmrBORenewalFault fault;
        if (fault.fromXML(doc, child, error) != 0) return false;
        faults[fault.ErrorCode] = fault;
    }
    return true;
}

// "<FaultList>" with the faults in ascending code order, "</FaultList>"; with
// no fault the given empty form.
void writeFaults(XmlWriter& xml, const DmrBORenewalFaultMap& faults, const char* emptyForm) {
    if (faults.empty()) {
        xml.markup(emptyForm);
        return;
    }
    xml.open("FaultList");
    for (const auto& entry : faults) xml.markup(entry.second.toXML());
    xml.close();
}

// The common form of the three web-service list results.
std::string writeDetailList(const char* root, YEL_RET_CODE retCode,
                            const std::vector<RenewedLicenseDetail>& details) {
    XmlWriter xml;
    xml.open(root).text("retCode", retCodeName(retCode)).open("LicenseDetails");
    for (const RenewedLicenseDetail& detail : details) xml.markup(detail.toXML());
    xml.close().close();
    return xml.str();
}

// Reads a list result that the caller has cleared.
int readDetailList(xmlDocPtr doc, xmlNodePtr node, YEL_RET_CODE& retCode,
                   std::vector<RenewedLicenseDetail>& details, std::string& error) {
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parseOrFail(retCodeFromName, retCode, error, "Unrecognized <retCode> : "))
                return 1;
        } else if (field.is("LicenseDetails")) {
            if (!readDetails(doc, field.node, details, error)) return 1;
        }
    }
    return 0;
}

}  // namespace

// ---- RenewedLicenseDetail ----------------------------------------------------------

void RenewedLicenseDetail::clear() { *this = RenewedLicenseDetail(); }

std::string RenewedLicenseDetail::toXML() const {
    std::string qoDate;
    AppendFormat(qoDate, "%d/%d/%4d", QoDate.month, QoDate.day, QoDate.year);
    XmlWriter xml;
    xml.open("LicenseDetail")
        .text("FulfillmentID", FulfillmentID)
        .text("FNOProductName", FNOProductName)
        .text("SerialNumber", SerialNumber)
        .number("Quantity", Quantity)
        .cdata("Version", Version)
        .cdata("QoDate", qoDate)
        .number("Updated", Updated)
        .close();
    return xml.str();
}

int RenewedLicenseDetail::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "LicenseDetail", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("FulfillmentID")) FulfillmentID = field.text;
        else if (field.is("FNOProductName")) FNOProductName = field.text;
        else if (field.is("SerialNumber")) SerialNumber = field.text;
        else if (field.is("Quantity")) {
            if (!field.parse(parseInt, Quantity, error)) {
                error = "Unrecognized int <Quantity>";
                return 1;
            }
        } else if (field.is("Updated")) {
            if (!field.parse(parseInt, Updated, error)) {
                error = "Unrecognized int <Updated>";
                return 1;
            }
        } else if (field.is("QoDate")) {
            // The pattern takes a month or a day of any width ("3/7202/5"),
            // which would give a version that is not "yyyy.MMdd" and so a
            // writing that no reader takes back: refused like a bad date.
            if (!QoDate.TryParseWithFormat(field.text, "M/d/yyyy") || dottedVersion(QoDate).size() != 9) {
                QoDate.Clear();
                error = "Invalid date time format : " + field.text;
                return 1;
            }
            if (Version.empty()) Version = dottedVersion(QoDate);
        } else if (field.is("Version")) {
            Version = field.text;
            // An empty version is as good as none: the end of the read
            // decides whether the date came from elsewhere.
            if (!isQoDateSet() && !Version.empty() &&
                !QoDate.TryParseWithFormat(Version, "yyyy.MMdd")) {
                error = "Invalid Qo Date format : " + field.text;
                return 1;
            }
        }
    }

    if (isQoDateSet()) {
        Version = dottedVersion(QoDate);
    } else if (Version.empty()) {
        error = "Date based version is not set correctly";
        return 1;
    } else if (!QoDate.TryParseWithFormat(Version, "yyyy.MMdd")) {
        error = "Invalid Qo Date format : " + Version;
        return 1;
    }
    return 0;
}

// ---- DmrBORenewalFault -------------------------------------------------------------

void DmrBORenewalFault::clear() { *this = DmrBORenewalFault(); }

std::string DmrBORenewalFault::toXML() const {
    XmlWriter xml;
    xml.open("RenewedLicenseStatusType")
        .number("ErrorCode", ErrorCode)
        .text("ErrorHelp", ErrorHelp)
        .text("ErrorMessage", ErrorMessage)
        .close();
    return xml.str();
}

int DmrBORenewalFault::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "RenewedLicenseStatusType", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("ErrorCode")) {
            if (!field.parseOrFail(parseLeadingInt, ErrorCode, error,
                                   "Unrecognized <ErrorCode> : "))
                return 1;
        } else if (field.is("ErrorHelp")) {
            ErrorHelp = field.text;
        } else if (field.is("ErrorMessage")) {
            ErrorMessage = field.text;
        }
    }
    return 0;
}

// ---- License -------------------------------------------------------------------------

void License::clear() { *this = License(); }

bool License::isEmpty() const {
    return SerialNumber.empty() && LicenseFileByte.empty() && LicenseFileName.empty();
}

std::string License::toXML() const {
    XmlWriter xml;
    xml.open("License")
        .text("SerialNumber", SerialNumber)
        .text("LicenseFileByte", LicenseFileByte)
        .text("LicenseFileName", LicenseFileName)
        .close();
    return xml.str();
}

int License::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "License", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("SerialNumber")) SerialNumber = field.text;
        else if (field.is("LicenseFileByte")) LicenseFileByte = field.text;
        else if (field.is("LicenseFileName")) LicenseFileName = field.text;
    }
    return 0;
}

// ---- Web-service requests --------------------------------------------------------------

void YelCheckRenewalLicensesRequest::clear() { Locale = YEL_LOCALE_EN; }

std::string YelCheckRenewalLicensesRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelCheckRenewalLicensesRequest").markup(" ").text("Locale", localeTag(Locale)).close();
    return xml.str();
}

int YelCheckRenewalLicensesRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readLocaleRequest(doc, node, "YelCheckRenewalLicensesRequest", "Locale", Locale, error);
}

void YelGetUpdatedLicenseDetailsRequest::clear() { DaysAgo = 0; }

std::string YelGetUpdatedLicenseDetailsRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelGetUpdatedLicenseDetailsRequest").number("DaysAgo", DaysAgo).close();
    return xml.str();
}

int YelGetUpdatedLicenseDetailsRequest::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                                std::string& error) {
    if (!expectRoot(doc, node, "YelGetUpdatedLicenseDetailsRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("DaysAgo")) {
            bool failed = false;
            DaysAgo = parseLeadingInt(field.text, failed);
            // Not a failure of the read: the text is only appended.
            if (failed) error += "unrecognized <DaysAgo> : " + field.text;
        }
    }
    return 0;
}

std::string YelGetPendingLicenseRenewalsRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelGetPendingLicenseRenewalsRequest");
    return xml.str();
}

int YelGetPendingLicenseRenewalsRequest::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                                 std::string& error) {
    return expectRoot(doc, node, "YelGetPendingLicenseRenewalsRequest", error) ? 0 : 1;
}

void YelInstallRenewalLicensesRequest::clear() {
    FulfillmentID.clear();
    reread = 1;
}

std::string YelInstallRenewalLicensesRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelInstallRenewalLicensesRequest")
        .text("FulfillmentID", FulfillmentID)
        .number("reread", reread)
        .close();
    return xml.str();
}

int YelInstallRenewalLicensesRequest::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                              std::string& error) {
    if (!expectRoot(doc, node, "YelInstallRenewalLicensesRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("FulfillmentID")) {
            FulfillmentID = field.text;
        } else if (field.is("reread")) {
            if (!field.parseOrFail(parseLeadingInt, reread, error,
                                   "Unrecognized integer value for reread "))
                return 1;
            if (reread != 0) reread = 1;
        }
    }
    return 0;
}

// ---- Back-office requests ----------------------------------------------------------------

void CheckRenewalLicensesRequest::clear() {
    HostID.clear();
    SerialNumbers.clear();
}

std::string CheckRenewalLicensesRequest::toXML() const {
    XmlWriter xml;
    xml.open("CheckRenewalLicensesRequest").text("HostID", HostID).open("SerialNumbers");
    for (const std::string& serialNumber : SerialNumbers) xml.text("SerialNumber", serialNumber);
    xml.close().close();
    return xml.str();
}

int CheckRenewalLicensesRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "CheckRenewalLicensesRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("HostID")) {
            HostID = field.text;
        } else if (field.is("SerialNumbers")) {
            for (const XmlField& number : childFields(doc, field.node)) {
                if (number.is("SerialNumber")) SerialNumbers.insert(number.text);
            }
        }
    }
    return 0;
}

void InstallRenewalLicenseRequest::clear() { FulfillmentID.clear(); }

std::string InstallRenewalLicenseRequest::toXML() const {
    XmlWriter xml;
    xml.open("InstallRenewalLicenseRequest")
        .markup(" ")
        .text("FulfillmentID", FulfillmentID)
        .close();
    return xml.str();
}

int InstallRenewalLicenseRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "InstallRenewalLicenseRequest",
                    "Unexpected top node:InstallRenewalLicenses ", error))
        return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("FulfillmentID")) FulfillmentID = field.text;
    }
    return 0;
}

// ---- Web-service results ---------------------------------------------------------------

void YelCheckRenewalLicensesResult::clear() {
    YelRetCodeResult::clear();
    LicenseDetails.clear();
}

std::string YelCheckRenewalLicensesResult::toXML() const {
    return writeDetailList("YelCheckRenewalLicensesResult", retCode, LicenseDetails);
}

int YelCheckRenewalLicensesResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelCheckRenewalLicensesResult", error)) return 1;
    clear();
    return readDetailList(doc, node, retCode, LicenseDetails, error);
}

void YelGetUpdatedLicenseDetailsResult::clear() {
    YelRetCodeResult::clear();
    LicenseDetails.clear();
}

std::string YelGetUpdatedLicenseDetailsResult::toXML() const {
    return writeDetailList("YelGetUpdatedLicenseDetailsResult", retCode, LicenseDetails);
}

int YelGetUpdatedLicenseDetailsResult::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                               std::string& error) {
    if (!expectRoot(doc, node, "YelGetUpdatedLicenseDetailsResult", error)) return 1;
    clear();
    return readDetailList(doc, node, retCode, LicenseDetails, error);
}

void YelGetPendingLicenseRenewalsResult::clear() {
    YelRetCodeResult::clear();
    LicenseDetails.clear();
}

std::string YelGetPendingLicenseRenewalsResult::toXML() const {
    return writeDetailList("YelGetPendingLicenseRenewalsResult", retCode, LicenseDetails);
}

int YelGetPendingLicenseRenewalsResult::fromXML(xmlDocPtr doc, xmlNodePtr node,
                                                std::string& error) {
    if (!expectRoot(doc, node, "YelGetPendingLicenseRenewalsResult", error)) return 1;
    clear();
    return readDetailList(doc, node, retCode, LicenseDetails, error);
}

void YelInstallRenewalLicensesResult::clear() { YelRetCodeResult::clear(); }

std::string YelInstallRenewalLicensesResult::toXML() const {
    return writeRetCodeResult("YelInstallRenewalLicensesResult", "code", retCode);
}

int YelInstallRenewalLicensesResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readRetCodeResult(doc, node, "YelInstallRenewalLicensesResult", "code",
                             "unrecognized <retCode>: ", retCode, error);
}

// ---- Back-office results ---------------------------------------------------------------

void GetRenewedLicensesResult::clear() {
    YelRetCodeResult::clear();
    LicenseDetails.clear();
    FaultList.clear();
}

std::string GetRenewedLicensesResult::toXML() const {
    XmlWriter xml;
    xml.open("GetRenewedLicensesResult");
    if (LicenseDetails.empty()) {
        xml.empty("LicenseDetails");
    } else {
        xml.open("LicenseDetails");
        for (const RenewedLicenseDetail& detail : LicenseDetails) xml.markup(detail.toXML());
        xml.close();
    }
    writeFaults(xml, FaultList, "<FaultList/>");
    xml.close();
    return xml.str();
}

int GetRenewedLicensesResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "GetRenewedLicensesResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("LicenseDetails")) {
            if (!readDetails(doc, field.node, LicenseDetails, error)) return 1;
        } else if (field.is("FaultList")) {
            if (!readFaults(doc, field.node, FaultList, error)) return 1;
        }
    }
    return 0;
}

void GetRenewedLicenseFilesResult::clear() {
    YelResult::clear();
    License.clear();
    FaultList.clear();
}

std::string GetRenewedLicenseFilesResult::toXML() const {
    XmlWriter xml;
    xml.open("GetRenewedLicenseFilesResult");
    if (License.isEmpty()) xml.empty("License");
    else xml.markup(License.toXML());
    // Unlike GetRenewedLicensesResult, the empty list has a blank before the
    // slash.
    writeFaults(xml, FaultList, "<FaultList />");
    xml.close();
    return xml.str();
}

int GetRenewedLicenseFilesResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "GetRenewedLicenseFilesResult",
                    "Unexpected top node:RenewalLicenses ", error))
        return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("License")) {
            if (License.fromXML(doc, field.node, error) != 0) return 1;
        } else if (field.is("FaultList")) {
            if (!readFaults(doc, field.node, FaultList, error)) return 1;
        }
    }
    return 0;
}
