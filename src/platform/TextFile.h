// A text-mode output file, standing in for a std::ofstream that the Microsoft
// C runtime opens in text mode for appending with _SH_DENYNO:
// - every "\n" written becomes "\r\n" on disk (a "\r" before it is kept, so
//   "\r\n" becomes "\r\r\n", as text mode does);
// - every write goes to the current end of the file, also when other
//   processes append to it at the same time; nothing locks the file, so
//   others may read, write, rename or delete it while it is open;
// - the path is a Windows path, mapped with NativePath.
// The text is buffered until a flush (std::endl, std::flush) or until the
// buffer is full; a flush hands the buffered bytes to the system in one
// append, so a line flushed at once is not interleaved with another
// process's line.
//
// Differences from Windows: the file is opened with OpenForAppendSafely, so
// a name that is not a plain file of this process's choosing fails to open
// instead of being written through (see there); a new file gets mode 0644
// less the umask, never more.
#ifndef RAVLIN_PLATFORM_TEXTFILE_H
#define RAVLIN_PLATFORM_TEXTFILE_H

#include <ostream>
#include <streambuf>
#include <string>

// ---- Opening a file for appending (no Windows counterpart) ----------------

// Opens the file at the native path for appending as a less trusted user may
// have prepared its name or the directories on the way to it (the tool runs
// as root or a service account in directories others can write to). The path
// is walked component by component (the trusted walk, TrustedWalk.h): a symbolic
// link anywhere on the way, the name included, is followed only when it
// belongs to the effective user or to root and has a single link (at most 40
// links in all). In the directory the walk reaches, opening the name as
// directory_entries::OpenSingleLinkFileAt (DirectoryEntries.h) does, writes
// only into:
// - a regular file with exactly one link at the name (a second hard link
//   could lead anywhere);
// - a file created here, exclusively, when nothing is at the name; its mode
//   is 0644 less the umask.
// Anything else fails with -1: a link owned by anybody else on the way or at
// the name, or one with a second hard link (EACCES), a directory (EISDIR), a
// FIFO, socket or device, a file with several links (EACCES), too many links
// (ELOOP), a name that keeps changing under the walk (EAGAIN), or the open's
// own error. Never waits: a FIFO is opened without blocking, and every check
// is made on the opened descriptor, on the link itself or relative to the
// directory opened, so nothing can be swapped in between. Returns the
// descriptor (close-on-exec, blocking, appending).
int OpenForAppendSafely(const std::string& nativePath);

class TextFileBuffer : public std::streambuf {
public:
    TextFileBuffer() = default;
    ~TextFileBuffer() override;
    TextFileBuffer(const TextFileBuffer&) = delete;
    TextFileBuffer& operator=(const TextFileBuffer&) = delete;

    // Opens (creating it when missing) the file for appending with
    // OpenForAppendSafely; false on failure. A buffer that is open already
    // fails.
    bool open(const std::string& windowsPath);
    bool isOpen() const { return fd_ >= 0; }
    // Writes what is buffered and closes; false when either fails.
    bool close();
    // The file's size on disk in bytes, buffered text included; -1 when not
    // open or when it cannot be read.
    long long size();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* s, std::streamsize count) override;
    int sync() override;
    // Positions are byte offsets on disk. Moving only serves to measure:
    // writes always go to the end of the file.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    bool flushPending();

    int fd_ = -1;
    std::string pending_;  // bytes as they go to disk, line ends translated
};

class TextFile : public std::ostream {
public:
    TextFile();
    // Opens the file as open() does.
    explicit TextFile(const std::string& windowsPath);
    ~TextFile() override;

    // Opens the file for appending, creating it when missing. On success the
    // stream's state is cleared; on failure (already open, missing directory,
    // no permission, a name OpenForAppendSafely refuses) failbit is set.
    void open(const std::string& windowsPath);
    bool is_open() const { return buffer_.isOpen(); }
    // Flushes and closes; failbit is set when that fails or nothing was open.
    void close();
    // The file's size on disk in bytes, buffered text included; -1 when not
    // open.
    long long size() { return buffer_.size(); }

private:
    TextFileBuffer buffer_;
};

#endif  // RAVLIN_PLATFORM_TEXTFILE_H
