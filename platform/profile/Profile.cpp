/*
 * Parses ini text into an index of section byte ranges and answers look-ups by rescanning the
 * matching range. Document keeps the text once; Parse records where section bodies lie, and
 * VisitEntries walks a body for Find, Keys, Entries and HasEntries. Writing works on plain text
 * instead: Locate finds the offsets, SetValue and RemoveValue splice the bytes, and EditFile wraps
 * read, edit and replacement in one folder lock. Both sides share SectionOf, EntryOf and
 * SameName-style case folding, so they must keep agreeing on what a line means. The path-taking
 * functions load the file anew on each call.
 */
#include "platform/Profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::profile {
namespace {

// The '\r' matters here: LineCursor splits at '\n' alone, so trimming is what takes the rest of a
// CR LF end off names and values.
constexpr std::string_view kBlanks = " \t\r\n";

// Returns a view into `s`, so it lives no longer than the caller's text; nothing but blanks gives
// an empty view.
std::string_view Trim(std::string_view s) {
    const std::size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos)
        return {};
    const std::size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// ASCII letters compare without regard to case; every other byte as it is.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Folds the same ASCII letters as SameName, so the map keys of Parse and the comparisons in Locate
// match the same section names.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Walks the lines of a text without copying them; a line excludes its end.
struct LineCursor {
    std::string_view text;
    // Offset in `text` of the next unread line; a caller may start it past 0 to begin in the
    // middle.
    std::size_t at = 0;
    // The next line and the offset just past its end (after the '\n').
    bool Next(std::string_view& line, std::size_t& lineBegin, std::size_t& lineNext) {
        if (at >= text.size())
            return false;
        lineBegin = at;
        std::size_t end = text.find('\n', at);
        // A last line without '\n' is still delivered, with its end at the text's size; text that
        // ends in '\n' yields no extra empty line.
        lineNext = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        line = text.substr(at, end - at);
        at = lineNext;
        return true;
    }
};

// The section a line opens ("[name]"), or false.
bool SectionOf(std::string_view line, std::string_view& name) {
    const std::string_view t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    // The first ']' closes the name and whatever follows it is ignored; "[ a ] x" opens "a".
    // Without a ']' the line is no header.
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// The key and value of a "key=value" line, or false.
bool EntryOf(std::string_view line, std::string_view& key, std::string_view& value) {
    // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    // One outer pair of quotes is removed after trimming, so blanks inside the quotes survive. The
    // size test keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return !key.empty();
}

// Calls `visit(key, value)` for each entry of the section body `range` of
// `text` in file order until it returns true; true when one did (false for a
// missing section).
template <class Range, class Visit>
bool VisitEntries(std::string_view text, const std::optional<Range>& range, Visit&& visit) {
    if (!range)
        return false;
    // The text is cut at the range's end but not at its start, so the offsets in the range stay
    // valid as they are.
    LineCursor cursor{text.substr(0, range->end), range->begin};
    std::string_view line, k, v;
    std::size_t begin, next;
    while (cursor.Next(line, begin, next))
        if (EntryOf(line, k, v) && visit(k, v))
            return true;
    return false;
}

// `size` counts a terminating NUL as a fixed buffer would: "abcdef" with size 5 gives "abcd", size
// 1 gives an empty string, and 0 means no limit.
std::string Cut(std::string_view s, std::size_t size) {
    if (size == 0)
        return std::string(s);
    return std::string(s.substr(0, std::min(s.size(), size - 1)));
}

// An exclusive lock on the folder of an ini file, held while it is rewritten.
class FolderLock {
public:
    // Locks the folder rather than the file because ReplaceFile renames a new file over the old
    // one, and a lock on the old file would not hold back a writer that opens the new one.
    explicit FolderLock(const std::string& folder)
        : m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // Waits until the lock is free. A signal merely restarts the wait; another error closes
        // the descriptor, and the -1 both ends the loop and makes Held false.
        while (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderLock() {
        if (m_fd >= 0)
            close(m_fd); // releases the lock
    }
    // A copy would close the same descriptor twice and release the lock early.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd;
};

// "a.ini" gives ".", "/a.ini" gives "/", and "/etc/a.ini" gives "/etc".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Created once on first use, which C++ makes thread-safe for a local static, and kept until the
// process ends.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

} // namespace

int32_t ParseInt(std::string_view text, int32_t fallback) {
    text = Trim(text);
    if (text.empty())
        return fallback;
    std::size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    int64_t value = 0;
    // Stops at the first byte that is no digit: "12px" gives 12, and a sign alone gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at each digit also keeps the 64-bit value from overflowing on long digit runs.
        // The limit is 2147483648, so "-2147483649" ends as -2147483648 and "2147483648" as
        // 2147483647.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1; // the C library clamps; keep the sign's limit
    }
    if (negative)
        return int32_t(std::max<int64_t>(-value, INT32_MIN));
    return int32_t(std::min<int64_t>(value, INT32_MAX));
}

double ParseDouble(std::string_view text) {
    // The conversion needs a terminating NUL, which a view does not promise; the cap bounds the
    // copy for very long values.
    const std::string copy(text.substr(0, std::min<std::size_t>(text.size(), 512)));
    return strtod_l(copy.c_str(), nullptr, CLocale());
}

// ---- Document -------------------------------------------------------------

void Document::Parse(std::string text) {
    m_sText = std::move(text);
    m_Sections.clear();
    m_SectionOrder.clear();
    LineCursor cursor{m_sText};
    std::string_view line, name;
    std::size_t begin = 0, next = 0;
    // Points at the range still waiting for its end. Elements of an unordered_map stay in place
    // when it rehashes, so the pointer survives later insertions.
    Range* open = nullptr;
    while (cursor.Next(line, begin, next)) {
        if (!SectionOf(line, name))
            continue;
        if (open)
            open->end = begin;
        open = nullptr;
        // The body starts after the header and provisionally runs to the end of the text; the next
        // header shortens it. In "[A]\nx=1\n[B]\n" section A starts as 4..12 and becomes 4..8 when
        // "[B]" is met at 8.
        auto [it, added] = m_Sections.try_emplace(Lower(name), Range{next, m_sText.size()});
        // A repeated name adds nothing and leaves `open` null, so the lines under the later header
        // belong to no section.
        if (added) {
            open = &it->second;
            m_SectionOrder.emplace_back(name);
        }
    }
}

bool Document::Load(const std::string& path, std::string* error) {
    std::string text;
    const bool ok = ReadFile(path, text, error);
    // A failed read parses an empty text, so the previous file's values do not linger.
    Parse(ok ? std::move(text) : std::string());
    return ok;
}

std::optional<Document::Range> Document::SectionRange(std::string_view section) const {
    const auto it = m_Sections.find(Lower(Trim(section)));
    if (it == m_Sections.end())
        return std::nullopt;
    return it->second;
}

// The view points into m_sText and is valid until the document is parsed, loaded, set or
// destroyed.
std::optional<std::string_view> Document::Find(std::string_view section,
                                               std::string_view key) const {
    const std::string_view want = Trim(key);
    std::optional<std::string_view> found;
    VisitEntries(m_sText, SectionRange(section), [&](std::string_view k, std::string_view v) {
        if (!SameName(k, want))
            return false;
        found = v;
        return true;
    });
    return found;
}

std::string Document::GetString(std::string_view section, std::string_view key,
                                std::string_view fallback, std::size_t size) const {
    const auto value = Find(section, key);
    // The cut applies to the fallback as well as to a found value.
    return Cut(value ? *value : fallback, size);
}

int32_t Document::GetInt(std::string_view section, std::string_view key, int32_t fallback) const {
    const auto value = Find(section, key);
    // A key that is present but empty also yields `fallback`, through ParseInt.
    return value ? ParseInt(*value, fallback) : fallback;
}

std::vector<std::string> Document::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    VisitEntries(m_sText, SectionRange(section), [&](std::string_view k, std::string_view) {
        keys.emplace_back(k);
        // Returning false keeps the walk going to the end of the section, so a repeated key is
        // listed each time it occurs.
        return false;
    });
    return keys;
}

std::vector<std::string> Document::Entries(std::string_view section) const {
    std::vector<std::string> entries;
    VisitEntries(m_sText, SectionRange(section), [&](std::string_view k, std::string_view v) {
        // Rebuilt from the trimmed parts: `k = "v"` comes out as "k=v".
        entries.push_back(std::string(k) + "=" + std::string(v));
        return false;
    });
    return entries;
}

bool Document::HasEntries(std::string_view section) const {
    return VisitEntries(m_sText, SectionRange(section),
                        [](std::string_view, std::string_view) { return true; });
}

std::vector<std::string> Document::Sections() const {
    return m_SectionOrder;
}

void Document::Set(std::string_view section, std::string_view key, std::string_view value) {
    // The text is moved out, edited and parsed again because an edit shifts the offsets of the
    // sections behind it.
    std::string text = std::move(m_sText);
    SetValue(text, section, key, value);
    Parse(std::move(text));
}

// ---- text edits -----------------------------------------------------------

namespace {

// Byte offsets into the text that Locate scanned; npos means not found. They are stale after the
// first edit.
struct Located {
    bool crlf = false;
    std::size_t sectionNext = std::string::npos; // just past the section's line
    std::size_t lastEnd = std::string::npos;     // just past its last non-blank line
    std::size_t keyBegin = std::string::npos, keyNext = std::string::npos;
};

Located Locate(std::string_view text, std::string_view section, std::string_view key) {
    Located at;
    const std::size_t firstEnd = text.find('\n');
    // The first line alone decides the line end used for new lines.
    at.crlf = firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';
    const std::string_view wantSection = Trim(section), wantKey = Trim(key);
    LineCursor cursor{text};
    std::string_view line, name, k, v;
    std::size_t begin, next;
    while (cursor.Next(line, begin, next)) {
        if (SectionOf(line, name)) {
            // The next header ends the search, so a later section of the same name is not touched,
            // as in Parse.
            if (at.sectionNext != std::string::npos)
                break;
            // An empty section gets its insertion point right after its header.
            if (SameName(name, wantSection))
                at.sectionNext = at.lastEnd = next;
        } else if (at.sectionNext != std::string::npos) {
            // Leaves trailing blank lines behind the insertion point, so a new key joins the
            // entries and the gap before the next section stays.
            if (!Trim(line).empty())
                at.lastEnd = next;
            if (at.keyBegin == std::string::npos && EntryOf(line, k, v) && SameName(k, wantKey)) {
                at.keyBegin = begin;
                at.keyNext = next;
            }
        }
    }
    return at;
}

} // namespace

void SetValue(std::string& text, std::string_view section, std::string_view key,
              std::string_view value) {
    const Located at = Locate(text, section, key);
    const std::string eol = at.crlf ? "\r\n" : "\n";
    const std::string entry = std::string(Trim(key)) + "=" + std::string(value) + eol;
    if (at.keyBegin != std::string::npos) {
        // The whole line is replaced, its end included, so the old spacing around '=' is not kept.
        text.replace(at.keyBegin, at.keyNext - at.keyBegin, entry);
        return;
    }
    if (at.sectionNext != std::string::npos) {
        std::size_t where = at.lastEnd;
        std::string insert = entry;
        // For "[s]\na=1" and a new b=2, the insertion point is 7, after the '1'; a line end goes
        // in first so that the two entries do not run together.
        if (where > 0 && text[where - 1] != '\n') // the last line had no end
            insert = eol + insert;
        text.insert(where, insert);
        return;
    }
    if (!text.empty() && text.back() != '\n')
        text += eol;
    if (!Trim(text).empty()) {
        // Keep one blank line between sections, as the files are laid out.
        const std::size_t lastLine = text.find_last_not_of(kBlanks);
        const std::size_t blanks = text.size() - lastLine - 1;
        // Trailing blanks no longer than one line end mean no blank line yet. "a=1\n" has 1 and
        // gets another "\n"; "a=1\n\n" has 2 and is left alone.
        if (blanks <= eol.size())
            text += eol;
    }
    text.append(1, '[').append(Trim(section)).append(1, ']').append(eol).append(entry);
}

void RemoveValue(std::string& text, std::string_view section, std::string_view key) {
    const Located at = Locate(text, section, key);
    if (at.keyBegin != std::string::npos)
        text.erase(at.keyBegin, at.keyNext - at.keyBegin);
}

// ---- files ----------------------------------------------------------------

bool ReadFile(const std::string& path, std::string& text, std::string* error) {
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto fail = [&](const std::string& why) {
        if (error)
            *error = path + ": " + why;
        text.clear();
        return false;
    };
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat st {};
    // Checks the opened descriptor, not the path, so the file examined is the one that is read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail("not a regular file");
    }
    if (std::uint64_t(st.st_size) > kMaxFileSize) {
        close(fd);
        std::string why = "larger than ";
        why += std::to_string(kMaxFileSize);
        why += " bytes";
        return fail(why);
    }
    // The size is fixed here; bytes appended to the file during the read are not picked up.
    text.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    close(fd);
    text.resize(done); // a file that shrank while read keeps what was there
    return true;
}

bool ReplaceFile(const std::string& path, std::string_view text) {
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // mkstemp fills in the X characters in place, so `pattern` then holds the real name.
    std::string pattern = FolderOf(path) + "/.ini.XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    struct stat st {};
    // mkstemp creates the file for its owner alone, so the old file's mode is carried over, or
    // 0644 for a new file.
    const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = fchmod(fd, mode) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += std::size_t(n);
    }
    // The data is flushed before the rename, so a crash should not leave the final name on
    // unwritten contents.
    ok = ok && fsync(fd) == 0;
    // close stands first so that the descriptor is released after an earlier failure too.
    ok = (close(fd) == 0) && ok;
    if (ok)
        ok = std::rename(pattern.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(pattern.c_str());
    return ok;
}

bool EditFile(const std::string& path, const std::function<bool(std::string& text)>& edit) {
    // The lock spans read, edit and replacement, so no other locked writer's change is lost
    // between them. `edit` must not edit a file in the same folder through here: the second lock
    // would wait for the first forever.
    FolderLock lock(FolderOf(path));
    if (!lock.Held())
        return false;
    std::string text;
    // A missing file starts as empty text, but an existing one that cannot be read stops the edit;
    // otherwise it would be replaced by the new entries alone.
    if (access(path.c_str(), F_OK) == 0 && !ReadFile(path, text))
        return false;
    if (!edit(text))
        return false;
    return ReplaceFile(path, text);
}

std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& fallback, std::size_t size) {
    Document doc;
    // The result can be ignored: a failed load leaves an empty document, and the look-up then
    // gives the fallback.
    doc.Load(path);
    return doc.GetString(section, key, fallback, size);
}

int32_t GetInt(const std::string& path, const std::string& section, const std::string& key,
               int32_t fallback) {
    Document doc;
    doc.Load(path);
    return doc.GetInt(section, key, fallback);
}

std::vector<std::string> GetKeys(const std::string& path, const std::string& section) {
    Document doc;
    doc.Load(path);
    return doc.Keys(section);
}

std::size_t GetSection(const std::string& path, const std::string& section, char* buffer,
                       std::size_t size) {
    if (!buffer || size == 0)
        return 0;
    // Handled apart because `size` - 2 below would wrap around.
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    Document doc;
    doc.Load(path);
    std::size_t at = 0;
    for (const std::string& entry : doc.Entries(section)) {
        // Reserves the entry's NUL and the list's final one. With size 8 and entries "a=1" and
        // "b=2", the first needs 5 and fits, moving `at` to 4; the second needs 9, so 2 bytes "b="
        // are copied, bytes 6 and 7 become NUL and 6 is returned.
        if (at + entry.size() + 2 > size) {
            // Cut: as much of this entry as fits, then the two terminators.
            const std::size_t room = at < size - 2 ? size - 2 - at : 0;
            std::memcpy(buffer + at, entry.data(), room);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        std::memcpy(buffer + at, entry.data(), entry.size());
        at += entry.size();
        buffer[at++] = 0;
    }
    buffer[at] = 0;
    return at;
}

bool SectionHasEntries(const std::string& path, const std::string& section) {
    Document doc;
    doc.Load(path);
    return doc.HasEntries(section);
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value) {
    return EditFile(path, [&](std::string& text) {
        SetValue(text, section, key, value);
        return true;
    });
}

} // namespace platform::profile
