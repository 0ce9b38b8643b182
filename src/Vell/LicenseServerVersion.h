// The version of the installed licence server, as the installer recorded it
// in the registry. (Asking the licence server's own version tool is
// VellConfig::queryLmverVersion.)
#pragma once

#include <string>

// The value "Version" of HKEY_LOCAL_MACHINE\SOFTWARE\Orvane\LicenseServer\Install,
// read into 128 bytes whatever its type, up to its first NUL unit. Both texts
// are emptied first; false with "Unable to open LicenseServer->Install key."
// or "Unable to query LS version" in errors.
bool getLicenseServerVersion(std::string& version, std::string& errors);
