// Reading a whole file at once, for the files a program reads as its own
// configuration. Stands in for CreateFileW, GetFileType and ReadFile, which a
// Windows program combines to refuse anything but a disk file.
//
// Differences from Windows: a name can hold a FIFO, a device or a socket,
// whose opening or reading would wait for another process or never end; they
// are refused as Windows programs refuse a file whose type is not
// FILE_TYPE_DISK. A file larger than kLargestFileRead is refused too: the
// files read this way are a program's own settings, a few kilobytes, and
// one of a gigabyte (sparse, taking no disk space) would cost gigabytes of
// memory and seconds to parse.
#ifndef RAVLIN_PLATFORM_FILECONTENTS_H
#define RAVLIN_PLATFORM_FILECONTENTS_H

#include <cstddef>
#include <string>

// The most bytes of a file read whole: 2 MiB, hundreds of times the size of
// any settings file, and small enough that parsing the worst document of
// that size stays well under a second and 200 MiB.
constexpr size_t kLargestFileRead = 2 * 1024 * 1024;

// The whole of the file at path (Windows form; symbolic links are followed)
// into contents. 0, or the system's error code: the open's (ENOENT, EACCES,
// ...), a read's, EINVAL (22) when the name holds anything but a regular
// file (a FIFO, a directory, a device, a socket), or EFBIG (27) when the file
// holds more than kLargestFileRead bytes (nothing past the limit is read).
// Nothing at the name is waited for: neither the open nor the check reads
// from anything but a regular file.
int ReadRegularFile(const std::string& path, std::string& contents);

#endif  // RAVLIN_PLATFORM_FILECONTENTS_H
