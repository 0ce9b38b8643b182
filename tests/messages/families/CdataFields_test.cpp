// Every text field that a message writes in a CDATA section reads back as it
// was written, a CR wherever it stands included: the writer puts each run of
// CRs between two sections, as a CR inside one reads back as LF. (Fields in
// CDATA that hold a number, a date, a list or a name of the writer's own, and
// the cloud registration's texts, which travel escaped, are tested with
// their families.)
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/families/CeipMessages.h"
#include "messages/families/FamilyTestSupport.h"
#include "messages/families/HistoricalInventoryMessages.h"
#include "messages/families/HistoricalUsageMessages.h"
#include "messages/families/LicenseInventoryMessages.h"
#include "messages/families/PbnConfig.h"
#include "messages/families/SamplingConfigMessages.h"
#include "messages/families/ServerStatusMessages.h"
#include "messages/families/ServiceProtocolResults.h"
#include "messages/families/UsageSampleMessages.h"
#include "messages/families/UserMessages.h"

namespace {

// One field: value written in a fresh message of its class, read back into
// another, which must write the same text again; the result is the field as
// read.
struct CdataField {
    std::string label;
    std::function<std::string(const std::string& value)> readBack;
};

// set(message, value) puts the value where the field is, get(message) takes
// it from where the reader put it ("" when the reader made no place for it).
template <typename T, typename Set, typename Get>
CdataField field(const std::string& label, Set set, Get get) {
    return {label, [set, get](const std::string& value) {
                T original;
                set(original, value);
                const std::string xml = original.toXML();
                T read;
                std::string error;
                EXPECT_EQ(readInto(read, xml, error), 0) << error << "\n" << xml;
                EXPECT_EQ(read.toXML(), xml);
                return get(read);
            }};
}

// A field that is a member of the message itself (or of a base class).
template <typename T, typename Base>
CdataField member(const std::string& label, std::string Base::*text) {
    return field<T>(
        label, [text](T& message, const std::string& value) { message.*text = value; },
        [text](const T& message) { return message.*text; });
}

// The first element of a container, or a blank one when there is none.
template <typename Container>
typename Container::value_type firstOf(const Container& items) {
    return items.empty() ? typename Container::value_type() : *items.begin();
}

// The user fields of the classes that write a whole YelUserInfo.
template <typename T>
void addUserFields(std::vector<CdataField>& fields, const std::string& name) {
    fields.push_back(member<T>(name + ".userName", &YelUserInfo::userName));
    fields.push_back(member<T>(name + ".firstName", &YelUserInfo::firstName));
    fields.push_back(member<T>(name + ".lastName", &YelUserInfo::lastName));
}

template <typename T>
CdataField inventoryField(const std::string& label, std::string YelInventory::*text) {
    return field<T>(
        label, [text](T& result, const std::string& value) { result.items.resize(1), result.items[0].*text = value; },
        [text](const T& result) { return firstOf(result.items).*text; });
}

template <typename T>
CdataField historicalProductField(const std::string& label, std::string HistoricalProduct::*text) {
    return field<T>(
        label,
        [text](T& result, const std::string& value) {
            HistoricalProduct product;
            product.*text = value;
            result.samples[1577934245].insert(product);
        },
        [text](const T& result) { return firstOf(firstOf(result.samples).second).*text; });
}

template <typename T>
void addHistoricalUsageFields(std::vector<CdataField>& fields, const std::string& name) {
    fields.push_back(member<T>(name + ".LSVersion", &T::LSVersion));
    fields.push_back(member<T>(name + ".MACAddress", &T::MACAddress));
    fields.push_back(field<T>(
        name + ".UsageInfo.EarliestSampleTime",
        [](T& result, const std::string& value) { result.UsageInfo.EarliestSampleTime = value; },
        [](const T& result) { return result.UsageInfo.EarliestSampleTime; }));
    fields.push_back(field<T>(
        name + ".UsageInfo.LatestSampleTime",
        [](T& result, const std::string& value) { result.UsageInfo.LatestSampleTime = value; },
        [](const T& result) { return result.UsageInfo.LatestSampleTime; }));
    // The licence details of the chunk's one pool.
    fields.push_back(field<T>(
        name + ".UsageChunk...VendorStr",
        [](T& result, const std::string& value) {
            auto& pool = result.UsageChunk.headers["P"];
            pool.PEM = "P";
            pool.groups["Q"].QoDate = "Q";
            pool.groups["Q"].details["D"].VendorStr = value;
        },
        [](const T& result) {
            const auto& groups = firstOf(result.UsageChunk.headers).second.groups;
            return firstOf(firstOf(groups).second.details).second.VendorStr;
        }));
}

CdataField alertField(const std::string& label, std::function<std::string&(AlertMessage&)> text) {
    return field<YelGetAlertsResult>(
        label,
        [text](YelGetAlertsResult& result, const std::string& value) {
            result.messages.resize(1);
            text(result.messages[0]) = value;
        },
        [text](const YelGetAlertsResult& result) {
            AlertMessage message = firstOf(result.messages);
            return text(message);
        });
}

std::vector<CdataField> everyCdataTextField() {
    std::vector<CdataField> fields;
    addUserFields<YelUserInfoXML>(fields, "YelUserInfo");
    addUserFields<YelAddUserRequest>(fields, "YelAddUserRequest");
    addUserFields<YelModifyUserRequest>(fields, "YelModifyUserRequest");
    addUserFields<YelAddExemptUserRequest>(fields, "YelAddExemptUserRequest");
    addUserFields<YelModifyExemptUserRequest>(fields, "YelModifyExemptUserRequest");
    fields.push_back(member<YelRemoveUserRequest>("YelRemoveUserRequest.userName", &YelRemoveUserRequest::userName));
    fields.push_back(
        member<YelRemoveExemptUserRequest>("YelRemoveExemptUserRequest.userName", &YelRemoveUserRequest::userName));
    fields.push_back(field<YelGetUsersResult>(
        "YelGetUsersResult...userName",
        [](YelGetUsersResult& result, const std::string& value) {
            result.users.resize(1);
            result.users[0].userName = value;
        },
        [](const YelGetUsersResult& result) { return firstOf(result.users).userName; }));
    fields.push_back(member<YelGroupInfoXML>("YelGroupInfo.groupName", &YelGroupInfo::groupName));
    fields.push_back(member<YelAddGroupRequest>("YelAddGroupRequest.groupName", &YelGroupInfo::groupName));
    fields.push_back(member<YelModifyGroupRequest>("YelModifyGroupRequest.groupName", &YelGroupInfo::groupName));
    fields.push_back(member<YelRemoveGroupRequest>("YelRemoveGroupRequest.groupName", &YelRemoveGroupRequest::groupName));

    fields.push_back(member<YelGenericResult>("YelGenericResult.content", &YelGenericResult::content));
    fields.push_back(member<YelGetStartupLicenseUsageHistoryRequest>(
        "YelGetStartupLicenseUsageHistoryRequest.StartDate", &YelGetStartupLicenseUsageHistoryRequest::StartDate));
    fields.push_back(member<YelGetStartupLicenseUsageHistoryRequest>(
        "YelGetStartupLicenseUsageHistoryRequest.EndDate", &YelGetStartupLicenseUsageHistoryRequest::EndDate));
    fields.push_back(field<YelStartupCounts>(
        "YelStartupCounts...Data",
        [](YelStartupCounts& counts, const std::string& value) { counts.counts[value] = 1577934245; },
        [](const YelStartupCounts& counts) { return firstOf(counts.counts).first; }));
    for (auto text : {&HistoricalProduct::checkout_data, &HistoricalProduct::id_combined, &HistoricalProduct::name,
                      &HistoricalProduct::version}) {
        fields.push_back(
            historicalProductField<YelGetStartupLicenseUsageHistoryResult>("YelGetStartupLicenseUsageHistoryResult...product", text));
    }
    fields.push_back(field<YelGetHistoricalInventoryResult>(
        "YelGetHistoricalInventoryResult...feature.name",
        [](YelGetHistoricalInventoryResult& result, const std::string& value) {
            result.features.resize(1);
            result.features[0].name = value;
        },
        [](const YelGetHistoricalInventoryResult& result) { return firstOf(result.features).name; }));
    fields.push_back(field<YelGetHistoricalInventoryResult>(
        "YelGetHistoricalInventoryResult...version.name",
        [](YelGetHistoricalInventoryResult& result, const std::string& value) {
            result.features.resize(1);
            result.features[0].versions.resize(1);
            result.features[0].versions[0].name = value;
        },
        [](const YelGetHistoricalInventoryResult& result) { return firstOf(firstOf(result.features).versions).name; }));

    addHistoricalUsageFields<YelGetHistoricalUsageResult>(fields, "YelGetHistoricalUsageResult");
    addHistoricalUsageFields<YelGetHistoricalUsageResultV2>(fields, "YelGetHistoricalUsageResultV2");

    for (auto text : {&ServerInfoResult::host, &ServerInfoResult::host_name, &ServerInfoResult::user_name,
                      &ServerInfoResult::user_domain}) {
        fields.push_back(member<ServerInfoResult>("ServerInfoResult", text));
    }
    fields.push_back(alertField("YelGetAlertsResult...typeCode", [](AlertMessage& m) -> std::string& { return m.typeCode; }));
    fields.push_back(
        alertField("YelGetAlertsResult...title", [](AlertMessage& m) -> std::string& { return m.description.title; }));
    fields.push_back(
        alertField("YelGetAlertsResult...detail", [](AlertMessage& m) -> std::string& { return m.description.detail; }));
    fields.push_back(
        alertField("YelGetAlertsResult...action", [](AlertMessage& m) -> std::string& { return m.description.action; }));
    fields.push_back(field<OrvDataMigrationResult>(
        "OrvDataMigrationResult...FileName",
        [](OrvDataMigrationResult& result, const std::string& value) { result.FailedList[value].FileName = value; },
        [](const OrvDataMigrationResult& result) { return firstOf(result.FailedList).second.FileName; }));
    fields.push_back(member<YelImportLicenseRequest>("YelImportLicenseRequest.licFileName",
                                                     &YelImportLicenseRequest::licFileName));
    for (auto text : {&YelInventory::localizedProductName, &YelInventory::localizedEdition,
                      &YelInventory::localizedLicenseType, &YelInventory::localizedLicenseModel, &YelInventory::serialNo,
                      &YelInventory::vendorString}) {
        fields.push_back(inventoryField<YelGetInventoryResult>("YelGetInventoryResult...YelInventory", text));
    }
    fields.push_back(member<YelGetLastUploadResult>("YelGetLastUploadResult.UploadLog", &YelGetLastUploadResult::UploadLog));
    fields.push_back(member<YelPbnConfig>("YelPbnConfig.PbnNameFriendly", &YelPbnConfig::PbnNameFriendly));
    return fields;
}

TEST(CdataFields, EveryTextFieldInCdataReadsBackItsCarriageReturns) {
    const std::vector<CdataField> fields = everyCdataTextField();
    const std::string values[] = {"ann\rsmith", "a\r\nb", "\r", "\r]]>\r<x>&\r\r", " padded\r "};
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].label + " #" + std::to_string(i));
        for (const std::string& value : values) {
            SCOPED_TRACE(value);
            EXPECT_EQ(fields[i].readBack(value), value);
        }
    }
}

}  // namespace
