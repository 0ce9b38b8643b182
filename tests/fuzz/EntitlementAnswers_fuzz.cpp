// The back office's entitlement answers and this module's own forms of them.
// The first input byte picks the reader, the rest is the document:
//   0 readListEntitlementsResult (the root's first child node onwards)
//   1 readAllocateEntitlementResult (the same)
//   2 readEntitlementsXml (the root)
//   3 readLicenseFileResults (the root)
//   4 readBackOfficeErrorCode (the root)
//   5 readFaultList (the root)
// Every reader returns 0, or 1 with a reason, and throws nothing. What reads
// without an error is written in this module's form, which must be
// well-formed, read back by the reader of that form, and write the same bytes
// again.
#include "fuzz/MessageFuzz.h"
#include "messages/families/EntitlementAnswers.h"

namespace {

void requireResult(const char* label, int result, const std::string& error) {
    fuzz::require(result == 0 || result == 1, std::string(label) + " returned " + std::to_string(result));
    if (result == 1) fuzz::require(!error.empty(), std::string(label) + ": a failed read gives no reason");
}

int readEntitlements(const char* label, xmlDocPtr doc, xmlNodePtr node, EntitlementsResult& result) {
    std::string error;
    const int read = fuzz::noThrow(label, [&] { return readEntitlementsXml(doc, node, error, result); });
    requireResult(label, read, error);
    return read;
}

std::string writeEntitlements(const EntitlementsResult& result, bool withSessionId) {
    std::string out;
    fuzz::noThrow("writeEntitlementsResult", [&] { writeEntitlementsResult(result, out, withSessionId); });
    fuzz::requireWellFormed("writeEntitlementsResult", out);
    return out;
}

// result, written in both forms, reads back and writes the same again.
void requireEntitlementsReadBack(const EntitlementsResult& result, xmlDocPtr input) {
    for (bool withSessionId : {true, false}) {
        fuzz::requireWritesSameAgain(
            "entitlements", writeEntitlements(result, withSessionId),
            [withSessionId](const std::string& written) {
                fuzz::Parsed parsed(written);
                EntitlementsResult again;
                fuzz::require(readEntitlements("readEntitlementsXml of its own form", parsed.doc, parsed.root(),
                                               again) == 0,
                              "the entitlements form does not read back", written);
                return writeEntitlements(again, withSessionId);
            },
            input);
    }
}

std::string writeAllocation(const AllocateEntitlementResult& result) {
    std::string out;
    fuzz::noThrow("writeAllocateEntitlementResult", [&] { writeAllocateEntitlementResult(result, out); });
    fuzz::requireWellFormed("writeAllocateEntitlementResult", out);
    return out;
}

// result, written, reads back as the same licence and file name.
void requireAllocationReadBack(const AllocateEntitlementResult& result, xmlDocPtr input) {
    fuzz::requireWritesSameAgain(
        "allocation", writeAllocation(result),
        [](const std::string& written) {
            fuzz::Parsed parsed(written);
            std::string error;
            bool isError = false;
            AllocateEntitlementResult again;
            const int read = fuzz::noThrow("readLicenseFileResults", [&] {
                return readLicenseFileResults(parsed.doc, parsed.root(), error, isError, again.licenseFileName,
                                              again.license);
            });
            fuzz::require(read == 0, "the allocation form does not read back: " + error, written);
            // The error form carries the code, which this reader does not
            // read: the writing of an error is compared as written.
            return isError ? written : writeAllocation(again);
        },
        input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::quietLibxml();
    const int which = data[0] % 6;
    fuzz::Parsed input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (input.doc == nullptr) return 0;
    xmlNodePtr root = input.root();
    xmlNodePtr first = root->children;
    std::string error;
    std::string code;
    switch (which) {
    case 0: {
        EntitlementsResult result;
        const int read = fuzz::noThrow("readListEntitlementsResult",
                                       [&] { return readListEntitlementsResult(input.doc, first, error, result); });
        requireResult("readListEntitlementsResult", read, error);
        writeEntitlements(result, true);
        if (read == 0) requireEntitlementsReadBack(result, input.doc);
        break;
    }
    case 1: {
        AllocateEntitlementResult result;
        const int read = fuzz::noThrow("readAllocateEntitlementResult", [&] {
            return readAllocateEntitlementResult(input.doc, first, error, result);
        });
        requireResult("readAllocateEntitlementResult", read, error);
        writeAllocation(result);
        if (read == 0) requireAllocationReadBack(result, input.doc);
        break;
    }
    case 2: {
        EntitlementsResult result;
        if (readEntitlements("readEntitlementsXml", input.doc, root, result) == 0)
            requireEntitlementsReadBack(result, input.doc);
        break;
    }
    case 3: {
        bool isError = false;
        AllocateEntitlementResult result;
        const int read = fuzz::noThrow("readLicenseFileResults", [&] {
            return readLicenseFileResults(input.doc, root, error, isError, result.licenseFileName, result.license);
        });
        requireResult("readLicenseFileResults", read, error);
        if (read == 0 && !isError) requireAllocationReadBack(result, input.doc);
        break;
    }
    case 4:
        requireResult("readBackOfficeErrorCode", fuzz::noThrow("readBackOfficeErrorCode", [&] {
                          return readBackOfficeErrorCode(input.doc, root, error, code);
                      }),
                      error);
        break;
    default:
        requireResult("readFaultList",
                      fuzz::noThrow("readFaultList", [&] { return readFaultList(input.doc, root, error, code); }),
                      error);
        break;
    }
    return 0;
}
