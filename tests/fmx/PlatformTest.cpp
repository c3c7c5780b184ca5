/*
 * Exercises the registry behind TPlatformServices::Current(): a service is added under a GUID,
 * asked for through a typed reference and removed again. The fixture registers one service before
 * each test and takes it away afterwards, so the tests start from the same state. They cover a
 * lookup that succeeds, lookups that fail, and how long a service lives once handed out.
 */
#include "fmx/Platform.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class IGreeting : public IInterface {
public:
    virtual int Answer() = 0;
};

class Greeting final : public IGreeting {
public:
    int Answer() override { return 42; }
};

// Registers a service under an id of its own for one test, and takes it away after.
class PlatformServicesTest : public ::testing::Test {
protected:
    const TGUID offered = TGUID::FromString("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    const TGUID unknown = TGUID::FromString("{11111111-2222-3333-4444-555555555555}");
    std::shared_ptr<Greeting> service = std::make_shared<Greeting>();

    void SetUp() override { TPlatformServices::Current()->AddPlatformService(offered, service); }
    // This also runs after a test that has removed the id itself, so removing an absent id has to
    // be harmless.
    void TearDown() override { TPlatformServices::Current()->RemovePlatformService(offered); }
};

} // namespace

TEST_F(PlatformServicesTest, FillsTheReferenceWhenTheServiceIsOffered)
{
    DelphiInterface<IGreeting> s;
    ASSERT_TRUE(TPlatformServices::Current()->SupportsPlatformService(offered, s));
    ASSERT_TRUE(s);
    EXPECT_EQ(s.get(), service.get());
    EXPECT_EQ(s->Answer(), 42);
}

TEST_F(PlatformServicesTest, LeavesTheReferenceNullForAnUnknownIdOrAnotherInterface)
{
    DelphiInterface<IGreeting> s(std::make_shared<Greeting>());   // a stale value is cleared
    EXPECT_FALSE(TPlatformServices::Current()->SupportsPlatformService(unknown, s));
    EXPECT_FALSE(s);

    // The id is offered, but by a service of another interface.
    _di_IFMXExtendedClipboardService clipboard;
    EXPECT_FALSE(TPlatformServices::Current()->SupportsPlatformService(offered, clipboard));
    EXPECT_FALSE(clipboard);
}

TEST_F(PlatformServicesTest, TheReferenceKeepsTheServiceAliveAfterItIsRemoved)
{
    DelphiInterface<IGreeting> s;
    ASSERT_TRUE(TPlatformServices::Current()->SupportsPlatformService(offered, s));
    // A weak_ptr watches without owning. Once the fixture's pointer and the registry's entry are
    // gone, s must be the owner that keeps the object alive.
    std::weak_ptr<Greeting> watch = service;
    service.reset();
    TPlatformServices::Current()->RemovePlatformService(offered);
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(s->Answer(), 42);
    s.reset();
    EXPECT_TRUE(watch.expired());
}
