// INI profile files: reading, listing and rewriting entries, and the line
// cleaning and number parsing they use.
#include "duv/winprof.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "duv/winstrs.h"
#include "duv/zelio.h"
#include "gettemp.h"
#include "profio.h"

namespace {

// Removes every c from text in one pass.
void removeAll(char* text, char c) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in)
        if (*in != c) *out++ = *in;
    *out = '\0';
}

// A doubled quote stands for one; a lone one is dropped.
void removeQuotes(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in != '"') {
            *out++ = *in;
        } else if (in[1] == '"') {
            *out++ = '"';
            ++in;
        }
    }
    *out = '\0';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" char* stripComments(char* text) {
    if (text == nullptr) return nullptr;
    if (char* semicolon = std::strchr(text, ';')) *semicolon = '\0';
    return text;
}

extern "C" char* stripLdgTrlg(char* text, char c) {
    if (text == nullptr || c == '\0') return text;
    size_t length = std::strlen(text);
    // Quotes come off one at each end only, so that a quoted value keeps
    // quotes of its own.
    const bool one = c == '"';
    size_t start = 0;
    while (start < length && text[start] == c && !(one && start == 1)) ++start;
    std::memmove(text, text + start, length - start + 1);
    length -= start;
    const size_t end = length;
    while (length > 1 && text[length - 1] == c && !(one && length < end)) --length;
    text[length] = '\0';
    return text;
}

extern "C" char* stripChars(char* text, int32_t flags) {
    if (text == nullptr) return nullptr;
    removeAll(text, '\r');
    removeAll(text, '\n');
    if ((flags & ZEL_STRIP_KEEP_QUOTES) == 0) removeQuotes(text);
    if ((flags & ZEL_STRIP_KEEP_BRACKETS) == 0) {
        removeAll(text, '[');
        removeAll(text, ']');
    }
    stripComments(text);
    return stripLdgTrlg(text, ' ');
}

extern "C" int32_t StrIsHexDigit(const char* text, int32_t* value) {
    if (text == nullptr || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
    // Unsigned and wrapping: only the last eight digits count.
    uint32_t number = 0;
    for (const char* digit = text + 2; hexDigit(*digit) >= 0; ++digit)
        number = number * 16u + static_cast<uint32_t>(hexDigit(*digit));
    if (value != nullptr) *value = static_cast<int32_t>(number);
    return 1;
}

extern "C" int32_t StrIsAnInteger(const char* text, int32_t* value) {
    if (text == nullptr) return 0;
    int32_t number = 0;
    if (StrIsHexDigit(text, &number) == 0) {
        if (*text < '0' || *text > '9') return 0;  // a sign or a blank is no number
        // Held at the top of the range, as a conversion to a 32-bit long is.
        int64_t decimal = 0;
        for (const char* digit = text; *digit >= '0' && *digit <= '9'; ++digit)
            decimal = decimal >= INT32_MAX ? INT32_MAX : decimal * 10 + (*digit - '0');
        number = decimal > INT32_MAX ? INT32_MAX : static_cast<int32_t>(decimal);
    }
    if (value != nullptr) *value = number;
    return 1;
}

// ---------------------------------------------------------------------------
// Reading and writing profiles.

namespace {

constexpr int32_t kLineSize = ZEL_PROFILE_LINE_LEN;
constexpr size_t kPiece = kLineSize - 1;  // the characters a line holds

// Closes a stream on every path; close() reports the result.
class Stream {
public:
    explicit Stream(ZelHandle handle) : handle_(handle) {}
    ~Stream() { close(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    ZelHandle get() const { return handle_; }
    ZelHandle release() {
        const ZelHandle handle = handle_;
        handle_ = 0;
        return handle;
    }
    void reset(ZelHandle handle) {
        close();
        handle_ = handle;
    }
    int32_t close() {
        const int32_t result = handle_ != 0 ? zelClose(handle_) : 0;
        handle_ = 0;
        return result;
    }

private:
    ZelHandle handle_;
};

// The lines of a profile as the stream library reads them. A line longer
// than a line buffer comes in pieces; text() is its first piece, which is all
// that reading and matching look at, and the pieces after it are passed over
// by next() or handed on one by one by nextPiece() to be copied.
class LineReader {
public:
    explicit LineReader(ZelHandle stream) : stream_(stream), ended_(stream == 0) {}

    bool next() {
        while (more_ && readPiece()) {
        }
        return readPiece();
    }
    bool nextPiece() { return more_ && readPiece(); }

    const char* text() const { return text_; }
    int32_t length() const { return length_; }
    // More of this line follows in further pieces.
    bool more() const { return more_; }
    // The line ended in a line ending, not at the end of the file.
    bool terminated() const { return terminated_; }
    // Lines read so far that ended in a line ending.
    int32_t endings() const { return endings_; }

private:
    // The byte before the stream's position, or -1.
    int previousByte() {
        if (zelSeek(stream_, -1, ZEL_SEEK_CUR) < 0) return -1;
        unsigned char c;
        return zelRead(stream_, &c, 1) == 1 ? c : -1;
    }

    bool readPiece() {
        more_ = false;
        terminated_ = true;
        if (ended_) return false;
        const int32_t result = zelReadLine(stream_, text_, kLineSize);
        length_ = static_cast<int32_t>(std::strlen(text_));
        if (result < 0) {
            // The end of the stream. What it stopped after tells whether the
            // last line had an ending, and a CR as the very last byte after
            // a complete line is an empty line of its own.
            ended_ = true;
            const int last = previousByte();
            if (length_ == 0 && last != '\r') return false;
            terminated_ = last == '\r' || last == '\n';
        } else if (static_cast<size_t>(length_) == kPiece) {
            // A full buffer either ended with the line or cut it: the byte
            // just consumed is a line ending only in the first case.
            const int last = previousByte();
            more_ = last != '\r' && last != '\n';
        }
        if (terminated_ && !more_) ++endings_;
        return true;
    }

    ZelHandle stream_;
    bool ended_;
    bool more_ = false;
    bool terminated_ = true;
    int32_t endings_ = 0;
    char text_[kLineSize] = "";
    int32_t length_ = 0;
};

// text cut to size - 1 characters into buffer: the number of characters placed.
int32_t copyCut(char* buffer, const char* text, int32_t size) {
    const size_t length = std::strlen(text);
    const size_t n =
        length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

// The section name as headers are compared: cleaned, into out. False when no
// line could carry it (longer than a line, or nothing left after cleaning).
bool cleanSectionName(const char* section, char (&out)[kLineSize]) {
    const size_t length = std::strlen(section);
    if (length > kPiece) return false;
    std::memcpy(out, section, length + 1);
    stripChars(out, ZEL_STRIP_HEADER);
    return out[0] != '\0';
}

// Cleaning only removes characters: blanks, brackets, quotes and line
// breaks in front of the first character that stays. A line whose first
// other character differs from the name's cannot match, and most lines of a
// profile are passed over without being cleaned. (A doubled quote leaves a
// quote in front, so a name that starts with one is always compared in full.)
bool cannotMatch(const char* line, const char* wanted) {
    if (wanted[0] == '"') return false;
    const char* c = line;
    while (*c == ' ' || *c == '[' || *c == ']' || *c == '"' || *c == '\r' || *c == '\n') ++c;
    return std::toupper(static_cast<unsigned char>(*c)) !=
           std::toupper(static_cast<unsigned char>(wanted[0]));
}

bool headerMatches(const char* line, const char* wanted) {
    if (cannotMatch(line, wanted)) return false;
    char work[kLineSize];
    std::memcpy(work, line, std::strlen(line) + 1);
    stripChars(work, ZEL_STRIP_HEADER);
    return stricmp(work, wanted) == 0;
}

// The key and the value of an entry line, split in work; false for lines that
// are no entry (empty after cleaning, or nothing but "=").
bool splitEntry(const char* line, char (&work)[kLineSize], char** key, char** value) {
    std::memcpy(work, line, std::strlen(line) + 1);
    stripChars(work, ZEL_STRIP_ENTRY);
    char* start = work;
    while (*start == '=') ++start;
    if (*start == '\0') return false;
    char* equals = std::strchr(start, '=');
    if (equals != nullptr) {
        *equals = '\0';
        *value = equals + 1;
    } else {
        *value = start + std::strlen(start);
    }
    *key = start;
    return true;
}

// Keys appended to a list-mode buffer: each NUL-terminated, one more NUL at the end.
class KeyList {
public:
    KeyList(char* buffer, int32_t size) : buffer_(buffer), size_(size) {}

    // False when the key did not fit: the list is then cut and closed.
    bool add(const char* key) {
        if (offset_ == 0) std::memset(buffer_, 0, static_cast<size_t>(size_));
        const int64_t length = static_cast<int64_t>(std::strlen(key));
        if (offset_ + length + 1 < size_) {
            std::memcpy(buffer_ + offset_, key, static_cast<size_t>(length));
            buffer_[offset_ + length] = '\0';
            buffer_[offset_ + length + 1] = '\0';
            offset_ += length + 1;
            total_ += length;
            return true;
        }
        const int64_t room = size_ - offset_;
        std::memcpy(buffer_ + offset_, key, static_cast<size_t>(length < room ? length : room));
        buffer_[size_ - 1] = '\0';
        if (size_ >= 2) buffer_[size_ - 2] = '\0';
        return false;
    }

    bool empty() const { return offset_ == 0; }
    int32_t total() const { return static_cast<int32_t>(total_); }

private:
    char* buffer_;
    int64_t size_;
    int64_t offset_ = 0;
    int64_t total_ = 0;
};

}  // namespace

extern "C" int32_t GetPrivateProfileString(const char* section, const char* key,
                                           const char* defaultValue, char* buffer, int32_t size,
                                           const char* file) {
    if (section == nullptr || section[0] == '\0' || defaultValue == nullptr || buffer == nullptr ||
        size < 1)
        return 0;
    std::memset(buffer, 0, static_cast<size_t>(size));
    const int32_t fallback = copyCut(buffer, defaultValue, size);

    char wanted[kLineSize];
    if (file == nullptr || !cleanSectionName(section, wanted)) return fallback;
    // With size 0 INIopen only reads the name.
    Stream in(INIopen(const_cast<char*>(file), 0, ZEL_OPEN_READ));
    if (in.get() == 0) return fallback;

    LineReader lines(in.get());
    KeyList list(buffer, size);
    bool inside = false;
    char work[kLineSize];
    while (lines.next()) {
        if (!inside) {
            // Any line may open the section, bracketed or bare.
            inside = headerMatches(lines.text(), wanted);
            continue;
        }
        if (lines.text()[0] == '[') {
            // Ends the section; it is not itself taken for a header.
            inside = false;
            continue;
        }
        char* entryKey;
        char* value;
        if (!splitEntry(lines.text(), work, &entryKey, &value)) continue;
        if (key == nullptr) {
            if (!list.add(entryKey)) return size - 1;
            continue;
        }
        if (stricmp(entryKey, key) != 0) continue;
        stripLdgTrlg(value, '"');
        std::memset(buffer, 0, static_cast<size_t>(size));
        return copyCut(buffer, value, size);
    }
    return key == nullptr && !list.empty() ? list.total() : fallback;
}

extern "C" int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                                        const char* file) {
    char value[32];
    if (GetPrivateProfileString(section, key, "", value, sizeof value, file) == 0)
        return defaultValue;
    int32_t number = 0;
    return StrIsAnInteger(value, &number) ? number : 0;
}

extern "C" int32_t GetProfileString(const char* section, const char* key, const char* defaultValue,
                                    char* buffer, int32_t size) {
    return GetPrivateProfileString(section, key, defaultValue, buffer, size, ZEL_SHARED_PROFILE);
}

extern "C" int32_t GetProfileInt(const char* section, const char* key, int32_t defaultValue) {
    return GetPrivateProfileInt(section, key, defaultValue, ZEL_SHARED_PROFILE);
}

extern "C" int32_t WriteProfileString(const char* section, const char* key, const char* value) {
    return WritePrivateProfileString(section, key, value, ZEL_SHARED_PROFILE);
}

// ---------------------------------------------------------------------------
// Rewriting profiles.

namespace {

// "[name]" for a cleaned section name, its quotes doubled so that reading
// cleans the header back to the same name; -1 when the line would not fit.
int32_t headerLine(const char* name, char (&out)[kLineSize]) {
    size_t n = 0;
    out[n++] = '[';
    for (const char* c = name; *c != '\0'; ++c) {
        if (n + (*c == '"' ? 2 : 1) + 1 > kPiece) return -1;
        if (*c == '"') out[n++] = '"';
        out[n++] = *c;
    }
    out[n++] = ']';
    out[n] = '\0';
    return static_cast<int32_t>(n);
}

// Lines into the new profile; remembers the first failure, after which
// nothing more is written.
class LineWriter {
public:
    explicit LineWriter(ZelHandle stream) : stream_(stream) {}

    bool failed() const { return failed_; }

    void line(const char* text, int32_t length, bool terminated = true) {
        begin();
        write(text, length);
        finish(terminated);
    }

    // The reader's current line as it stands, every piece of it.
    void copy(LineReader& lines) {
        begin();
        write(lines.text(), lines.length());
        while (lines.nextPiece()) write(lines.text(), lines.length());
        finish(lines.terminated());
    }

    void entry(const char* key, const char* value) {
        char text[kLineSize];
        const int n = std::snprintf(text, sizeof text, "%s=%s", key, value);
        line(text, n);
    }

private:
    void write(const char* text, int32_t length) {
        if (!failed_ && length > 0 && zelWrite(stream_, text, length) != length) failed_ = true;
    }
    void ending() {
        if (!failed_ && zelWriteLine(stream_, "", 0) != 0) failed_ = true;
    }
    // A line after one that had no ending (the old last line) needs one now.
    void begin() {
        if (open_) ending();
        open_ = false;
    }
    void finish(bool terminated) {
        if (terminated)
            ending();
        else
            open_ = true;
    }

    ZelHandle stream_;
    bool failed_ = false;
    bool open_ = false;
};

// One pass over the old profile into the new one.
class Rewriter {
public:
    Rewriter(ZelHandle in, ZelHandle out, const char* wanted, const char* key, const char* value)
        : lines_(in), out_(out), wanted_(wanted), key_(key), value_(value) {}

    // Whether anything was set or deleted; out().failed() tells whether the
    // new profile is complete.
    bool run() {
        bool have = lines_.next();
        // The header that ends a section is copied, not examined, so that a
        // section of the same name right after it is left alone, as reading
        // does.
        bool examine = true;
        while (have) {
            if (examine && isHeader(lines_.text()) && headerMatches(lines_.text(), wanted_)) {
                have = section();
                examine = false;
                continue;
            }
            examine = true;
            out_.copy(lines_);
            have = lines_.next();
        }
        if (key_ != nullptr && value_ != nullptr && !changed_) {
            char header[kLineSize];
            const int32_t n = headerLine(wanted_, header);
            out_.line("", 0);
            out_.line(header, n);
            out_.entry(key_, value_);
            changed_ = true;
        }
        return changed_;
    }

    const LineWriter& out() const { return out_; }
    const LineReader& lines() const { return lines_; }

private:
    // Only bracketed lines are headers here.
    static bool isHeader(const char* line) { return line[0] == '['; }

    // Cut at the first "=", then at the first ";", trimmed: Key = x matches Key.
    bool keyMatches(const char* line) const {
        char work[kLineSize];
        std::memcpy(work, line, std::strlen(line) + 1);
        if (char* equals = std::strchr(work, '=')) *equals = '\0';
        stripComments(work);
        stripLdgTrlg(work, ' ');
        return stricmp(work, key_) == 0;
    }

    // The reader stands at a matching header. Handles its section and returns
    // whether a line follows, the reader then standing at the next header.
    bool section() {
        bool have;
        if (key_ == nullptr) {
            changed_ = true;
            while ((have = lines_.next()) && !isHeader(lines_.text())) {
            }
            return have;
        }
        if (value_ == nullptr) return deleteKey();

        out_.copy(lines_);
        bool replaced = false;
        while ((have = lines_.next()) && !isHeader(lines_.text())) {
            if (keyMatches(lines_.text())) {
                out_.entry(key_, value_);
                replaced = true;
                continue;
            }
            out_.copy(lines_);
        }
        if (!replaced) out_.entry(key_, value_);
        changed_ = true;
        return have;
    }

    // The header waits for the first line that stays: a section that loses
    // all its lines loses its header too. One that loses nothing keeps it,
    // even when it had no lines, and so does a header too long to hold back.
    bool deleteKey() {
        char header[kLineSize];
        bool held = !lines_.more();
        const bool headerTerminated = lines_.terminated();
        if (held)
            std::memcpy(header, lines_.text(), static_cast<size_t>(lines_.length()) + 1);
        else
            out_.copy(lines_);
        bool dropped = false;
        bool have;
        while ((have = lines_.next()) && !isHeader(lines_.text())) {
            if (keyMatches(lines_.text())) {
                dropped = changed_ = true;
                continue;
            }
            if (held) out_.line(header, static_cast<int32_t>(std::strlen(header)));
            held = false;
            out_.copy(lines_);
        }
        if (held && !dropped)
            out_.line(header, static_cast<int32_t>(std::strlen(header)), headerTerminated);
        return have;
    }

    LineReader lines_;
    LineWriter out_;
    const char* wanted_;
    const char* key_;
    const char* value_;
    bool changed_ = false;
};

bool hasLineBreak(const char* text) {
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

bool exists(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0;
}

// The temporary file beside the profile: removed unless it took the profile's place.
class TempFile {
public:
    explicit TempFile(const char* name) : name_(name) {}
    ~TempFile() {
        if (name_ != nullptr) ::unlink(name_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    void keep() { name_ = nullptr; }

private:
    const char* name_;
};

// Beside the profile: the lock file that writers take in turn, and the one
// name a new profile is made under. Only the writer holding the lock makes a
// new profile, so one found under that name is what a killed writer left.
constexpr char kLockSuffix[] = ".lock";
constexpr char kTempSuffix[] = ".~rewrite";

// The file a rewrite replaces: where the profile was found (through a link,
// the file linked to), else the name as given. False when there is none to
// write: a profile that is there but cannot be read is never replaced.
bool locateProfile(const char* file, char (&target)[PATH_MAX]) {
    char path[ZEL_PROFILE_PATH_LEN];
    if (std::strlen(file) >= sizeof path) return false;
    std::memcpy(path, file, std::strlen(file) + 1);
    Stream in(INIopen(path, sizeof path, ZEL_OPEN_READ));
    if (in.get() == 0) {
        char inDirectory[ZEL_PROFILE_LINE_LEN];
        if (exists(file) ||
            (zel::profile::inInidir(file, inDirectory, sizeof inDirectory) && exists(inDirectory)))
            return false;
        return std::snprintf(target, sizeof target, "%s", file) < static_cast<int>(sizeof target);
    }
    // The new profile is made beside the file it replaces, so that it takes
    // its place in one step.
    struct stat link;
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
        return ::realpath(path, target) != nullptr;
    return std::snprintf(target, sizeof target, "%s", path) < static_cast<int>(sizeof target);
}

// Holds the lock of the profile target: an advisory lock on the lock file
// beside it, for the read, the rewrite and the rename, so that writers side
// by side each start from what the one before them left. Readers take no
// lock: the rename shows them the old profile or the new one, whole.
class ProfileLock {
public:
    ProfileLock() = default;
    ~ProfileLock() {
        if (fd >= 0) ::close(fd);  // the lock goes with the descriptor
    }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    int fd = -1;
};

bool lockProfile(const char* target, ProfileLock* lock) {
    char name[PATH_MAX + sizeof kLockSuffix];
    if (std::snprintf(name, sizeof name, "%s%s", target, kLockSuffix) >=
        static_cast<int>(sizeof name))
        return false;
    // Read-only is enough for the lock, so that any writer who may read it can take it.
    lock->fd = ::open(name, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (lock->fd < 0) return false;
    int taken;
    do taken = ::flock(lock->fd, LOCK_EX);
    while (taken != 0 && errno == EINTR);
    return taken == 0;
}

// Opens the old profile, under the lock. False when it is there but cannot be
// read or is no regular file; *existed says whether there is one.
bool readProfile(const char* target, Stream* in, struct stat* old, bool* existed) {
    *existed = false;
    Stream opened(zel::profile::openPath(target, ZEL_OPEN_READ));
    if (opened.get() == 0) return !exists(target);
    if (::stat(target, old) != 0 || !S_ISREG(old->st_mode)) return false;
    in->reset(opened.release());
    *existed = true;
    return true;
}

// Creates the empty temporary file under its one name, removing what a
// killed writer left there first: only a regular file of this user, and only
// while holding the lock, so that no live writer's file is ever taken.
bool makeTemp(const char* target, char (&temp)[PATH_MAX + sizeof kTempSuffix]) {
    if (std::snprintf(temp, sizeof temp, "%s%s", target, kTempSuffix) >=
        static_cast<int>(sizeof temp))
        return false;
    struct stat stale;
    if (::lstat(temp, &stale) == 0 && S_ISREG(stale.st_mode) && stale.st_uid == ::geteuid())
        ::unlink(temp);
    const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Writes the new profile into temp from the old one (none when in is 0).
// False when it could not be made whole; *changed says whether anything was
// set or deleted.
bool rewriteProfile(ZelHandle in, const char* temp, const char* wanted, const char* key,
                    const char* value, bool* changed) {
    Stream out(zel::profile::openPath(temp, ZEL_OPEN_CREATE));
    if (out.get() == 0) return false;
    const int32_t format = in != 0 ? zelGetLineFormat(in) : -1;
    // A profile without any line ending has no convention to keep.
    if (format >= 0) zelSetLineFormat(out.get(), static_cast<int16_t>(format));

    Rewriter rewriter(in, out.get(), wanted, key, value);
    *changed = rewriter.run();
    if (rewriter.out().failed()) return false;
    // No ending found, yet lines that end: the look for the convention was
    // cut short by a failed read.
    if (format < 0 && rewriter.lines().endings() > 0) return false;
    if (in != 0) {
        // A read that failed ends the lines early: all of the old profile
        // must have been read, or the new one would lack the rest.
        const int32_t position = zelSeek(in, 0, ZEL_SEEK_CUR);
        if (position < 0 || position != zelSeek(in, 0, ZEL_SEEK_END)) return false;
    }
    return out.close() == 0;
}

// Gives the new profile the old one's permissions (or those a newly created
// file gets), puts it on disk and then in the old one's place.
bool renameProfile(const char* temp, const char* target, const struct stat* old) {
    mode_t mode;
    if (old != nullptr) {
        mode = old->st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::chmod(temp, mode) != 0) return false;
    if (old != nullptr && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        // Only a privileged writer can hand the file back; others keep theirs,
        // so a refusal is no failure.
        [[maybe_unused]] const int handedBack = ::chown(temp, old->st_uid, old->st_gid);
    }
    const int fd = ::open(temp, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced && std::rename(temp, target) == 0;
}

}  // namespace

extern "C" int32_t WritePrivateProfileString(const char* section, const char* key,
                                             const char* value, const char* file) {
    constexpr int32_t kWritten = 0;
    constexpr int32_t kUnchanged = 1;
    if (section == nullptr || file == nullptr || file[0] == '\0') return kUnchanged;
    // An empty key would match every blank and comment line of the section.
    if (key != nullptr && key[0] == '\0') return kUnchanged;
    // A line break would start lines of its own: another entry, another section.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) return kUnchanged;
    char wanted[kLineSize];
    if (!cleanSectionName(section, wanted)) return kUnchanged;
    // What no line can hold is not written, rather than written to be read back cut.
    char header[kLineSize];
    if (key != nullptr && value != nullptr &&
        (std::strlen(key) + 1 + std::strlen(value) > kPiece || headerLine(wanted, header) < 0))
        return kUnchanged;

    char target[PATH_MAX];
    if (!locateProfile(file, target)) return kUnchanged;
    ProfileLock lock;
    if (!lockProfile(target, &lock)) return kUnchanged;
    Stream in(0);
    struct stat old;
    bool existed;
    if (!readProfile(target, &in, &old, &existed)) return kUnchanged;
    char temp[PATH_MAX + sizeof kTempSuffix];
    if (!makeTemp(target, temp)) return kUnchanged;
    TempFile tempFile(temp);
    bool changed;
    if (!rewriteProfile(in.get(), temp, wanted, key, value, &changed)) return kUnchanged;
    in.close();
    // Nothing to set or delete: the profile stays as it was, to the byte.
    if (existed && !changed) return kWritten;
    if (!renameProfile(temp, target, existed ? &old : nullptr)) return kUnchanged;
    tempFile.keep();
    return kWritten;
}
