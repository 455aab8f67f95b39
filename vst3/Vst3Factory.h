// The plug-in factory: the vendor's information and a table of registered
// classes, each with the function that creates its instances.
#pragma once

#include <atomic>

#include "vst3/Vst3Api.h"
#include "vst3/Vst3Containers.h"

namespace Steinberg {

// Returns the new object with one reference, or null.
typedef FUnknown* (*CreateFunction)(void* context);

class CPluginFactory : public IPluginFactory3 {
public:
    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();
    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;
    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override { return classCount; }
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    // The factory needs nothing from the host.
    tresult setHostContext(FUnknown* context) override { return kResultOk; }

    // False when info or createFunction is null or the table cannot grow.
    bool registerClass(const PClassInfo2* info, CreateFunction createFunction, void* context);

private:
    struct ClassEntry {
        PClassInfo2 info;
        CreateFunction createFunction;
        void* context;
    };

    std::atomic<int32> refCount{1};
    PFactoryInfo factoryInfo;
    ClassEntry* classes = nullptr;
    int32 classCount = 0;
    int32 maxClassCount = 0;
};

// The module's factory, null while none exists; a factory clears it when it
// is destroyed.
extern CPluginFactory* gPluginFactory;

}  // namespace Steinberg
