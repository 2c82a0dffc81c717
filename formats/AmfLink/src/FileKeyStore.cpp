/*
 * Reads the kit's private key from a file into memory and hands it out on request. Open must
 * succeed first; a store without a key answers every request with false. The caller asks for the
 * length, then passes a buffer of exactly that size.
 */
#include "FileKeyStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far above any key blob; a larger file is not a key.
constexpr off_t kMaxKeyBytes = 64 * 1024;

} // namespace

bool CFileKeyStore::Open(const std::string& path, std::string& error) {
    m_Key.clear();
    if (path.empty()) {
        error = "no dental-case key is provisioned";
        return false;
    }
    // O_NOFOLLOW refuses a link as the last path component, and O_CLOEXEC keeps the descriptor out
    // of programs started later.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = "cannot open the dental-case key \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // Checking the open descriptor, not the path, makes sure the file examined is the one read.
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok || !S_ISREG(st.st_mode) || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 ||
        st.st_uid != geteuid()) {
        close(fd);
        error = "the dental-case key \"" + path + "\" must be a file readable by its owner only";
        return false;
    }
    if (st.st_size <= 0 || st.st_size > kMaxKeyBytes) {
        close(fd);
        error = "the dental-case key \"" + path + "\" is empty or too large";
        return false;
    }
    m_Key.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    // read may return fewer bytes than asked, so it repeats until the size is reached; an early
    // end leaves the count short and fails below.
    while (got < m_Key.size()) {
        const ssize_t n = read(fd, m_Key.data() + got, m_Key.size() - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    close(fd);
    if (got != m_Key.size()) {
        m_Key.clear();
        error = "cannot read the dental-case key \"" + path + "\"";
        return false;
    }
    return true;
}

bool CFileKeyStore::GetPrivateKey(unsigned char* buffer, int* size) {
    if (!size)
        return false;
    const int keySize = int(m_Key.size());
    // A null buffer is a question for the length and succeeds if there is a key. A wrong size also
    // gets the right length back, but returns false.
    if (!buffer || *size != keySize) {
        const bool asked = !buffer;
        *size = keySize;
        return asked && keySize > 0;
    }
    std::memcpy(buffer, m_Key.data(), m_Key.size());
    return keySize > 0;
}
