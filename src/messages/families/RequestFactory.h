// The receiving side's entry into the message library: the request object
// that belongs to the root element of an incoming document, read from it.
#pragma once

#include <memory>
#include <string>

#include <libxml/tree.h>

#include "messages/YelSerializable.h"

// Creates the request class registered for the element's name (compared
// exactly, letter case significant) and lets it read itself from the element.
//
// On success the caller owns the request and finds its class from
// requestType; error is then empty, except for the warning that a lenient
// reader leaves behind while still accepting the element (a
// "usageFilterThreshold" that is no number in "YelGetAlertsRequest").
//
// On failure the result is null and error holds the reason: that of
// checkElementNode, "Unexpected request node: " + the element's name for a
// root no request class owns, or the failing reader's own text. A request
// that failed to read is destroyed before returning; nothing of it survives.
//
// Only classes with a registered request type are created: the cloud
// registration requests, "YelGetUpdatedLicenseDetailsRequest" and
// "YelGetPendingLicenseRenewalsRequest" are unknown roots here.
std::unique_ptr<YelRequest> createRequest(xmlDocPtr doc, xmlNodePtr node, std::string& error);
