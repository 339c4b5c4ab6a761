/*
 * Takes an exclusive, non-blocking flock on a per-user file and keeps the descriptor open for as
 * long as the lock should last. Any failure is recorded as a reason, and only EWOULDBLOCK marks
 * another holder.
 */
#include "InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vren::app
{
InstanceLock::InstanceLock(const juce::File& file)
{
    (void)file.getParentDirectory().createDirectory();
    // O_NOFOLLOW makes open fail when the file itself is a symbolic link, and O_CLOEXEC keeps
    // programs started later from inheriting the descriptor.
    const int fd =
        ::open(file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        reason = "cannot open " + file.getFullPathName() + ": " + juce::String(std::strerror(errno));
        return;
    }
    // flock belongs to the open descriptor, so a second object in the same process also gets
    // EWOULDBLOCK.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        elsewhere = errno == EWOULDBLOCK;
        reason = elsewhere
                     ? "another copy holds " + file.getFullPathName()
                     : "cannot lock " + file.getFullPathName() + ": " + juce::String(std::strerror(errno));
        ::close(fd);
        return;
    }
    // For whoever looks: which process runs.
    const auto pid = juce::String(static_cast<int>(::getpid())) + "\n";
    if (::ftruncate(fd, 0) == 0)
        (void)!::write(fd, pid.toRawUTF8(), pid.getNumBytesAsUTF8());
    descriptor = fd;
}

InstanceLock::~InstanceLock()
{
    if (descriptor >= 0)
        ::close(descriptor); // releases the lock
}

} // namespace vren::app
