// Which URL paths of the licence server's web services each request belongs
// to, keyed by the request's XML root element name, and the fixed character
// sets that callers test texts against.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

// Request root element name (exact, case-sensitive) -> its URL paths.
using RequestPathTable = std::map<std::string, std::set<std::string>>;

// The process-wide table, built on the first call (safe from any thread) and
// only read afterwards. A name that is not in it has no path.
const RequestPathTable& getRequestPathTable();

// A new table with every request name and path of the services.
RequestPathTable requestPathTable();

// Adds path to name's set (creating it); a path already there stays once.
void addRequestPath(RequestPathTable& table, const std::string& name, const std::string& path);

// Character sets, in their fixed order (a character may occur twice).
std::vector<char> characterSetA();  // < > ' " ; % ) ( & +
std::vector<char> characterSetB();  // < > " ; [ ] ? = * + @
std::vector<char> characterSetC();  // < > | * = " : ; [ ] ? * + @
std::vector<char> characterSetD();  // < > | * = \ " : ; [ ] ? * +

// True when any character of set occurs in text; false for an empty set.
bool containsAnyOf(const std::string& text, std::vector<char> set);
