#include "OutcomeBanner.h"
#include "Palette.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

using namespace olvar::testing;

// A failure is drawn with the warning colour around it and stays until clicked; news is drawn without it
// and goes by itself; an empty message shows nothing.
TEST(OutcomeBanner, FailuresStandOutAndStayUntilClickedNewsGoesByItself)
{
    OutcomeBanner banner;
    banner.setBounds(0, 0, 600, 48);
    banner.show("Couldn't save Live: the disk is full", OutcomeBanner::Kind::failure);
    ASSERT_TRUE(banner.isVisible());
    auto image = banner.createComponentSnapshot(banner.getLocalBounds(), true, 1.0f);
    const auto warning = vren::ui::palette::warningRed.getARGB();
    EXPECT_GT(countNear(image, image.getBounds(), warning, 12), 100) << "the warning colour frames it";
    EXPECT_EQ(banner.staysForMs(), OutcomeBanner::failureMs);

    send(banner, Mouse::down, {300.0f, 24.0f});
    send(banner, Mouse::up, {300.0f, 24.0f});
    EXPECT_FALSE(banner.isVisible());

    banner.show("Saved Live.", OutcomeBanner::Kind::news);
    image = banner.createComponentSnapshot(banner.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(countNear(image, image.getBounds(), warning, 12), 0);
    EXPECT_EQ(banner.staysForMs(), OutcomeBanner::newsMs);

    banner.show({}, OutcomeBanner::Kind::failure);
    EXPECT_FALSE(banner.isVisible());
}
