#include "ImageNormalizer.h"

#include "AtomicFile.h"
#include "ImageHeader.h"
#include "RegularFile.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace olvar::rack::scan
{

bool JuceImageNormalizer::normalize(const std::filesystem::path& source,
                                    const std::filesystem::path& destination, std::int32_t size)
{
    if (size < 1)
        return false;
    // A FIFO or a device named like artwork would block the read; an image that declares more pixels than
    // any artwork has would make the decoder allocate gigabytes and end the whole refresh. Both are refused
    // before decoding.
    const auto read = vren::storage::readRegularFile(source, vren::asset::maxImageBytes);
    if (!read.ok() || !vren::asset::decodableImage(read.bytes))
        return false;
    const juce::MemoryBlock bytes(read.bytes.data(), read.bytes.size());
    // Only the two formats artwork comes in; a GIF or anything else named .png is refused, not guessed at.
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    juce::MemoryInputStream probe(bytes, false);
    juce::ImageFileFormat* format = nullptr;
    if (png.canUnderstand(probe))
        format = &png;
    else if (probe.setPosition(0); jpeg.canUnderstand(probe))
        format = &jpeg;
    if (format == nullptr)
        return false;
    juce::MemoryInputStream input(bytes, false);
    auto image = format->decodeImage(input);
    if (!image.isValid() || image.getWidth() < 1 || image.getHeight() < 1)
        return false;

    const double scale =
        std::min(1.0, static_cast<double>(size) / std::max(image.getWidth(), image.getHeight()));
    const int width = std::max(1, static_cast<int>(std::lround(image.getWidth() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image.getHeight() * scale)));
    if (width != image.getWidth() || height != image.getHeight())
        image = image.rescaled(width, height, juce::Graphics::highResamplingQuality);

    juce::MemoryOutputStream encoded;
    if (!png.writeImageToStream(image, encoded))
        return false;
    return vren::storage::writeFileAtomically(
        destination, std::string_view(static_cast<const char*>(encoded.getData()), encoded.getDataSize()));
}

} // namespace olvar::rack::scan
