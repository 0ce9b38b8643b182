// The back office's answers to the licence service's entitlement questions:
// "list_entitlementsResult" (the entitlements it lists) and
// "allocate_entitlementResult" (the licence file of an allocation). They are
// read into plain records, written in the element forms of the service's
// lower-case protocol ("entitlements", "results", "error"), and those forms
// are read back.
//
// Unlike the message classes, every value written here is escaped, and the
// readers of this module's own forms reject children they do not know.
// Readers return 0, or 1 with the reason in error, and keep what they read
// before a failure.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "messages/families/ServiceProtocolResults.h"

struct BackOfficeError {
    void clear() { code.clear(); }
    bool isEmpty() const { return code.empty(); }

    std::string code;
};

// One entitlement as the back office sends it: relevance and counts stay
// texts, never converted.
struct Entitlement {
    std::string id;
    std::string name;
    std::string relevance;
    std::string bind_type;
    std::string count_total;
    std::string count_available;
    std::string date_purchased;
    std::string date_qo;
    std::string date_exp;
    std::vector<EntitlementFeature> features;  // in arrival order
    std::string session_id;
};

struct EntitlementsResult {
    void clear() {
        code.clear();
        entitlements.clear();
    }
    bool hasError() const { return !code.empty(); }

    std::string code;  // the back office's error name; empty when none
    std::map<std::string, Entitlement> entitlements;  // by id, in byte order
};

struct AllocateEntitlementResult {
    void clear() {
        code.clear();
        license.clear();
        licenseFileName.clear();
    }
    bool hasError() const { return !code.empty(); }

    std::string code;
    // The text of the answer's LicenseFileByte element as it came (the
    // licence file's bytes in the back office's encoding, Base64): stored
    // and written, never decoded or checked.
    std::string license;
    std::string licenseFileName;
};

// ---- Writing (appended to out) -------------------------------------------------

// "<error><code>...</code></error>".
void writeBackOfficeError(const std::string& code, std::string& out);
// The error element when code is set; otherwise "<entitlements>" with one
// "<entitlement>" per entry in id order, each beginning with its
// "<session_id>" when withSessionId is set.
void writeEntitlementsResult(const EntitlementsResult& result, std::string& out, bool withSessionId);
// The error element when code is set; otherwise "<results>".
void writeAllocateEntitlementResult(const AllocateEntitlementResult& result, std::string& out);

// ---- Values --------------------------------------------------------------------

// A back-office date "y-m-d" (anything after the day, such as a time, is
// ignored) becomes "y/m/d" without leading zeros; 1-1-1 becomes empty. A
// text without three such non-negative numbers stays unchanged and gives
// false.
bool convertBackOfficeDate(std::string& date);

// ---- Reading the back office's answers -----------------------------------------

// The code of an "error" element: the first "code" element among its element
// children. Touches error and code only on the paths that set them.
int readBackOfficeErrorCode(xmlDocPtr doc, xmlNodePtr errorNode, std::string& error, std::string& code);
// The error name of a FaultList's first AllocationStatusType's ErrorCode
// ("10009" is "ERROR_BO_LAC_FULLY_ALLOCATED", ..., anything unknown
// "ERROR_BO"). Touches error and code only on the paths that set them.
int readFaultList(xmlDocPtr doc, xmlNodePtr faultList, std::string& error, std::string& code);
// first: the first child node of the answer's list_entitlementsResult. A
// FaultList that cannot be read leaves its reason in error without failing
// the read when line items follow.
int readListEntitlementsResult(xmlDocPtr doc, xmlNodePtr first, std::string& error, EntitlementsResult& result);
// first: the first child node of the answer's allocate_entitlementResult. A
// FaultList ends the read the moment the walk reaches it.
int readAllocateEntitlementResult(xmlDocPtr doc, xmlNodePtr first, std::string& error,
                                  AllocateEntitlementResult& result);

// ---- Reading this module's own forms -------------------------------------------

// node: an "entitlements" or "error" element as writeEntitlementsResult
// writes them.
int readEntitlementsXml(xmlDocPtr doc, xmlNodePtr node, std::string& error, EntitlementsResult& result);
// node: a "results", "error" or "exception" element. "error" and
// "exception" set isError and give 0 (the code is not read).
int readLicenseFileResults(xmlDocPtr doc, xmlNodePtr node, std::string& error, bool& isError,
                           std::string& licenseFileName, std::string& license);
