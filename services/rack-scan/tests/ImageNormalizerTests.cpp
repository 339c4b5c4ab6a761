#include "ImageNormalizer.h"
#include "TestFiles.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using olvar::testing::TempFolder;

namespace
{
void writeImage(const fs::path& file, juce::ImageFileFormat& format, int width, int height)
{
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
    ASSERT_TRUE(juce::ImageFileFormat::loadFrom(juce::File((temp.path / "anim.png").string())).isValid());
    olvar::rack::scan::JuceImageNormalizer normalizer;
    for (const auto* name : {"text.png", "anim.png", "missing.png"})
    {
        SCOPED_TRACE(name);
        const auto out = temp.path / (std::string(name) + ".out.png");
        EXPECT_FALSE(normalizer.normalize(temp.path / name, out, 512));
        EXPECT_FALSE(fs::exists(out));
    }
    juce::PNGImageFormat png;
    writeImage(temp.path / "fine.png", png, 10, 10);
    EXPECT_FALSE(normalizer.normalize(temp.path / "fine.png", temp.path / "zero.png", 0))
        << "no size, no image";
}
