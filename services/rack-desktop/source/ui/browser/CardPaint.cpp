#include "CardPaint.h"

#include "FileNames.h"
#include "ImageHeader.h"
#include "RegularFile.h"

#include <cmath>
#include <set>

namespace vren::ui::cardpaint
{

juce::Colour placeholderColour(const juce::String& text)
{
    float hue = 61.0f / 360.0f;
    if (text.isNotEmpty())
    {
        std::uint32_t hash = 0x811c9dc5u;
        for (const char* p = text.toRawUTF8(); *p != 0; ++p)
        {
            hash ^= static_cast<std::uint8_t>(*p);
            hash *= 16777619u;
        }
        hue = static_cast<float>(hash % 360u) / 360.0f;
    }
    return juce::Colour::fromHSV(hue, 0.45f, 0.34f, 1.0f);
}

namespace
{
// JUCE's image cache keeps only images that loaded. A card whose artwork is missing or broken would
// otherwise open (or read and fail to decode) its file again on every paint of every visible card.
std::set<juce::String>& unreadableImages()
{
    static std::set<juce::String> paths;
    return paths;
}
} // namespace

juce::Image loadCardImage(const juce::File& folder, const juce::String& relativePath)
{
    // Indexes travel between machines: a reference that would leave the library (absolute, "..") is no
    // artwork, and no file outside the library is opened for it.
    if (relativePath.isEmpty() || !vren::storage::isConfinedRelativePath(relativePath.toStdString()))
        return {};
    const auto file = folder.getChildFile(relativePath);
    const auto path = file.getFullPathName();
    auto& unreadable = unreadableImages();
    if (unreadable.count(path) != 0)
        return {};
    // Read as a regular file within the artwork limit (a FIFO there cannot hang painting), its declared size
    // checked before it is decoded.
    const auto hash = path.hashCode64();
    if (auto cached = juce::ImageCache::getFromHashCode(hash); cached.isValid())
        return cached;
    const auto read = vren::storage::readRegularFile(path.toStdString(), vren::asset::maxImageBytes);
    juce::Image image;
    if (read.ok() && vren::asset::decodableImage(read.bytes))
        image = juce::ImageFileFormat::loadFrom(read.bytes.data(), read.bytes.size());
    if (!image.isValid())
    {
        unreadable.insert(path);
        return {};
    }
    juce::ImageCache::addImageToCache(image, hash);
    return image;
}

void forgetUnreadableCardImages()
{
    unreadableImages().clear();
}

void paintCardFrame(juce::Graphics& g, juce::Rectangle<int> bounds, bool selected,
                    juce::Rectangle<int>& imageArea, juce::Rectangle<int>& textArea)
{
    const auto frame = bounds.reduced(6);
    g.setColour(juce::Colour(0xff1f2126));
    g.fillRoundedRectangle(frame.toFloat(), 12.0f);

    const int innerHeight = std::max(frame.getHeight() - 16, 0);
    imageArea = {frame.getX() + 8, frame.getY() + 8, std::max(frame.getWidth() - 16, 0),
                 static_cast<int>(std::lround(0.6 * innerHeight))};
    const int textTop = imageArea.getBottom() + 5;
    textArea = juce::Rectangle<int>::leftTopRightBottom(frame.getX() + 16, textTop, frame.getRight() - 16,
                                                        std::max(textTop, frame.getBottom() - 7));
    if (selected)
    {
        g.setColour(juce::Colour(0xfff08a6e));
        g.drawRoundedRectangle(frame.toFloat(), 12.0f, 2.0f);
    }
}

void paintImageOrPlaceholder(juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& image,
                             const juce::String& label, const juce::String& seed)
{
    if (image.isValid())
    {
        g.drawImageWithin(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::RectanglePlacement::centred);
        return;
    }
    g.setColour(placeholderColour(seed));
    g.fillRect(area);
    g.setColour(juce::Colours::white.withAlpha(0.9f));
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    g.drawText(label.isEmpty() ? juce::String(juce::CharPointer_UTF8("\xe2\x80\x94")) : label, area,
               juce::Justification::centred, true);
}

} // namespace vren::ui::cardpaint
