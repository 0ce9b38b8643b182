/*
 * Opens a file for appending by walking its path and opening the name in the directory reached,
 * then buffers stream output to it with line-end translation. TextFileBuffer has no put area, so
 * every character goes through overflow or xsputn. These turn each LF into CR LF in pending_ and
 * write the bytes out once pending_ grows past kMaxPending. sync (std::flush, std::endl), seekoff
 * and close also write pending_ first. TextFile is an ostream that owns the buffer and turns a
 * failed open or close into failbit.
 */
#include "platform/TextFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/PosixFiles.h"
#include "platform/TrustedWalkInternal.h"

namespace {

// Text beyond this is written out before a flush is asked for.
constexpr std::size_t kMaxPending = 64 * 1024;

}  // namespace

int OpenForAppendSafely(const std::string& nativePath) {
    // A name that changes between the walk and the open is walked afresh a
    // few times; one that keeps changing fails.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const HeldDirectory place = posix_files::walkTrusted(nativePath, posix_files::LastLink::kFollow);
        if (place.Error() != 0) {
            errno = place.Error();
            return -1;
        }
        // Non-blocking, so that a FIFO at the name fails at once (no reader)
        // or is refused after the open (a reader), instead of waiting.
        const char* name = place.Name().c_str();
        // The first open has no O_CREAT, so an existing file is appended to. Only ENOENT goes on
        // to the create below.
        int fd = posix_files::openSingleLinkFileAt(place.Descriptor(), name, O_WRONLY | O_APPEND, 0);
        if (fd >= 0) {
            return fd;
        }
        if (errno == ELOOP) {
            continue;  // a link put at the name since the walk
        }
        if (errno != ENOENT) {
            return -1;
        }
        // O_EXCL makes the create fail with EEXIST if anything has appeared at the name, instead
        // of opening it. The next pass then opens it through the path above.
        fd = posix_files::openSingleLinkFileAt(place.Descriptor(), name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
        // made by someone else meanwhile
    }
    errno = EAGAIN;
    return -1;
}

TextFileBuffer::~TextFileBuffer() {
    close();
}

bool TextFileBuffer::open(const std::string& windowsPath) {
    // Refusing a second open keeps the current descriptor from being lost.
    if (fd_ >= 0) {
        return false;
    }
    const int fd = OpenForAppendSafely(NativePath(windowsPath));
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    pending_.clear();
    return true;
}

bool TextFileBuffer::close() {
    if (fd_ < 0) {
        return false;
    }
    // The buffered text is written before the descriptor goes away. fd_ is reset even after a
    // failure, so the buffer can be opened again.
    bool ok = flushPending();
    if (::close(fd_) != 0 && errno != EINTR) {
        ok = false;
    }
    fd_ = -1;
    pending_.clear();
    return ok;
}

long long TextFileBuffer::size() {
    if (fd_ < 0) {
        return -1;
    }
    struct stat status;
    if (::fstat(fd_, &status) != 0) {
        return -1;
    }
    // For example, a 100-byte file with "ab\n" pending reports 104, because pending_ already holds
    // "ab\r\n".
    return static_cast<long long>(status.st_size) + static_cast<long long>(pending_.size());
}

bool TextFileBuffer::flushPending() {
    if (pending_.empty()) {
        return true;
    }
    const bool ok = posix_files::writeAll(fd_, pending_.data(), pending_.size()) == 0;
    pending_.clear();  // a failed write loses the text rather than repeating part of it
    return ok;
}

TextFileBuffer::int_type TextFileBuffer::overflow(int_type c) {
    if (fd_ < 0) {
        return traits_type::eof();
    }
    // An eof argument carries no character. not_eof reports success without writing anything.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize TextFileBuffer::xsputn(const char_type* s, std::streamsize count) {
    if (fd_ < 0 || count <= 0) {
        return 0;
    }
    const char* rest = s;
    const char* end = s + count;
    // Each LF is replaced by CR LF. For example, "a\nb" is stored as "a\r\nb", 4 bytes, but the
    // returned count is still the 3 characters taken in.
    while (rest < end) {
        const void* found = std::memchr(rest, '\n', static_cast<std::size_t>(end - rest));
        const char* newline = found ? static_cast<const char*>(found) : end;
        pending_.append(rest, newline);
        if (newline < end) {
            pending_.append("\r\n", 2);
            rest = newline + 1;
        } else {
            rest = end;
        }
    }
    // Returning 0 tells the stream that the write fell short. flushPending has already dropped the
    // text.
    if (pending_.size() > kMaxPending && !flushPending()) {
        return 0;
    }
    return count;
}

int TextFileBuffer::sync() {
    if (fd_ < 0) {
        return -1;
    }
    return flushPending() ? 0 : -1;
}

TextFileBuffer::pos_type TextFileBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                 std::ios_base::openmode which) {
    // Writing first makes the offset include buffered text. Because the descriptor appends, moving
    // the offset never changes where a write lands.
    if (fd_ < 0 || (which & std::ios_base::out) == 0 || !flushPending()) {
        return pos_type(off_type(-1));
    }
    int whence = SEEK_CUR;
    if (direction == std::ios_base::beg) {
        whence = SEEK_SET;
    } else if (direction == std::ios_base::end) {
        whence = SEEK_END;
    }
    const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return position < 0 ? pos_type(off_type(-1)) : pos_type(off_type(position));
}

TextFileBuffer::pos_type TextFileBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

// The base is built with no buffer because buffer_ does not exist yet while the base constructor
// runs. rdbuf then attaches it and resets the state to good.
TextFile::TextFile() : std::ostream(nullptr) {
    rdbuf(&buffer_);
}

TextFile::TextFile(const std::string& windowsPath) : TextFile() {
    open(windowsPath);
}

TextFile::~TextFile() {
    // The explicit close runs while the stream is still whole. The buffer's own destructor then
    // finds fd_ below 0 and does nothing.
    buffer_.close();
}

void TextFile::open(const std::string& windowsPath) {
    // clear() removes a failbit left by an earlier failed open or close.
    if (buffer_.open(windowsPath)) {
        clear();
    } else {
        setstate(std::ios_base::failbit);
    }
}

void TextFile::close() {
    if (!buffer_.close()) {
        setstate(std::ios_base::failbit);
    }
}
