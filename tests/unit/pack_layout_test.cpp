// Segment geometry: the frame size for a list of screenshots and where each
// screenshot lands in its frame.
#include <gtest/gtest.h>

#include "archive/segment_layout.h"

using helper::chromaAlignedRect;
using helper::fitInFrame;
using helper::ImageSize;
using helper::PixelRect;
using helper::segmentFrameSize;

TEST(SegmentFrameSize, FitsTheLargestWidthAndHeightIntoEvenBounds) {
    struct Case {
        std::vector<std::optional<ImageSize>> images;
        ImageSize frame;
    };
    const std::vector<Case> cases = {
        {{ImageSize{2880, 1800}}, {1920, 1200}},
        {{ImageSize{3840, 2160}}, {1920, 1080}},
        {{ImageSize{1440, 900}}, {1440, 900}},
        {{ImageSize{1001, 777}}, {1000, 776}},
        // 2148 * (1920 / 2148) is a hair below 1920 in double precision.
        {{ImageSize{2148, 1000}}, {1918, 892}},
        {{ImageSize{3024, 1964}}, {1846, 1200}},
        // The maxima come from different images.
        {{ImageSize{1440, 900}, ImageSize{1080, 1920}}, {900, 1200}},
        // Unreadable entries take no part; small images are not enlarged.
        {{std::nullopt, ImageSize{800, 600}, std::nullopt}, {800, 600}},
        // One pixel wide: a width no encoder takes, left for the encoder to refuse.
        {{ImageSize{1, 500}}, {0, 500}},
    };
    for (const Case& c : cases) {
        auto frame = segmentFrameSize(c.images);
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, c.frame) << c.images.size() << " images, first " << c.images[0]->width;
    }
}

TEST(SegmentFrameSize, NothingWithoutAReadableImage) {
    EXPECT_FALSE(segmentFrameSize({}));
    EXPECT_FALSE(segmentFrameSize({std::nullopt, std::nullopt}));
}

TEST(SegmentFrameSize, ImagesAreFittedCentredAndEnlargedWhenSmaller) {
    // 800 x 600 in 1920 x 1080: enlarged to 1440 x 1080, 240-pixel bands.
    auto r = fitInFrame({1920, 1080}, {800, 600});
    EXPECT_DOUBLE_EQ(r.width, 1440);
    EXPECT_DOUBLE_EQ(r.height, 1080);
    EXPECT_DOUBLE_EQ(r.x, 240);
    EXPECT_DOUBLE_EQ(r.y, 0);
    EXPECT_EQ(chromaAlignedRect({1920, 1080}, r), (PixelRect{240, 0, 1440, 1080}));

    // 1365 x 767 in 1920 x 1200 is 1920 x 1078.86: rounded, and its origin
    // moved onto an even row so chroma lines up.
    auto odd = fitInFrame({1920, 1200}, {1365, 767});
    EXPECT_NEAR(odd.height, 1078.857, 0.001);
    EXPECT_EQ(chromaAlignedRect({1920, 1200}, odd), (PixelRect{0, 60, 1920, 1079}));

    // The frame's own size fills it exactly.
    EXPECT_EQ(chromaAlignedRect({1000, 776}, fitInFrame({1000, 776}, {1001, 777})),
              (PixelRect{0, 0, 1000, 776}));
}
