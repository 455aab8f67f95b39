// The module's exported entry points: the factory, and the load/unload hooks
// hosts call (bundleEntry/bundleExit by name on macOS, ModuleEntry/ModuleExit
// on Linux, where hosts refuse a module without them).
#include <cstring>

#include "vst3/VST3WrapperEffect.h"
#include "vst3/Vst3Factory.h"

#define VST3_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;

namespace {

// Hosts store this with projects: it must never change.
const FUID kInstrumentClassId(0x3F8C2A61, 0x9D4E47B0, 0xA1C5E27D, 0x6B0F94C3);

const char kVendor[] = "Zelvane Technologies";

void* gBundle = nullptr;

PFactoryInfo makeFactoryInfo() {
    PFactoryInfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.vendor, kVendor);
    std::strcpy(info.url, "https://www.zelvane.example");
    std::strcpy(info.email, "mailto:support@zelvane.example");
    info.flags = PFactoryInfo::kUnicode;
    return info;
}

PClassInfo2 makeClassInfo() {
    PClassInfo2 info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.cid, kInstrumentClassId.toTUID(), sizeof(TUID));
    info.cardinality = PClassInfo::kManyInstances;
    std::strcpy(info.category, "Audio Module Class");
    std::strcpy(info.name, "Zelvane E-Piano");
    info.classFlags = 2;  // simple mode supported
    std::strcpy(info.subCategories, "Instrument");
    // Hosts that show a class's own vendor would otherwise show no maker.
    std::strcpy(info.vendor, kVendor);
    std::strcpy(info.version, "1.1");
    std::strcpy(info.sdkVersion, "VST 3.0.2");
    return info;
}

}  // namespace

VST3_EXPORT IPluginFactory* GetPluginFactory() {
    try {
        if (gPluginFactory) {
            gPluginFactory->addRef();
            return gPluginFactory;
        }
        gPluginFactory = new CPluginFactory(makeFactoryInfo());
        PClassInfo2 info = makeClassInfo();
        gPluginFactory->registerClass(&info, VST3WrapperEffect::createInstance, nullptr);
        return gPluginFactory;
    } catch (...) {
        return nullptr;
    }
}

// There is no Core Foundation here to retain the bundle with: the reference is
// only kept.
VST3_EXPORT bool bundleEntry(void* bundle) {
    if (bundle) gBundle = bundle;
    return true;
}

VST3_EXPORT bool bundleExit() {
    gBundle = nullptr;
    return true;
}

VST3_EXPORT bool ModuleEntry(void* libraryHandle) { return bundleEntry(libraryHandle); }

VST3_EXPORT bool ModuleExit() { return bundleExit(); }
