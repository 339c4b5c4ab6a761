#pragma once

#include <juce_core/juce_core.h>

namespace vren::app
{
/** The mark of the user's running copy of the application: an exclusive lock on a file of the user's own
    (see vren::app::instanceLockFile), held for as long as this object lives. The operating system drops it
    when the process ends however it ends, so a crash never leaves a stale lock behind, and the file is
    never inherited by the programs the application starts. Another user's copy, or a test run with its
    own folders, has a lock file of its own. */
class InstanceLock
{
public:
    /** Tries to take the lock; see held(). The file's folder is created when missing. */
    explicit InstanceLock(const juce::File& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /** Whether another copy of the user's holds the lock. A lock file that cannot be opened or locked at
        all (then why() says so) does not keep the application from playing. */
    bool heldElsewhere() const noexcept { return elsewhere; }
    bool held() const noexcept { return descriptor >= 0; }
    const juce::String& why() const noexcept { return reason; }

private:
    int descriptor = -1;
    bool elsewhere = false;
    juce::String reason;
};

} // namespace vren::app
