#pragma once

// What an artwork file says of its size before anything decodes it. A small file may declare an image of
// 60000 x 60000 pixels, which a decoder would try to allocate (14 GB) and die of; readers check these
// numbers against maxImageSide first and refuse what is larger or unreadable.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vren::asset
{

/** Artwork larger than this on either side is refused before it is decoded. */
inline constexpr std::int32_t maxImageSide = 4096;
/** Artwork files larger than this are not read at all. */
inline constexpr std::uintmax_t maxImageBytes = 32u * 1024u * 1024u;

struct ImageSize
{
    std::int32_t width = 0;
    std::int32_t height = 0;
};

/** The width and height a PNG (its IHDR chunk) or a JPEG (its first start-of-frame marker) declares; none
    for anything else, or a header cut short. */
std::optional<ImageSize> declaredImageSize(std::string_view bytes);

/** Whether the declared size is one a reader may decode: both sides from 1 to maxImageSide. */
bool decodableImage(std::string_view bytes);

} // namespace vren::asset
