// Reading a whole file at once, for the files a program reads as its own
// configuration. Stands in for CreateFileW, GetFileType and ReadFile, which a
// Windows program combines to refuse anything but a disk file.
//
// Differences from Windows: a name can hold a FIFO, a device or a socket,
// whose opening or reading would wait for another process or never end; they
// are refused as Windows programs refuse a file whose type is not
// FILE_TYPE_DISK.
#ifndef RAVLIN_PLATFORM_FILECONTENTS_H
#define RAVLIN_PLATFORM_FILECONTENTS_H

#include <string>

// The whole of the file at path (Windows form; symbolic links are followed)
// into contents. 0, or the system's error code: the open's (ENOENT, EACCES,
// ...), a read's, or EINVAL (22) when the name holds anything but a regular
// file (a FIFO, a directory, a device, a socket). Nothing at the name is
// waited for: neither the open nor the check reads from anything but a
// regular file.
int ReadRegularFile(const std::string& path, std::string& contents);

#endif  // RAVLIN_PLATFORM_FILECONTENTS_H
