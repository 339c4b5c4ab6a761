/*
 * Reads catalogues on a worker thread fed by a one-request mailbox. reload drops the newest root,
 * with a rising generation number, into the mailbox and wakes the thread. The thread takes the
 * request, reads it, and posts the result to the message thread. There the result is dropped when
 * its generation is no longer the newest or the loader is gone.
 */
#include "CatalogueLoader.h"

namespace vren::app
{

CatalogueLoader::CatalogueLoader(std::function<void(Catalogue)> delivered)
    : juce::Thread("vren-library-catalogue"), deliver(std::move(delivered))
{
}

CatalogueLoader::~CatalogueLoader()
{
    // Cleared first, so deliveries already posted find the loader gone and do nothing.
    alive->store(false);
    signalThreadShouldExit();
    notify();
    // A read cannot be interrupted; it ends within the readers' size limits.
    (void)waitForThreadToExit(-1);
}

void CatalogueLoader::reload(const juce::File& root)
{
    {
        const std::scoped_lock hold(lock);
        // Replaces any request the thread has not taken yet. After three quick reloads only the
        // third root, with generation 3, waits.
        wanted.emplace(root.getFullPathName().toStdString(), ++newest);
    }
    // The thread is started lazily by the first reload, and again if it has ended.
    if (!isThreadRunning())
        (void)startThread();
    notify();
}

void CatalogueLoader::run()
{
    while (!threadShouldExit())
    {
        std::optional<std::pair<std::filesystem::path, std::uint64_t>> next;
        {
            const std::scoped_lock hold(lock);
            // Swapping empties the mailbox, so a reload that arrives during the read becomes the
            // next request.
            next.swap(wanted);
        }
        if (!next)
        {
            (void)wait(-1);
            // Woken by notify from reload or the destructor; the loop then checks threadShouldExit
            // before taking a request.
            continue;
        }
        auto catalogue =
            std::make_shared<const vren::library::Catalogue>(vren::library::readCatalogue(next->first));
        juce::MessageManager::callAsync(
            [this, flag = alive, generation = next->second, catalogue = std::move(catalogue)]
            {
                // Delivered in order; one superseded while read is dropped.
                if (!flag->load() || generation != newest)
                    return;
                shown = catalogue;
                if (deliver)
                    deliver(shown);
            });
    }
}

} // namespace vren::app
