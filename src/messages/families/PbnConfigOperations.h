// Names of users and groups with and without their domain ("DOM\anna"), as
// the usage-reporting tool keys its authorised and exempt users. The
// operations of its configuration record are members of YelPbnConfig
// (PbnConfig.h) and are defined beside these functions.
#pragma once

#include <string>

// The name with its domain:
//  - "anna" (no backslash) gives "DOM\anna" (an empty name gives "DOM\");
//  - "\anna" (the only backslash leading, more after it) gives "DOM\anna";
//  - anything else ("X\anna", "X\", "a\b\c", "\") is returned unchanged.
std::string qualifyUserName(const std::string& name, const std::string& domain);

// The name without its domain:
//  - no backslash: unchanged;
//  - one backslash: "DOM\" gives "DOM", "\anna" stays, "DOM\anna" gives
//    "anna" ("\" gives "");
//  - two or more: everything up to and including the second backslash goes
//    ("A\B\C\D" gives "C\D"), except that a second backslash at the end is
//    dropped and the text after the first kept ("A\B\" gives "B").
std::string stripDomain(const std::string& name);

// For a name with exactly one backslash: out = the part before it (empty for
// a leading backslash) and true. Otherwise false with out unchanged.
bool splitDomain(std::string& out, const std::string& name);
