#include "runtime/files/MadeFiles.h"

#include "runtime/files/FileChecks.h"
#include "runtime/files/FileFailure.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varomel::runtime {

using Step = FileFailure::Step;

MadeFiles::~MadeFiles()
{
    for (Made &made : m_made) {
        made.remembered = {};
        ::close(made.fd);
    }
}

const MadeFiles::Made *MadeFiles::find(const std::string &path) const noexcept
{
    const auto found = std::find_if(m_made.begin(), m_made.end(),
                                    [&](const Made &made) { return made.path == path; });
    return found == m_made.end() ? nullptr : &*found;
}

bool MadeFiles::contains(const std::string &path) const noexcept
{
    return find(path) != nullptr;
}

void MadeFiles::forget(const std::string &path) noexcept
{
    if (const Made *found = find(path)) {
        Made &made = m_made[static_cast<size_t>(found - m_made.data())];
        made.remembered = {};
        ::close(made.fd);
        m_made.erase(m_made.begin() + (found - m_made.data()));
    }
}

int MadeFiles::make(const std::string &path)
{
    // The name gets a file of its own: an existing one, or a link, is removed first, and the
    // new file is made only where nothing stands, so a link planted in between is not followed
    // either. Another user's file is theirs, root's runs too: a link of theirs holds no data
    // and goes, as any link does.
    // Made whole, and known to the thread that takes the ending signals, before one is taken.
    const FolderChange change(m_signals);
    requireOwnOrAbsent(path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw FileFailure(Step::Create, errno);
    forget(path);
    // Kept open until the file is removed: made before the file, so that a lack of descriptors
    // fails before anything is made.
    const int kept = ::open("/", O_PATH | O_CLOEXEC);
    if (kept < 0)
        throw FileFailure(Step::Create, errno);
    // O_EXCL and O_NOFOLLOW: a new regular file of this very run's, or nothing.
    const int fd
        = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        const int error = errno;
        ::close(kept);
        throw FileFailure(Step::Create, error);
    }
    // From here on the file is ours, and a failure removes it.
    if (::dup3(fd, kept, O_CLOEXEC) < 0) {
        const int error = errno;
        ::close(kept);
        ::close(fd);
        ::unlink(path.c_str());
        throw FileFailure(Step::Create, error);
    }
    // Removed only while the name still stands for it.
    EndingSignals::Made remembered = m_signals.remember([path, kept] {
        if (checkName(AT_FDCWD, path.c_str(), kept) == NameStands)
            ::unlink(path.c_str());
    });
    m_made.push_back({path, kept, std::move(remembered)});
    return fd;
}

int MadeFiles::reopen(const std::string &path) const
{
    const Made *made = find(path);
    // Whoever may write the folder could have put another file or a link under the name.
    const int check = made ? checkName(AT_FDCWD, path.c_str(), made->fd) : NameTaken;
    if (check > 0)
        throw FileFailure(Step::Read, check);
    if (check != NameStands)
        throw FileFailure(Step::Read, 0, "it was replaced during the conversion");
    const int fd = ::fcntl(made->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw FileFailure(Step::Open, error);
    }
    return fd;
}

void MadeFiles::remove(const std::string &path)
{
    if (const Made *made = find(path)) {
        const int check = checkName(AT_FDCWD, path.c_str(), made->fd);
        if (check > 0)
            throw FileFailure(Step::Delete, check);
        if (check != NameStands) {
            // Another file has taken the name; ours is gone with it.
            forget(path);
            return;
        }
    }
    if (::unlink(path.c_str()) != 0)
        throw FileFailure(Step::Delete, errno);
    forget(path);
}

} // namespace varomel::runtime
