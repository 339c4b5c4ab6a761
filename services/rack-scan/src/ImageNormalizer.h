#pragma once

#include "AssetImporter.h"

namespace olvar::rack::scan
{

/** Artwork for the library through JUCE's image formats: a PNG or JPEG decoded, fitted into a square of the
    given size with its aspect ratio kept (never enlarged), and written as PNG atomically. */
class JuceImageNormalizer : public vren::asset::IImageNormalizer
{
public:
    bool normalize(const std::filesystem::path& source, const std::filesystem::path& destination,
                   std::int32_t size) override;
};

} // namespace olvar::rack::scan
