// The action store: one SQLite file, analytics.dat, holding one row per
// recorded action (the time of the run in whole UTC seconds and the name).
#pragma once

#include <string>

class AnalyticsStoreDB {
public:
    // directory is the store's directory in Windows form; an empty one names
    // analytics.dat in the process's current directory. Initialises SQLite.
    explicit AnalyticsStoreDB(const std::string& directory);

    // Records one row for action in one transaction, creating the file and the
    // table on first use. Returns 0 or the SQLite result code of the failing
    // step, whose reason is appended to *error. Reports only to the log and
    // to *error; a failed batch leaves neither a row nor a table behind.
    int StoreAnalytics(std::string* error, std::string action);

    const std::string& getPath() const { return path; }

private:
    std::string path;
};

// The creation statement of the ANALYTICS table. Every call also writes it to
// the debugger output.
std::string getCreateQuery();
