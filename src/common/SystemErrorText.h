// Text for the numeric failures of the operating system, WinSock, WinHTTP and
// the C runtime, appended to the error strings that the file wrappers and the
// host services build, plus a small error record and two XML error writers.
//
// Every function appends to the caller's UTF-8 string and never empties it,
// except errorXmlWithMessage, which replaces it. None of them throws (apart
// from std::string's own length error) and none returns a status: a failure
// to find a text shows up in the text itself.
#pragma once

#include <cstdint>
#include <string>

#include "common/TextUtils.h"

// Appends "code 0x%08x: " and the system's message for a Windows error code,
// in the system's default language and with the CR LF the message ends in.
// When the system has no message for the code, appends
// "FormatMessageW(<code in decimal>) failed" instead.
void systemErrorText(std::uint32_t code, std::string& text);

// systemErrorText of GetLastError().
void lastErrorText(std::string& text);

// Appends the WinSock constant name of the code (e.g. "WSAECONNREFUSED"), or
// "(WSABASEERR+<code - 10000>)" for a code without a name, then " : ", then
// systemErrorText of the code.
void winsockErrorName(int code, std::string& text);

// winsockErrorName of WSAGetLastError().
void lastWinsockErrorText(std::string& text);

// Appends the WinHTTP constant name of the code (e.g. "ERROR_WINHTTP_TIMEOUT"),
// or "(<code>)" for a code without a name. No system text follows.
void winHttpErrorName(std::uint32_t code, std::string& text);

// winHttpErrorName of GetLastError().
void lastWinHttpErrorName(std::string& text);

// Appends the C runtime's text for an error number.
void errnoText(int errnum, std::string& text);

// errnoText of the calling thread's current error number.
void currentErrnoText(std::string& text);

// Appends "<error><code>CODE</code></error>"; the code is escaped as XML text.
void errorXml(std::string& xml, const std::string& code);

// Replaces xml with "<error><code>CODE</code><msg>MESSAGE</msg></error>", the
// message printf-formatted from format and its arguments; code and message are
// escaped as XML text.
void errorXmlWithMessage(std::string& xml, const std::string& code, const char* format, ...)
    RAVLIN_PRINTF_FORMAT(3, 4);

// A code and a message, with a text form for logs and an XML form.
struct ErrorRecord {
    std::string code;
    std::string message;

    // code = the given code; message = the formatted text.
    ErrorRecord(const std::string& code, const char* format, ...) RAVLIN_PRINTF_FORMAT(3, 4);

    // Replaces the code and APPENDS the formatted text to the message.
    void set(const std::string& code, const char* format, ...) RAVLIN_PRINTF_FORMAT(3, 4);

    // "error:\ncode    = {CODE}\nmessage = {MESSAGE}\n" (the equals signs line up).
    std::string toString() const;

    // "<error><code>CODE</code><message>MESSAGE</message></error>", both values
    // escaped as XML text.
    std::string toXML() const;
};
