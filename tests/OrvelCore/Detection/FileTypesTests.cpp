/*
 * Checks the lookup from a file extension to a type identifier and the conformance between types.
 * Each table row goes through typeForExtension first, and the type found is then tested against
 * data, itself, image, movie and video.
 */
#include "OrvelCore/Detection/FileTypes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orvel {
namespace {

// The three flags are the expected conformances; rows without a type never have them read.
struct Case {
    std::string_view extension;
    std::optional<std::string_view> type;
    bool image, movie, video;
};

TEST(FileTypes, ExtensionsAndConformance) {
    // Letter case is ignored, but nothing is trimmed: "png " with a space finds no type. "m2v" is
    // both movie and video, whereas "mov" is only a movie.
    const Case cases[] = {
        {"png", "public.png", true, false, false},
        {"JPG", "public.jpeg", true, false, false},
        {"Tiff", "public.tiff", true, false, false},
        {"mov", "com.apple.quicktime-movie", false, true, false},
        {"mp4", "public.mpeg-4", false, true, false},
        {"m2v", "public.mpeg-2-video", false, true, true},
        {"mp3", "public.mp3", false, false, false},
        {"pdf", "com.adobe.pdf", false, false, false},
        {"markdown", "net.daringfireball.markdown", false, false, false},
        {"", std::nullopt, false, false, false},
        {"unknownext", std::nullopt, false, false, false},
        {"png ", std::nullopt, false, false, false},
        {"p\xC3\xA9g", std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        const auto type = FileTypes::typeForExtension(c.extension);
        EXPECT_EQ(type, c.type) << c.extension;
        if (!type) {
            continue;
        }
        EXPECT_TRUE(FileTypes::conforms(*type, FileTypes::data)) << c.extension;
        EXPECT_TRUE(FileTypes::conforms(*type, *type)) << c.extension;
        EXPECT_EQ(FileTypes::conforms(*type, FileTypes::image), c.image) << c.extension;
        EXPECT_EQ(FileTypes::conforms(*type, FileTypes::movie), c.movie) << c.extension;
        EXPECT_EQ(FileTypes::conforms(*type, FileTypes::video), c.video) << c.extension;
    }
    // An unregistered identifier conforms to nothing here, not even to the general data type.
    EXPECT_FALSE(FileTypes::conforms("com.example.unknown", FileTypes::data));
    EXPECT_FALSE(FileTypes::conforms(FileTypes::movie, FileTypes::video)); // conformance runs upwards only
}

} // namespace
} // namespace orvel
