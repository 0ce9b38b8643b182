// The process environment, read through its Windows call.
//
// Differences from Windows: variable names are case-sensitive; the
// environment holds UTF-8, read as UTF-16 here (a malformed byte becomes
// U+FFFD).
#ifndef RAVLIN_PLATFORM_ENVIRONMENT_H
#define RAVLIN_PLATFORM_ENVIRONMENT_H

#include "platform/WinTypes.h"

// Copies the value of the variable lpName into lpBuffer (nSize units):
//   it fits with its NUL ........ its length in units, without the NUL
//   it does not fit ............. the size needed in units, with the NUL;
//                                 lpBuffer untouched
//   the variable is missing ..... 0 with ERROR_ENVVAR_NOT_FOUND (203)
//   the value is empty .......... 0 with ERROR_SUCCESS (lpBuffer gets "")
// A null lpBuffer (with nSize 0) asks for the size.
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);

#endif  // RAVLIN_PLATFORM_ENVIRONMENT_H
