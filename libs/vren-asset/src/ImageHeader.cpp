#include "ImageHeader.h"

namespace vren::asset
{

namespace
{
std::uint32_t bigEndian(std::string_view bytes, std::size_t at, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::optional<ImageSize> sized(std::uint32_t width, std::uint32_t height)
{
    // Wider than an int32 is no size a reader could hold; clamp so the caller's check refuses it.
    constexpr std::uint32_t largest = 0x7fffffff;
    return ImageSize{static_cast<std::int32_t>(width > largest ? largest : width),
                     static_cast<std::int32_t>(height > largest ? largest : height)};
}

std::optional<ImageSize> pngSize(std::string_view bytes)
{
    // Signature, then the IHDR chunk first: length, "IHDR", width, height.
    if (bytes.size() < 24 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) ||
        bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    return sized(bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4));
}

std::optional<ImageSize> jpegSize(std::string_view bytes)
{
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xff ||
        static_cast<unsigned char>(bytes[1]) != 0xd8)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= bytes.size())
    {
        if (static_cast<unsigned char>(bytes[at]) != 0xff)
            return std::nullopt;
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xff) // fill byte
        {
            ++at;
            continue;
        }
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
        {
            at += 2; // markers without a length
            continue;
        }
        if (marker == 0xd9 || marker == 0xda)
            return std::nullopt; // end of image or scan data before any frame
        const auto length = bigEndian(bytes, at + 2, 2);
        if (length < 2)
            return std::nullopt;
        // Start of frame: every SOFn but DHT (c4), JPG (c8) and DAC (cc).
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame)
        {
            if (at + 9 > bytes.size())
                return std::nullopt;
            return sized(bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2));
        }
        at += 2 + length;
    }
    return std::nullopt;
}
} // namespace

std::optional<ImageSize> declaredImageSize(std::string_view bytes)
{
    if (auto png = pngSize(bytes))
        return png;
    return jpegSize(bytes);
}

bool decodableImage(std::string_view bytes)
{
    const auto size = declaredImageSize(bytes);
    return size && size->width >= 1 && size->height >= 1 && size->width <= maxImageSide &&
           size->height <= maxImageSide;
}

} // namespace vren::asset
