// Licence renewals, on two layers.
//
// The web-service layer (elements beginning with "Yel"): a client asks the
// licence server for renewed licences, installs a renewal by its fulfillment
// id, and asks for the licence details updated within a number of days or
// still pending renewal; every answer carries a return code and a list of
// renewal details.
//
// The back-office layer (elements without a prefix, request types with the
// DMR_ prefix): the renewals of a host's serial numbers and the licence file
// of one fulfillment are requested from the back office's renewal service,
// which answers with renewal details, a licence file and a list of faults.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "common/DateTime.h"
#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"

// ---- Records -------------------------------------------------------------------

// One renewed or pending licence, element "LicenseDetail".
//
// Its date travels twice: as the Qo date ("M/d/yyyy") and as the date-based
// licence version ("yyyy.MMdd"). A read reconciles the two so that they agree
// afterwards: a date whose year is not 1970 wins over any version, and a
// version alone supplies the date. A date in 1970 counts as not set.
class RenewedLicenseDetail : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    // Fails with "Date based version is not set correctly" when the element
    // carries neither a date nor a version.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // False while the Qo date's year is 1970.
    bool isQoDateSet() const { return QoDate.year != 1970; }

    std::string FulfillmentID;
    std::string FNOProductName;
    std::string SerialNumber;
    int32_t Quantity = 0;
    std::string Version;  // "yyyy.MMdd"
    DateTime QoDate;      // only year, month and day are used
    int32_t Updated = 0;
};

// One fault reported by the back office, element "RenewedLicenseStatusType".
class DmrBORenewalFault : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t ErrorCode = 0;
    std::string ErrorHelp;
    std::string ErrorMessage;
};

// The licence file of one renewal, element "License".
class License : public YelSerializable {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // True when all three fields are empty.
    bool isEmpty() const;

    std::string SerialNumber;
    std::string LicenseFileByte;  // the file's content as text
    std::string LicenseFileName;
};

// The back office's faults by ErrorCode: a later fault with the same code
// replaces the earlier one.
using DmrBORenewalFaultMap = std::map<int32_t, DmrBORenewalFault>;

// ---- Web-service requests ----------------------------------------------------------

class YelCheckRenewalLicensesRequest : public YelRequest {
public:
    YelCheckRenewalLicensesRequest() : YelRequest(YEL_REQUEST_CHECK_RENEWALL_LICENSES) {}

    void clear() override;
    // The locale travels as its language tag ("en-US"); the reader also
    // accepts the short names ("EN").
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_LOCALE Locale = YEL_LOCALE_EN;
};

// Nothing in the library constructs this request; it is read and written
// only.
class YelGetUpdatedLicenseDetailsRequest : public YelRequest {
public:
    YelGetUpdatedLicenseDetailsRequest() : YelRequest(YEL_REQUEST_GET_UPDATED_LICENSES) {}

    void clear() override;
    std::string toXML() const override;
    // Lenient: a DaysAgo that does not convert leaves 0, appends
    // "unrecognized <DaysAgo> : " and the text to error, and the read still
    // succeeds.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t DaysAgo = 0;
};

// "<YelGetPendingLicenseRenewalsRequest/>"; nothing in the library constructs
// it.
class YelGetPendingLicenseRenewalsRequest : public YelRequest {
public:
    YelGetPendingLicenseRenewalsRequest() : YelRequest(YEL_REQUEST_GET_PENDING_RENEWALS) {}

    void clear() override {}
    std::string toXML() const override;
    // Tests the root only.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelInstallRenewalLicensesRequest : public YelRequest {
public:
    YelInstallRenewalLicensesRequest() : YelRequest(YEL_REQUEST_INSTALL_RENEWAL_LICENSES) {}

    void clear() override;
    std::string toXML() const override;
    // Any non-zero reread reads as 1.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string FulfillmentID;
    int32_t reread = 1;  // 0 or 1
};

// ---- Back-office requests ------------------------------------------------------------

class CheckRenewalLicensesRequest : public YelRequest {
public:
    CheckRenewalLicensesRequest() : YelRequest(DMR_REQUEST_CHECK_RENEWAL_LICENSES) {}

    void clear() override;
    // Each distinct serial number once, in byte-wise ascending order.
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string HostID;
    std::set<std::string> SerialNumbers;
};

class InstallRenewalLicenseRequest : public YelRequest {
public:
    InstallRenewalLicenseRequest() : YelRequest(DMR_REQUEST_INSTALL_RENEWAL_LICENSES) {}

    void clear() override;
    std::string toXML() const override;
    // A wrong root gives "Unexpected top node:InstallRenewalLicenses " and
    // the element's name.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string FulfillmentID;
};

// ---- Web-service results -------------------------------------------------------------
//
// The three list results read every child node of "LicenseDetails" as a
// detail, so text between the details (kept white space) fails the read;
// details read before a failure stay in the list.

class YelCheckRenewalLicensesResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::vector<RenewedLicenseDetail> LicenseDetails;
};

class YelGetUpdatedLicenseDetailsResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::vector<RenewedLicenseDetail> LicenseDetails;
};

class YelGetPendingLicenseRenewalsResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::vector<RenewedLicenseDetail> LicenseDetails;
};

// The return code travels in an element named "code".
class YelInstallRenewalLicensesResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// ---- Back-office results ---------------------------------------------------------------

// The back office's answer with the renewals of a host. Its return code is
// neither written nor read.
class GetRenewedLicensesResult : public YelRetCodeResult {
public:
    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::vector<RenewedLicenseDetail> LicenseDetails;
    DmrBORenewalFaultMap FaultList;
};

// The back office's answer with the licence file of one fulfillment.
class GetRenewedLicenseFilesResult : public YelResult {
public:
    void clear() override;
    std::string toXML() const override;
    // A wrong root gives "Unexpected top node:RenewalLicenses " and the
    // element's name.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    ::License License;
    DmrBORenewalFaultMap FaultList;
};
