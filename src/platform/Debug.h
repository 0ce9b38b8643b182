// Debugger output and breaks.
//
// Differences from Windows: there is no debugger channel. Debugger output
// goes to the file named by the environment variable RAVLIN_DEBUG_LOG, or
// nowhere; never to standard error, which is the tool's own interface.
#ifndef RAVLIN_PLATFORM_DEBUG_H
#define RAVLIN_PLATFORM_DEBUG_H

#include "platform/WinTypes.h"

// Appends the text as it is (no line end added) to the file named by
// RAVLIN_DEBUG_LOG when that is set and not empty; otherwise does nothing.
// The file is opened with OpenForAppendSafely (platform/TextFile.h): a name
// that is not a plain file, or a link owned by another user at the name or on
// the way to it, loses the text.
// Failures are ignored. Safe from any thread: each text is one append.
void OutputDebugStringA(LPCSTR lpOutputString);

// Ends the process at once (abort), as a break does without a debugger.
[[noreturn]] void DebugBreak();

#endif  // RAVLIN_PLATFORM_DEBUG_H
