#include "messages/families/UsageRecords.h"

#include <limits>

#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

// ---- One version -----------------------------------------------------------------

void YelUsageInfoVersion::clear() {
    Version.clear();
    UsageCountBillable = 0;
    UsageCountExempt = 0;
    UsersBillable.clear();
    UsersExempt.clear();
}

std::string YelUsageInfoVersion::toXML() const { return toXML(false); }

std::string YelUsageInfoVersion::toXML(bool pseudonymise) const {
    XmlWriter xml;
    xml.open("YelUsageInfoVersion")
        .text("Version", Version)
        .number("UsageCountBillable", UsageCountBillable)
        .number("UsageCountExempt", UsageCountExempt)
        .text("UsersBillable", userSetToText(UsersBillable, pseudonymise))
        .text("UsersExempt", userSetToText(UsersExempt, pseudonymise))
        .close();
    return xml.str();
}

int YelUsageInfoVersion::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelUsageInfoVersion", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Version")) Version = field.text;
        else if (field.is("UsageCountBillable")) {
            if (!field.parse(parseInt, UsageCountBillable, error)) return 1;
        } else if (field.is("UsageCountExempt")) {
            if (!field.parse(parseInt, UsageCountExempt, error)) return 1;
        } else if (field.is("UsersBillable")) {
            if (userSetFromText(field.text, UsersBillable, error) != 0) return 1;
        } else if (field.is("UsersExempt")) {
            if (userSetFromText(field.text, UsersExempt, error) != 0) return 1;
        }
    }
    return 0;
}

namespace {

// A use more; a count read at the largest value stays there instead of
// overflowing.
void countOneMore(int32_t& count) {
    if (count < std::numeric_limits<int32_t>::max()) ++count;
}

}  // namespace

int YelUsageInfoVersion::addUsageUser(const std::string& name, __time64_t time, bool exempt,
                                      std::string& error) {
    if (addToUserSet(exempt ? UsersExempt : UsersBillable, name, time, error) != 0) return 1;
    countOneMore(exempt ? UsageCountExempt : UsageCountBillable);
    return 0;
}

// ---- One feature -------------------------------------------------------------------

void YelUsageInfo::clear() { *this = YelUsageInfo(); }

std::string YelUsageInfo::toXML(bool pseudonymise) const {
    XmlWriter xml;
    xml.open("YelUsageInfo")
        .text("feature_id", feature_id)
        .text("serialNumber", serialNumber)
        .number("usageCountBillable", usageCountBillable)
        .number("usageCountExempt", usageCountExempt)
        .open("Versions");
    for (const auto& entry : Versions) xml.markup(entry.second.toXML(pseudonymise));
    xml.close().close();
    return xml.str();
}

int YelUsageInfo::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelUsageInfo", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("feature_id")) feature_id = field.text;
        else if (field.is("serialNumber")) serialNumber = field.text;
        else if (field.is("usageCountBillable")) {
            if (!field.parse(parseInt, usageCountBillable, error)) return 1;
        } else if (field.is("usageCountExempt")) {
            if (!field.parse(parseInt, usageCountExempt, error)) return 1;
        } else if (field.is("Versions")) {
            // Every element child is taken for a version, whatever its name:
            // a stranger fails in the version's own root check.
            for (const XmlField& child : childFields(doc, field.node)) {
                YelUsageInfoVersion version;
                if (version.fromXML(doc, child.node, error) != 0) return 1;
                if (!Versions.emplace(version.Version, version).second) {
                    error = "duplicate versions " + version.Version + " found in YelUsageInfo";
                    return 1;
                }
            }
        }
    }
    return 0;
}

int YelUsageInfo::addUsageUser(const std::string& name, const std::string& version, __time64_t time,
                               bool exempt, std::string& error) {
    // Checked before a version is created for it.
    if (!isUsageUserName(name, error)) return 1;
    auto entry = Versions.find(version);
    if (entry == Versions.end()) {
        entry = Versions.emplace(version, YelUsageInfoVersion(version)).first;
    }
    countOneMore(exempt ? usageCountExempt : usageCountBillable);
    return entry->second.addUsageUser(name, time, exempt, error);
}

// std::string compares its bytes as unsigned values, a prefix first.
bool UsageInfoLess::operator()(const YelUsageInfo& a, const YelUsageInfo& b) const {
    return a.feature_id < b.feature_id;
}

// ---- The signed record ---------------------------------------------------------------

void YelUsageResult::clear() {
    retCode = YEL_SUCCESS;
    timeBillingStart = 0;
    timeBillingStop = 0;
    clientId.clear();
    source.clear();
    usage.clear();
    signature.clear();
}

std::string YelUsageResult::toXML() const { return toSignedXML(); }

// The root stays open: the body is what gets signed, and the tail closes it.
std::string YelUsageResult::bodyToXML(bool pseudonymise) const {
    XmlWriter xml;
    xml.open("YelUsageResult")
        .text("retCode", retCodeName(retCode))
        .time("timeBillingStart", timeBillingStart)
        .time("timeBillingStop", timeBillingStop)
        .text("clientId", clientId)
        .open("source")
        .markup(source.toXML(pseudonymise))
        .close()
        .open("usage");
    for (const YelUsageInfo& info : usage) xml.markup(info.toXML(pseudonymise));
    xml.close();
    return xml.str();
}

std::string YelUsageResult::tailToXML() const {
    XmlWriter xml;
    xml.text("signature", signature);
    return xml.str() + "</YelUsageResult>";
}

std::string& YelUsageResult::sign(std::string& out, bool pseudonymise, UsageSigner& signer) {
    out = bodyToXML(pseudonymise);
    signature = signer.computeSignature(out);
    out += tailToXML();
    return out;
}

bool YelUsageResult::verify(UsageSigner& signer) const {
    return signer.computeSignature(bodyToXML(false)) == signature;
}

std::string YelUsageResult::toSignedXML() const { return bodyToXML(false) + tailToXML(); }

void YelUsageResult::addUsageInfo(const YelUsageInfo& info) { usage.insert(info); }

int YelUsageResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelUsageResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!readUsageRetCode(field, retCode, error)) return 1;
        } else if (field.is("timeBillingStart")) {
            if (!field.parse(parseIsoDateTime, timeBillingStart, error)) return 1;
        } else if (field.is("timeBillingStop")) {
            if (!field.parse(parseIsoDateTime, timeBillingStop, error)) return 1;
        } else if (field.is("clientId")) clientId = field.text;
        else if (field.is("signature")) signature = field.text;
        else if (field.is("source")) {
            for (const XmlField& child : childFields(doc, field.node)) {
                if (child.is("YelUsageSourceInfo") && !child.readRecord(source, error)) return 1;
            }
        } else if (field.is("usage")) {
            for (const XmlField& child : childFields(doc, field.node)) {
                if (!child.is("YelUsageInfo")) continue;
                YelUsageInfo info;
                if (!child.readRecord(info, error)) return 1;
                if (!usage.insert(info).second) {
                    error = "duplicate <YelUsageInfo> detected: " + info.toXML();
                    return 1;
                }
            }
        }
    }
    return 0;
}
