// The Windows registry, read only, from a text file in the regedit export
// format.
//
// The file is named by the environment variable RAVLIN_REGISTRY (a native
// path), else it is /etc/ravlin/registry.reg. It is read again whenever that name or the file
// (its modification time or size) changes, so a key always reads the file
// as it was when the key was opened. Format:
//   - UTF-8 (with or without a BOM), or UTF-16LE with its BOM as regedit
//     writes it; lines end in LF or CR LF;
//   - first line "Windows Registry Editor Version 5.00" or "REGEDIT4";
//   - sections "[HKEY_LOCAL_MACHINE\path\to\key]" ("[-...]" deletes a key);
//   - values "name"=... or @=... (the key's default value):
//       "text" with \\ and \" escapes ......................... REG_SZ
//       dword:0000000a (up to 8 hex digits) ................... REG_DWORD
//       hex:01,02,ff .......................................... REG_BINARY
//       hex(n):... (n in hex; hex(2) REG_EXPAND_SZ, hex(7)
//       REG_MULTI_SZ, hex(b) REG_QWORD) ........................ type n
//       -  (deletes the value)
//     hex lists continue on the next line after a trailing backslash;
//   - lines starting with ';' are comments, blank lines are ignored.
// A missing file is an empty registry (only the root keys exist). A file
// that is unreadable or has any malformed line is not half-read: every open
// fails, with ERROR_BADDB (1009) or the read error. Anything but a regular
// file at the name (a FIFO, a directory, a device) is malformed, and is
// neither waited for nor read; so is a file larger than kLargestFileRead
// (FileContents.h), read no further than the limit. A key exists when it has
// a section or a section below it.
//
// Differences from Windows: read only; key paths are read as written, so the
// 32/64-bit view flags (KEY_WOW64_32KEY, KEY_WOW64_64KEY) select nothing;
// key paths and value names are compared case-insensitively (ASCII and the
// simple Unicode case pairs); the A calls use UTF-8 as their code page.
// Parsing needs no other static object, so these calls are safe during
// static initialisation.
#ifndef RAVLIN_PLATFORM_REGISTRY_H
#define RAVLIN_PLATFORM_REGISTRY_H

#include "platform/WinTypes.h"

// Opens the subkey lpSubKey (backslash-separated, relative to hKey; null or
// empty opens hKey itself again) of a root key or an open key and stores its
// handle in *phkResult. ERROR_SUCCESS, or:
//   the key does not exist .................. ERROR_FILE_NOT_FOUND (2)
//   the registry file is malformed, no
//   regular file, or too large .............. ERROR_BADDB (1009)
//   hKey is not a root or open key .......... ERROR_INVALID_HANDLE (6)
//   phkResult is null ....................... ERROR_INVALID_PARAMETER (87)
// ulOptions and samDesired are accepted and not looked at.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// As RegOpenKeyExW with a UTF-8 subkey path.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Reads the value lpValueName (null or empty: the default value) of an open
// key. Reports the value's type in *lpType and its data size in bytes in
// *lpcbData (each when not null). Data forms: REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ as UTF-16LE bytes with their terminating NUL; REG_DWORD as 4
// and REG_QWORD as 8 little-endian bytes; others as the bytes listed.
// ERROR_SUCCESS, or:
//   the value does not exist ........................ ERROR_FILE_NOT_FOUND
//   lpData is not null and *lpcbData is too small ..... ERROR_MORE_DATA (234),
//     *lpcbData set to the size needed, type reported, lpData unspecified
//   lpData is not null but lpcbData is, or
//   lpReserved is not null ............................ ERROR_INVALID_PARAMETER
//   hKey is not an open key ........................... ERROR_INVALID_HANDLE
// With a null lpData only the size (and type) is reported.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);

// As RegQueryValueExW with a UTF-8 value name; the string types come as their
// UTF-8 bytes with the terminating NUL (a REG_MULTI_SZ with each NUL).
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);

// Closes an open key (a root key is accepted and left open).
// ERROR_INVALID_HANDLE for anything else.
LONG RegCloseKey(HKEY hKey);

#endif  // RAVLIN_PLATFORM_REGISTRY_H
