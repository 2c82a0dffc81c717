#pragma once
// Values of ini files ("[section]" lines and "key=value" lines), read and
// written the way the system's configuration files have always been: sections
// and keys compare without regard to case, blanks around names and values are
// trimmed, a value in double quotes loses them, CR LF and LF line ends both
// read, and the first matching section and the first matching key in it count.
// Numbers are read in the C locale whatever the process locale.
//
// Files larger than kMaxFileSize are read as missing (a configuration file is
// tens of kilobytes); memory stays in proportion to the file: no copy per line.
//
// Thread rule: any thread. Writers of one folder are serialised by a lock on
// that folder (other processes included) and replace the file atomically, so
// readers never see a half-written file and concurrent writers lose no key.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::profile {

inline constexpr std::size_t kMaxFileSize = 8u << 20;

// Leading signed decimal of `text` as the ini integer reader takes it: `fallback`
// for an empty text, 0 for text that is not a number, clamped to 32 bits.
// Callers that read the value as unsigned cast it (-1 becomes 4294967295).
int32_t ParseInt(std::string_view text, int32_t fallback);
// The C library's text-to-double conversion in the C locale (0 for no number).
double ParseDouble(std::string_view text);

// A parsed ini text: read once, looked up many times. Thread rule: one thread
// at a time; const lookups from any number of threads.
class Document {
public:
    Document() = default;
    explicit Document(std::string text) { Parse(std::move(text)); }
    Document(const Document& other) { Parse(other.m_sText); }
    Document& operator=(const Document& other) {
        if (this != &other)
            Parse(other.m_sText);
        return *this;
    }

    void Parse(std::string text);
    // Loads a plain file; false (and an empty document) when it cannot be read
    // or is larger than kMaxFileSize.
    bool Load(const std::string& path, std::string* error = nullptr);
    const std::string& Text() const { return m_sText; }

    // The value, or nothing when the section or the key is missing.
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
    // The value or `fallback`, cut to `size` - 1 characters when `size` is not 0
    // (callers that read into fixed buffers rely on the cut).
    std::string GetString(std::string_view section, std::string_view key, std::string_view fallback,
                          std::size_t size = 0) const;
    // ParseInt of the value; `fallback` for a missing key.
    int32_t GetInt(std::string_view section, std::string_view key, int32_t fallback) const;
    // The keys of the section in file order (empty when it is missing).
    std::vector<std::string> Keys(std::string_view section) const;
    // The "key=value" lines of the section in file order.
    std::vector<std::string> Entries(std::string_view section) const;
    // True when the section exists and holds at least one entry.
    bool HasEntries(std::string_view section) const;
    // Section names in file order.
    std::vector<std::string> Sections() const;

    // Sets a value in the text, keeping every other line (see SetValue).
    void Set(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Range {
        std::size_t begin = 0, end = 0; // bytes of the section body
    };
    std::optional<Range> SectionRange(std::string_view section) const;

    std::string m_sText;
    std::unordered_map<std::string, Range> m_Sections; // lower-case name, first occurrence
    std::vector<std::string> m_SectionOrder;
};

// Sets `key` in `section` of an ini text, keeping every other line and the
// text's line ends; the key and the section are added when missing.
void SetValue(std::string& text, std::string_view section, std::string_view key,
              std::string_view value);
// Removes `key` from `section` (nothing when missing).
void RemoveValue(std::string& text, std::string_view section, std::string_view key);

// The value of `key` in `section` of the file at `path`, or `fallback` when the
// file, the section or the key is missing; cut to `size` - 1 when `size` is set.
std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& fallback = "", std::size_t size = 0);
int32_t GetInt(const std::string& path, const std::string& section, const std::string& key,
               int32_t fallback);
std::vector<std::string> GetKeys(const std::string& path, const std::string& section);
// The section as the buffer reader gives it: "key=value" entries each ended by
// a NUL, the list ended by a second NUL. When the entries do not fit `size`
// bytes, the list is cut and the result is `size` - 2. Returns the characters
// written before the final NUL.
std::size_t GetSection(const std::string& path, const std::string& section, char* buffer,
                       std::size_t size);
// True when the section exists and holds at least one entry.
bool SectionHasEntries(const std::string& path, const std::string& section);

// Sets `key` in `section` to `value`, keeping every other line as it was; the
// key, the section and the file are added when missing (the folder must
// exist). The new text is written to a temporary file in the same folder and
// renamed over the old one. False when the file cannot be written.
bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value);

// Runs `edit` on the file's text (empty when the file is missing) under the
// folder lock and replaces the file with the result when `edit` returns true.
// False when the lock, the read or the write fails, or `edit` declines.
bool EditFile(const std::string& path, const std::function<bool(std::string& text)>& edit);
// Reads a whole file of at most kMaxFileSize bytes.
bool ReadFile(const std::string& path, std::string& text, std::string* error = nullptr);
// Writes a whole file through a temporary file renamed over it (no lock).
bool ReplaceFile(const std::string& path, std::string_view text);

} // namespace platform::profile
