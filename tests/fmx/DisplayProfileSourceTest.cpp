// Where the screens' colour profiles come from: which root window property holds a screen's
// profile, and the watches told when a profile may have changed.
#include "fmx/qt/DisplayProfile.h"

#include <gtest/gtest.h>

namespace {

class Fixed final : public TDisplayProfileSource {
public:
    explicit Fixed(QByteArray Bytes) : bytes_(std::move(Bytes)) {}
    QByteArray Profile(const QScreen*) override { return bytes_; }

private:
    QByteArray bytes_;
};

} // namespace

TEST(DisplayProfileSourceTest, AScreensProfileIsThePropertyOfItsXineramaHead)
{
    const std::vector<QRect> sideBySide{{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}, {-1280, 200, 1280, 1024}};
    const struct {
        const char* name;
        std::vector<QRect> heads;
        QRect screen;
        const char* property;
    } cases[] = {
        {"no Xinerama", {}, {0, 0, 1920, 1080}, "_ICC_PROFILE"},
        {"the first head", sideBySide, {0, 0, 1920, 1080}, "_ICC_PROFILE"},
        {"the second head", sideBySide, {1920, 0, 2560, 1440}, "_ICC_PROFILE_1"},
        {"left of the first", sideBySide, {-1280, 200, 1280, 1024}, "_ICC_PROFILE_2"},
        // A screen that is not where a head starts (a head mirrored at another size) belongs to
        // the head that holds its middle.
        {"inside the second head", sideBySide, {2000, 100, 1024, 768}, "_ICC_PROFILE_1"},
        {"nowhere", sideBySide, {9000, 9000, 800, 600}, "_ICC_PROFILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfilePropertyName(HeadIndex(c.heads, c.screen)), QByteArray(c.property));
    }
    EXPECT_EQ(ProfilePropertyName(12), QByteArray("_ICC_PROFILE_12"));
}

TEST(DisplayProfileSourceTest, WatchesAreToldOfChangesWhileTheyLive)
{
    int first = 0, second = 0;
    auto a = std::make_unique<TDisplayProfileWatch>([&] { ++first; });
    {
        TDisplayProfileWatch b([&] { ++second; });
        SetDisplayProfileSource(std::make_unique<Fixed>("profile"));
        EXPECT_EQ(DisplayProfile(nullptr), QByteArray("profile"));
        DisplayProfilesChanged();
        EXPECT_EQ(first, 2);
        EXPECT_EQ(second, 2);
    }
    // A watch may go away while the others are told.
    std::unique_ptr<TDisplayProfileWatch> c;
    c = std::make_unique<TDisplayProfileWatch>([&] { a.reset(); });
    a = std::make_unique<TDisplayProfileWatch>([&] { ++first; });
    DisplayProfilesChanged();
    EXPECT_FALSE(a);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    // Without a desktop that publishes profiles (no display here), none.
    c.reset();
    SetDisplayProfileSource(nullptr);
    EXPECT_TRUE(DisplayProfile(nullptr).isEmpty());
}
