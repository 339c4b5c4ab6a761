/*
 * Tests the JUCE image normalizer and the header checks it relies on. Real PNG and JPEG files are
 * written to a temporary folder, normalized into a square, and the output is read back to check
 * its format and size. Input that is not PNG or JPEG, input that is missing, and a size of 0 must
 * each fail and leave no output file. The last test patches headers to declare huge or invalid
 * sizes. It then checks that declaredImageSize, decodableImage and normalize agree on every case,
 * and that a FIFO is refused.
 */
#include "ImageHeader.h"
#include "ImageNormalizer.h"
#include "TestFiles.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;
using olvar::testing::TempFolder;

namespace
{
void writeImage(const fs::path& file, juce::ImageFileFormat& format, int width, int height)
{
    // A solid RGB image; only its real encoded bytes at the given size matter here.
    juce::Image image(juce::Image::RGB, width, height, true);
    image.clear(image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE(format.writeImageToStream(image, bytes));
    ASSERT_TRUE(juce::File(file.string()).replaceWithData(bytes.getData(), bytes.getDataSize()));
}
} // namespace

TEST(ImageNormalizer, FitsArtworkIntoTheSquareKeepingItsShape)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    struct Case
    {
        const char* name;
        juce::ImageFileFormat* format;
        int width, height;
        int expectedWidth, expectedHeight;
    };
    // The expected sizes follow the fit into 512. Wide 1024x256 scales by 0.5 to 512x128. Tall
    // 300x900 scales by 512/900, so its width of 170.67 rounds to 171.
    const Case cases[] = {
        {"wide.png", &png, 1024, 256, 512, 128},
        {"tall.jpg", &jpeg, 300, 900, 171, 512},
        {"small.png", &png, 100, 50, 100, 50}, // never enlarged
        {"square.jpg", &jpeg, 600, 600, 512, 512},
    };
    TempFolder temp;
    olvar::rack::scan::JuceImageNormalizer normalizer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeImage(temp.path / c.name, *c.format, c.width, c.height);
        const auto out = temp.path / (std::string(c.name) + ".out.png");
        ASSERT_TRUE(normalizer.normalize(temp.path / c.name, out, 512));
        const juce::File written(out.string());
        juce::FileInputStream stream(written);
        EXPECT_TRUE(png.canUnderstand(stream)) << "the library's artwork is always PNG";
        const auto image = juce::ImageFileFormat::loadFrom(written);
        EXPECT_EQ(image.getWidth(), c.expectedWidth);
        EXPECT_EQ(image.getHeight(), c.expectedHeight);
    }
}

TEST(ImageNormalizer, RefusesWhatIsNotAPngOrJpegAndWritesNothing)
{
    TempFolder temp;
    olvar::testing::writeText(temp.path / "text.png", "not an image at all");
    // A one-pixel GIF under a PNG name: JUCE could decode it, artwork must not be one.
    const unsigned char gifBytes[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0,   0, 0, ',', 0,
                                      0,   0,   0,   1,   0,   1,   0, 0, 2, 2, 'D', 1, 0, ';'};
    juce::File((temp.path / "anim.png").string()).replaceWithData(gifBytes, sizeof(gifBytes));
    // Shows the GIF really decodes, so the refusal below comes from the format check and not from
    // broken bytes.
    ASSERT_TRUE(juce::ImageFileFormat::loadFrom(juce::File((temp.path / "anim.png").string())).isValid());
    olvar::rack::scan::JuceImageNormalizer normalizer;
    for (const auto* name : {"text.png", "anim.png", "missing.png"})
    {
        SCOPED_TRACE(name);
        const auto out = temp.path / (std::string(name) + ".out.png");
        EXPECT_FALSE(normalizer.normalize(temp.path / name, out, 512));
        // A refusal must not leave even a partial output file.
        EXPECT_FALSE(fs::exists(out));
    }
    juce::PNGImageFormat png;
    writeImage(temp.path / "fine.png", png, 10, 10);
    EXPECT_FALSE(normalizer.normalize(temp.path / "fine.png", temp.path / "zero.png", 0))
        << "no size, no image";
}

namespace
{
/** A real image's bytes in the format given. */
std::string encoded(juce::ImageFileFormat& format, int width, int height)
{
    // The image is left as created; only its header and encoded bytes are used.
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::MemoryOutputStream bytes;
    EXPECT_TRUE(format.writeImageToStream(image, bytes));
    return {static_cast<const char*>(bytes.getData()), bytes.getDataSize()};
}

/** The bytes with a big-endian number written at the offset. */
std::string patched(std::string bytes, std::size_t at, std::uint32_t value, int count)
{
    // Writes count bytes from the last one back, taking the low byte each step, so the most
    // significant byte lands at the offset; 4096 over four bytes gives 00 00 10 00.
    for (int i = count - 1; i >= 0; --i, value >>= 8)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
    return bytes;
}

/** Where a JPEG's first start-of-frame marker lies. */
std::size_t frameAt(const std::string& jpeg)
{
    // Starts after the two bytes that open the file and returns the first 0xFF 0xC0 pair.
    // Returning 0 after the failure keeps the callers' offset arithmetic defined.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xff && static_cast<unsigned char>(jpeg[i + 1]) == 0xc0)
            return i;
    ADD_FAILURE() << "no SOF0 in the encoded JPEG";
    return 0;
}
} // namespace

// Artwork declares its size in its header, and a file that declares more than any artwork has (a few hundred
// bytes asking for 60000 x 60000 pixels: 14 GB once decoded) is refused before decoding, as is a FIFO named
// like artwork (it would block the read).
TEST(ImageNormalizer, ArtworkIsMeasuredBeforeItIsDecoded)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto smallPng = encoded(png, 10, 7);
    const auto smallJpeg = encoded(jpeg, 10, 7);
    const auto sof = frameAt(smallJpeg);
    struct Case
    {
        const char* what;
        std::string bytes;
        std::optional<std::pair<int, int>> size;
        bool decodable;
    };
    // The PNG width sits at byte 16 and the height at 20, as the expected pairs show. The JPEG
    // frame holds its two 16-bit dimensions at sof+5 and sof+7. A side of 4096 passes and 4097
    // fails. A width beyond the int range is reported clamped to the int maximum, and a zero width
    // is reported but refused.
    const std::vector<Case> cases{
        {"png", smallPng, std::pair{10, 7}, true},
        {"jpeg", smallJpeg, std::pair{10, 7}, true},
        {"png bomb", patched(patched(smallPng, 16, 60000, 4), 20, 60000, 4), std::pair{60000, 60000}, false},
        {"png at the limit", patched(smallPng, 16, 4096, 4), std::pair{4096, 7}, true},
        {"png one past it", patched(smallPng, 20, 4097, 4), std::pair{10, 4097}, false},
        {"png wider than an int", patched(smallPng, 16, 0xffffffffu, 4), std::pair{0x7fffffff, 7}, false},
        {"png of no width", patched(smallPng, 16, 0, 4), std::pair{0, 7}, false},
        {"jpeg bomb", patched(patched(smallJpeg, sof + 5, 60000, 2), sof + 7, 60000, 2),
         std::pair{60000, 60000}, false},
        {"png cut short", smallPng.substr(0, 20), std::nullopt, false},
        {"jpeg cut before its frame", smallJpeg.substr(0, sof + 4), std::nullopt, false},
        {"text", "not an image", std::nullopt, false},
    };
    TempFolder temp;
    olvar::rack::scan::JuceImageNormalizer normalizer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto size = vren::asset::declaredImageSize(c.bytes);
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size)
        {
            EXPECT_EQ(std::pair(size->width, size->height), *c.size);
        }
        EXPECT_EQ(vren::asset::decodableImage(c.bytes), c.decodable);
        if (c.decodable && c.size->first > 10)
            continue; // a header patched wider than its data: decoding it proves nothing
        olvar::testing::writeText(temp.path / "in.png", c.bytes);
        const auto out = temp.path / "out.png";
        // normalize must accept exactly the decodable cases and write a file only for them. The
        // output is removed so the next case starts with none.
        EXPECT_EQ(normalizer.normalize(temp.path / "in.png", out, 64), c.decodable);
        EXPECT_EQ(fs::exists(out), c.decodable);
        fs::remove(out);
    }

    const auto fifo = temp.path / "pipe.png";
    // A named pipe with no writer would block a reader that opened it, so a prompt false shows the
    // file type is checked before any read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(normalizer.normalize(fifo, temp.path / "from-pipe.png", 64)) << "and returns at once";
}
