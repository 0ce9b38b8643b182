// WinSock 2.2: start-up and clean-up, the host name, name and address
// resolution and the text forms of socket addresses, on the C library's
// resolver and socket headers.
//
// The socket structures, address families and flags are this machine's own
// (struct sockaddr, AF_INET, AF_INET6, NI_NAMEREQD, ...): code above this layer
// uses them by name and never by a Windows number (AF_INET6 is 23 on Windows
// and 10 on Linux).
//
// Differences from Windows:
// - Start-ups are counted as on Windows: every call below except WSAStartup,
//   WSAGetLastError and WSASetLastError fails with WSANOTINITIALISED when no
//   WSAStartup is outstanding. Each WSAStartup must be matched by a
//   WSACleanup.
// - WSAGetLastError and WSASetLastError share the thread's last error with
//   GetLastError and SetLastError, as they do on Windows.
// - An empty node name in GetAddrInfoW means all addresses registered on this
//   computer, as on Windows: they come from the network interfaces, loopback
//   excluded.
// - Protocol-information arguments (LPWSAPROTOCOL_INFOW) must be null.
#ifndef RAVLIN_PLATFORM_WINSOCK_H
#define RAVLIN_PLATFORM_WINSOCK_H

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/WinTypes.h"

// ---- Types and constants ---------------------------------------------------

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
} WSADATA, *LPWSADATA;

#ifndef MAKEWORD
#define MAKEWORD(low, high) \
    (static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))
#endif
#ifndef LOBYTE
#define LOBYTE(w) (static_cast<BYTE>(static_cast<WORD>(w) & 0xff))
#endif
#ifndef HIBYTE
#define HIBYTE(w) (static_cast<BYTE>((static_cast<WORD>(w) >> 8) & 0xff))
#endif

#define SOCKET_ERROR (-1)

typedef struct sockaddr SOCKADDR;
typedef struct sockaddr* PSOCKADDR;
typedef struct sockaddr* LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef struct sockaddr_in6 SOCKADDR_IN6;
typedef struct sockaddr_storage SOCKADDR_STORAGE;
typedef INT* LPINT;
typedef WCHAR* PWCHAR;

// Never filled in here; the calls that take one accept only null.
struct _WSAPROTOCOL_INFOW;
typedef struct _WSAPROTOCOL_INFOW WSAPROTOCOL_INFOW;
typedef struct _WSAPROTOCOL_INFOW* LPWSAPROTOCOL_INFOW;

typedef struct addrinfoW {
    int ai_flags;        // AI_PASSIVE, AI_CANONNAME, AI_NUMERICHOST (this machine's values)
    int ai_family;       // AF_UNSPEC, AF_INET, AF_INET6
    int ai_socktype;     // SOCK_STREAM, SOCK_DGRAM, ...
    int ai_protocol;     // IPPROTO_TCP, IPPROTO_UDP, ...
    size_t ai_addrlen;
    PWSTR ai_canonname;
    struct sockaddr* ai_addr;
    struct addrinfoW* ai_next;
} ADDRINFOW, *PADDRINFOW;

// WinSock error codes (WSAGetLastError and the results of the name calls).
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEAFNOSUPPORT 10047
#define WSAENOBUFS 10055
#define WSAESOCKTNOSUPPORT 10044
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSATYPE_NOT_FOUND 10109
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004
#define WSA_NOT_ENOUGH_MEMORY 8

#ifndef NI_MAXHOST
#define NI_MAXHOST 1025
#endif
#ifndef NI_MAXSERV
#define NI_MAXSERV 32
#endif

// ---- WinSock calls ---------------------------------------------------------

// Starts WinSock for the calling process. Versions 1.0 to 2.2 are offered:
// wVersion is the version requested or 2.2 when a later one is asked for,
// wHighVersion 2.2; a request below 1.0 fails with WSAVERNOTSUPPORTED.
// Returns 0 or the error code (a null lpWSAData is WSAEFAULT); the last error
// is not set.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);

// Ends one WSAStartup. 0, or SOCKET_ERROR with WSANOTINITIALISED when none is
// outstanding.
int WSACleanup();

// The calling thread's last error (the same slot as GetLastError).
int WSAGetLastError();
void WSASetLastError(int iError);

// The calls whose names collide with the C library's live in namespace win.
namespace win {

// This computer's host name, NUL-terminated, into name (namelen bytes).
// 0, or SOCKET_ERROR with: WSANOTINITIALISED, WSAEFAULT (null name, or the
// name and its NUL do not fit).
int gethostname(char* name, int namelen);

}  // namespace win

// Resolves a node name and/or service name. Returns 0 with the list in
// *ppResult (freed with FreeAddrInfoW), or a WinSock error code, which is
// also made the last error: the resolver's failures as
// WinsockErrorFromAddrInfo maps them, WSANOTINITIALISED, WSAEINVAL (no node
// and no service, or a null ppResult). An empty node name lists this
// computer's addresses (loopback excluded) of the family the hints ask for.
INT GetAddrInfoW(PCWSTR pNodeName, PCWSTR pServiceName, const ADDRINFOW* pHints, PADDRINFOW* ppResult);

// Frees a list from GetAddrInfoW (null is accepted).
void FreeAddrInfoW(PADDRINFOW pAddrInfo);

// The text form of an IPv4 or IPv6 socket address: "a.b.c.d", an IPv6
// address in its compressed form with "%scope" when the scope id is not 0;
// a non-zero port appends ":port" ("[address]:port" for IPv6). The length is
// in characters with the NUL, in and out. 0, or SOCKET_ERROR with:
// WSANOTINITIALISED; WSAEFAULT (the text does not fit: *lpdwAddressStringLength
// is set to the length needed; or a length too small for the family);
// WSAEINVAL (null arguments, another family, or a protocol-information
// argument).
INT WSAAddressToStringW(LPSOCKADDR lpsaAddress, DWORD dwAddressLength, LPWSAPROTOCOL_INFOW lpProtocolInfo,
                        LPWSTR lpszAddressString, LPDWORD lpdwAddressStringLength);

// The socket address of an address text for AF_INET ("a.b.c.d" with an
// optional ":port") or AF_INET6 (an IPv6 address with optional "%scope", or
// "[address%scope]:port"). *lpAddressLength is the buffer's size in bytes in
// and the address's size out. 0, or SOCKET_ERROR with: WSANOTINITIALISED;
// WSAEINVAL (the text is no address of the family, another family, or a
// protocol-information argument); WSAEFAULT (the buffer is too small:
// *lpAddressLength is set to the size needed).
INT WSAStringToAddressW(LPWSTR AddressString, INT AddressFamily, LPWSAPROTOCOL_INFOW lpProtocolInfo,
                        LPSOCKADDR lpAddress, LPINT lpAddressLength);

// Host and/or service name of a socket address (the buffer sizes are in
// characters with the NUL). Flags are this machine's NI_ flags. Returns 0 or
// a WinSock error code, which is also made the last error
// (WinsockErrorFromAddrInfo; WSANOTINITIALISED; WSAEFAULT when a name does not
// fit).
INT GetNameInfoW(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PWCHAR pNodeBuffer, DWORD NodeBufferSize,
                 PWCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags);

// ---- Other Win32 calls of the host functions --------------------------------

// A new unnamed mutex, as CreateMutexExA of the thread calls makes it (the
// handle is released with CloseHandle). A non-null name fails with
// ERROR_NOT_SUPPORTED.
HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES lpMutexAttributes, LPCWSTR lpName, DWORD dwFlags,
                      DWORD dwDesiredAccess);

// ---- Helpers of the platform layer (no Windows counterpart) ----------------

// The WinSock code for a failure of the C library's getaddrinfo/getnameinfo:
// EAI_NONAME and EAI_ADDRFAMILY 11001, EAI_AGAIN 11002, EAI_FAIL 11003,
// EAI_NODATA 11004, EAI_BADFLAGS 10022, EAI_FAMILY 10047, EAI_SOCKTYPE 10044,
// EAI_SERVICE 10109, EAI_MEMORY 8, EAI_OVERFLOW 10014; 0 for 0; any other
// value 11003.
int WinsockErrorFromAddrInfo(int eaiError);

// Test hooks: the next calls of WSAStartup / win::gethostname fail with the
// given WinSock code (0 ends the failure). Linux cannot make these calls fail
// on its own.
void SetWSAStartupFailureForTesting(int wsaError);
void SetGethostnameFailureForTesting(int wsaError);

#endif  // RAVLIN_PLATFORM_WINSOCK_H
