#pragma once

#include "Catalogue.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vren::app
{

/** Reads a library's catalogue on a thread of its own (an index may hold tens of thousands of cards), and
    delivers it on the message thread. Only the newest request is delivered: a reload asked for while
    another is read supersedes it. Nothing is delivered once the loader is gone. */
class CatalogueLoader : private juce::Thread
{
public:
    using Catalogue = std::shared_ptr<const vren::library::Catalogue>;

    /** Message thread: delivered is called on the message thread with each catalogue read. */
    explicit CatalogueLoader(std::function<void(Catalogue)> delivered);
    /** Message thread: waits for a read in progress to end. */
    ~CatalogueLoader() override;
    CatalogueLoader(const CatalogueLoader&) = delete;
    CatalogueLoader& operator=(const CatalogueLoader&) = delete;

    /** Message thread: reads the library at root. */
    void reload(const juce::File& root);
    /** Message thread: the catalogue last delivered; null before the first. */
    const Catalogue& current() const noexcept { return shown; }

private:
    void run() override;

    std::function<void(Catalogue)> deliver;
    Catalogue shown;
    std::uint64_t newest = 0; // message thread

    // Shared with the loader's thread.
    std::mutex lock;
    std::optional<std::pair<std::filesystem::path, std::uint64_t>> wanted;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

} // namespace vren::app
