#include "common/SystemErrorText.h"

#include <cerrno>
#include <cstdarg>
#include <vector>

#include "common/TextUtils.h"
#include "common/XmlDocument.h"
#include "platform/CRuntime.h"
#include "platform/Errors.h"
#include "platform/WinTypes.h"
#include "platform/Winsock.h"

namespace {

struct CodeName {
    int code;
    const char* name;
};

// The WinSock 2 error constants, by number. 11024 keeps the misspelling under
// which the constant is declared.
const CodeName kWinsockNames[] = {
    {10004, "WSAEINTR"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {10101, "WSAEDISCON"},
    {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},
    {10104, "WSAEINVALIDPROCTABLE"},
    {10105, "WSAEINVALIDPROVIDER"},
    {10106, "WSAEPROVIDERFAILEDINIT"},
    {10107, "WSASYSCALLFAILURE"},
    {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},
    {10110, "WSA_E_NO_MORE"},
    {10111, "WSA_E_CANCELLED"},
    {10112, "WSAEREFUSED"},
    {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
    {11005, "WSA_QOS_RECEIVERS"},
    {11006, "WSA_QOS_SENDERS"},
    {11007, "WSA_QOS_NO_SENDERS"},
    {11008, "WSA_QOS_NO_RECEIVERS"},
    {11009, "WSA_QOS_REQUEST_CONFIRMED"},
    {11010, "WSA_QOS_ADMISSION_FAILURE"},
    {11011, "WSA_QOS_POLICY_FAILURE"},
    {11012, "WSA_QOS_BAD_STYLE"},
    {11013, "WSA_QOS_BAD_OBJECT"},
    {11014, "WSA_QOS_TRAFFIC_CTRL_ERROR"},
    {11015, "WSA_QOS_GENERIC_ERROR"},
    {11016, "WSA_QOS_ESERVICETYPE"},
    {11017, "WSA_QOS_EFLOWSPEC"},
    {11018, "WSA_QOS_EPROVSPECBUF"},
    {11019, "WSA_QOS_EFILTERSTYLE"},
    {11020, "WSA_QOS_EFILTERTYPE"},
    {11021, "WSA_QOS_EFILTERCOUNT"},
    {11022, "WSA_QOS_EOBJLENGTH"},
    {11023, "WSA_QOS_EFLOWCOUNT"},
    {11024, "WSA_QOS_EUNKOWNPSOBJ"},
    {11025, "WSA_QOS_EPOLICYOBJ"},
    {11026, "WSA_QOS_EFLOWDESC"},
    {11027, "WSA_QOS_EPSFLOWSPEC"},
    {11028, "WSA_QOS_EPSFILTERSPEC"},
    {11029, "WSA_QOS_ESDMODEOBJ"},
    {11030, "WSA_QOS_ESHAPERATEOBJ"},
    {11031, "WSA_QOS_RESERVED_PETYPE"},
};

// The ERROR_WINHTTP_ constants, by number.
const CodeName kWinHttpNames[] = {
    {12001, "ERROR_WINHTTP_OUT_OF_HANDLES"},
    {12002, "ERROR_WINHTTP_TIMEOUT"},
    {12004, "ERROR_WINHTTP_INTERNAL_ERROR"},
    {12005, "ERROR_WINHTTP_INVALID_URL"},
    {12006, "ERROR_WINHTTP_UNRECOGNIZED_SCHEME"},
    {12007, "ERROR_WINHTTP_NAME_NOT_RESOLVED"},
    {12009, "ERROR_WINHTTP_INVALID_OPTION"},
    {12011, "ERROR_WINHTTP_OPTION_NOT_SETTABLE"},
    {12012, "ERROR_WINHTTP_SHUTDOWN"},
    {12015, "ERROR_WINHTTP_LOGIN_FAILURE"},
    {12017, "ERROR_WINHTTP_OPERATION_CANCELLED"},
    {12018, "ERROR_WINHTTP_INCORRECT_HANDLE_TYPE"},
    {12019, "ERROR_WINHTTP_INCORRECT_HANDLE_STATE"},
    {12029, "ERROR_WINHTTP_CANNOT_CONNECT"},
    {12030, "ERROR_WINHTTP_CONNECTION_ERROR"},
    {12032, "ERROR_WINHTTP_RESEND_REQUEST"},
    {12037, "ERROR_WINHTTP_SECURE_CERT_DATE_INVALID"},
    {12038, "ERROR_WINHTTP_SECURE_CERT_CN_INVALID"},
    {12044, "ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED"},
    {12045, "ERROR_WINHTTP_SECURE_INVALID_CA"},
    {12057, "ERROR_WINHTTP_SECURE_CERT_REV_FAILED"},
    {12100, "ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN"},
    {12101, "ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND"},
    {12102, "ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND"},
    {12103, "ERROR_WINHTTP_CANNOT_CALL_AFTER_OPEN"},
    {12150, "ERROR_WINHTTP_HEADER_NOT_FOUND"},
    {12152, "ERROR_WINHTTP_INVALID_SERVER_RESPONSE"},
    {12153, "ERROR_WINHTTP_INVALID_HEADER"},
    {12154, "ERROR_WINHTTP_INVALID_QUERY_REQUEST"},
    {12155, "ERROR_WINHTTP_HEADER_ALREADY_EXISTS"},
    {12156, "ERROR_WINHTTP_REDIRECT_FAILED"},
    {12157, "ERROR_WINHTTP_SECURE_CHANNEL_ERROR"},
    {12166, "ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT"},
    {12167, "ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT"},
    {12169, "ERROR_WINHTTP_SECURE_INVALID_CERT"},
    {12170, "ERROR_WINHTTP_SECURE_CERT_REVOKED"},
    {12172, "ERROR_WINHTTP_NOT_INITIALIZED"},
    {12175, "ERROR_WINHTTP_SECURE_FAILURE"},
    {12178, "ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR"},
    {12179, "ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE"},
    {12180, "ERROR_WINHTTP_AUTODETECTION_FAILED"},
    {12181, "ERROR_WINHTTP_HEADER_COUNT_EXCEEDED"},
    {12182, "ERROR_WINHTTP_HEADER_SIZE_OVERFLOW"},
    {12183, "ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW"},
    {12184, "ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW"},
    {12185, "ERROR_WINHTTP_CLIENT_CERT_NO_PRIVATE_KEY"},
    {12186, "ERROR_WINHTTP_CLIENT_CERT_NO_ACCESS_PRIVATE_KEY"},
};

template <size_t N>
const char* nameOf(const CodeName (&table)[N], long long code) {
    for (const CodeName& entry : table) {
        if (entry.code == code) return entry.name;
    }
    return nullptr;
}

constexpr DWORD kMessageUnits = 10240;

}  // namespace

void systemErrorText(std::uint32_t code, std::string& text) {
    std::vector<WCHAR> buffer(kMessageUnits, 0);
    // Messages with insert markers come back with their markers: no argument
    // is ever read.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  GetSystemDefaultLangID(), buffer.data(), kMessageUnits, nullptr);
    if (length == 0 || length > kMessageUnits - 1) {
        AppendFormat(text, "FormatMessageW(%u) failed", static_cast<unsigned>(code));
        return;
    }
    buffer[length] = 0;
    std::string message;
    Utf16ToUtf8(buffer.data(), message);
    AppendFormat(text, "code 0x%08x: ", static_cast<unsigned>(code));
    text += message;
}

void lastErrorText(std::string& text) {
    systemErrorText(GetLastError(), text);
}

void winsockErrorName(int code, std::string& text) {
    if (const char* name = nameOf(kWinsockNames, code)) {
        text += name;
    } else {
        AppendFormat(text, "(WSABASEERR+%d)", code - 10000);
    }
    text += " : ";
    systemErrorText(static_cast<std::uint32_t>(code), text);
}

void lastWinsockErrorText(std::string& text) {
    winsockErrorName(WSAGetLastError(), text);
}

void winHttpErrorName(std::uint32_t code, std::string& text) {
    if (const char* name = nameOf(kWinHttpNames, code)) {
        text += name;
    } else {
        AppendFormat(text, "(%d)", static_cast<int>(code));
    }
}

void lastWinHttpErrorName(std::string& text) {
    winHttpErrorName(GetLastError(), text);
}

void errnoText(int errnum, std::string& text) {
    std::vector<char> buffer(10240, 0);
    strerror_s(buffer.data(), buffer.size(), errnum);
    buffer.back() = 0;
    text += buffer.data();
}

void currentErrnoText(std::string& text) {
    errnoText(errno, text);
}

void errorXml(std::string& xml, const std::string& code) {
    xml += "<error><code>";
    xml += encodeSpecialChars(code);
    xml += "</code></error>";
}

void errorXmlWithMessage(std::string& xml, const std::string& code, const char* format, ...) {
    std::string message;
    va_list args;
    va_start(args, format);
    AppendFormatV(message, format, args);
    va_end(args);
    xml.clear();
    AppendFormat(xml, "<error><code>%s</code><msg>%s</msg></error>", encodeSpecialChars(code).c_str(),
                 encodeSpecialChars(message).c_str());
}

ErrorRecord::ErrorRecord(const std::string& code, const char* format, ...) : code(code) {
    va_list args;
    va_start(args, format);
    AppendFormatV(message, format, args);
    va_end(args);
}

void ErrorRecord::set(const std::string& newCode, const char* format, ...) {
    code = newCode;
    va_list args;
    va_start(args, format);
    AppendFormatV(message, format, args);
    va_end(args);
}

std::string ErrorRecord::toString() const {
    std::string out = "error:\n";
    out += "code    = {" + code + "}\n";
    out += "message = {" + message + "}\n";
    return out;
}

std::string ErrorRecord::toXML() const {
    std::string out = "<error>";
    out += "<code>" + encodeSpecialChars(code) + "</code>";
    out += "<message>" + encodeSpecialChars(message) + "</message>";
    out += "</error>";
    return out;
}
