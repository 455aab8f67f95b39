/*
 * Checks the module's exported entry points and its factory. GetPluginFactory hands out one shared
 * factory until the last reference to it is released. The factory's three faces describe the one
 * instrument class, in narrow and UTF-16 strings. createInstance builds objects only for that
 * class and only for faces the object has. On failure, out-parameters are left untouched or
 * cleared, as each test checks.
 */
#include "Vst3TestSupport.h"

extern "C" bool ModuleEntry(void*);
extern "C" bool ModuleExit();
extern "C" bool bundleEntry(void*);
extern "C" bool bundleExit();

namespace vst3test {
namespace {

TEST(Vst3Ids, IdentifiersUseTheNonComByteOrder) {
    const unsigned char component[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                         0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    // Ids are compared as raw 16-byte arrays, which pins the exact byte layout toTUID produces.
    EXPECT_EQ(std::memcmp(IComponent::iid.toTUID(), component, 16), 0);
    const unsigned char unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(FUnknown::iid.toTUID(), unknown, 16), 0);
}

TEST_F(Vst3Test, GetPluginFactoryHandsOutOneFactoryUntilReleased) {
    // Both calls return the same pointer and each takes a reference, so the count is 2 before
    // addRef makes it 3.
    IPluginFactory* first = GetPluginFactory();
    IPluginFactory* second = GetPluginFactory();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->addRef(), 3u);
    EXPECT_EQ(first->release(), 2u);
    EXPECT_EQ(second->release(), 1u);
    EXPECT_EQ(first->release(), 0u);  // destroyed, singleton cleared
    // Once the count reached 0, the next call builds a new factory, which again lists one class.
    IPluginFactory* fresh = GetPluginFactory();
    EXPECT_EQ(fresh->countClasses(), 1);
    EXPECT_EQ(fresh->release(), 0u);
}

TEST_F(Vst3Test, FactoryInfoAndClassInfo) {
    IPluginFactory* factory = GetPluginFactory();
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Zelvane Technologies");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    // A null info pointer is still answered with kResultOk.
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kResultOk);

    PClassInfo classInfo;
    // Filling the struct with 0x55 lets the test see that a failed getClassInfo writes nothing.
    std::memset(&classInfo, 0x55, sizeof classInfo);
    for (int32 index : {1, -1}) {
        EXPECT_EQ(factory->getClassInfo(index, &classInfo), kInvalidArgument);
        EXPECT_EQ(classInfo.cardinality, 0x55555555);  // untouched on failure
    }
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
    EXPECT_EQ(std::memcmp(classInfo.cid, kClassId, 16), 0);
    EXPECT_EQ(classInfo.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(classInfo.category, "Audio Module Class");
    EXPECT_STREQ(classInfo.name, "Zelvane E-Piano");

    void* obj = nullptr;
    // queryInterface takes a reference on the factory, which the release after the checks gives
    // back.
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid.toTUID(), &obj), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(obj);
    PClassInfo2 info2;
    EXPECT_EQ(factory2->getClassInfo2(1, &info2), kInvalidArgument);
    EXPECT_EQ(factory2->getClassInfo2(-1, &info2), kInvalidArgument);
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    EXPECT_EQ(info2.classFlags, 2u);
    EXPECT_STREQ(info2.subCategories, "Instrument");
    EXPECT_STREQ(info2.vendor, "Zelvane Technologies");
    EXPECT_STREQ(info2.version, "1.1");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.0.2");
    factory2->release();

    // The same class in UTF-16, for hosts that ask the third factory face.
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid.toTUID(), &obj), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(obj);
    PClassInfoW infoW;
    EXPECT_EQ(factory3->getClassInfoUnicode(1, &infoW), kInvalidArgument);
    EXPECT_EQ(factory3->getClassInfoUnicode(0, nullptr), kInvalidArgument);
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(std::memcmp(infoW.cid, kClassId, 16), 0);
    EXPECT_EQ(infoW.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(infoW.category, "Audio Module Class");
    EXPECT_EQ(infoW.classFlags, 2u);
    EXPECT_STREQ(infoW.subCategories, "Instrument");
    EXPECT_EQ(narrow(infoW.name), "Zelvane E-Piano");
    EXPECT_EQ(narrow(infoW.vendor), "Zelvane Technologies");
    EXPECT_EQ(narrow(infoW.version), "1.1");
    EXPECT_EQ(narrow(infoW.sdkVersion), "VST 3.0.2");
    // A null host context is accepted.
    EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
    factory3->release();

    // obj is pointed at something non-null first, so the test can see that the failed query clears
    // it.
    obj = &info;
    EXPECT_EQ(factory->queryInterface(IComponent::iid.toTUID(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    factory->release();
}

TEST_F(Vst3Test, CreateInstanceAnswersOnlyItsClassAndKnownInterfaces) {
    IPluginFactory* factory = GetPluginFactory();
    void* obj = &gLog;
    const TUID unknownClass = {1, 2, 3};
    // An unknown class gives kNoInterface and clears obj, even when the interface asked for is one
    // the real class has.
    EXPECT_EQ(factory->createInstance(unknownClass, IComponent::iid.toTUID(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // A face the object lacks: nothing stays alive (the wrapper is freed; LSan
    // would see a leak otherwise).
    obj = &gLog;
    EXPECT_EQ(factory->createInstance(kClassId, IBStream::iid.toTUID(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    ASSERT_EQ(factory->createInstance(kClassId, IComponent::iid.toTUID(), &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    // The new component holds a single reference, owned by the caller, so addRef returns 2 and two
    // releases reach 0.
    EXPECT_EQ(component->addRef(), 2u);  // the host holds the only reference
    EXPECT_EQ(component->release(), 1u);
    EXPECT_EQ(component->release(), 0u);
    factory->release();
}

// Every entry point returns true, including bundleExit called a second time and bundleEntry given
// a null argument.
TEST_F(Vst3Test, ModuleEntriesAlwaysSucceed) {
    int handle;
    EXPECT_TRUE(ModuleEntry(&handle));
    EXPECT_TRUE(ModuleExit());
    EXPECT_TRUE(bundleEntry(nullptr));
    EXPECT_TRUE(bundleExit());
    EXPECT_TRUE(bundleExit());
}

}  // namespace
}  // namespace vst3test
