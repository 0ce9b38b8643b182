// The log file and its rotation by size.
//
// Files on disk, for a live file of base name B and extension E (the part of
// the file name from its last dot on): the live file BE and the numbered
// files B1E ... B(maxFiles-1)E, 1 being the newest. The number has leading
// zeros to as many digits as maxFiles needs (1 digit for 2 to 10 files, 2 for
// 11 to 100). Lines end in CR LF on disk.
#ifndef RAVLIN_LOGGING_FILEROTATOR_H
#define RAVLIN_LOGGING_FILEROTATOR_H

#include <memory>
#include <string>

#include "platform/TextFile.h"

namespace OrvaneLogger {

class FileRotator {
public:
    // Builds the live path directory + "\" + fileName and creates the
    // directory chain; opens nothing. Numbered files left by earlier runs are
    // counted, so that rotation moves them up instead of meeting them.
    FileRotator(const char* directory, const char* fileName, unsigned maxBytes, int maxFiles);
    virtual ~FileRotator();
    FileRotator(const FileRotator&) = delete;
    FileRotator& operator=(const FileRotator&) = delete;

    // Opens the live file for appending when needed (shared with other
    // processes) and rotates it when full. True when the stream is usable.
    bool ensureOpen();
    // True while the live file is smaller than maxBytes: a file exceeds the
    // limit by at most one line.
    bool hasRoom();
    // Moves the live file and the numbered ones one number up, removing the
    // oldest when maxFiles would be exceeded; with fewer than 2 files, or
    // when the live file itself cannot be renamed, the live file is removed
    // instead. Returns the result of the last rename or remove (0 success,
    // -1 failure); failures are not reported otherwise.
    int rotate();
    // ensureOpen, then the text and a line end, flushed. Returns 1.
    int write(const char* text);
    // Closes and drops the stream.
    void close();

    const std::string& path() const { return path_; }
    // The numbered file n (0: the live file).
    std::string numberedPath(int n) const;

private:
    std::unique_ptr<TextFile> stream_;  // null until the first write
    unsigned maxBytes_;
    std::string path_;
    std::string base_;
    std::string ext_;
    int rotatedCount_;  // numbered files present, 1 to rotatedCount_ at most
    int maxFiles_;
    int digits_;  // of a file number
};

// Creates the directory and its missing parents; true when it exists as a
// directory afterwards.
bool makeDirectories(const std::string& path);

// True when _stat succeeds on the path and reports a directory.
bool pathIsDirectory(const std::string& path);

}  // namespace OrvaneLogger

#endif  // RAVLIN_LOGGING_FILEROTATOR_H
