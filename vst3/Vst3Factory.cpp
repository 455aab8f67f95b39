/*
 * Implements the factory: it copies the vendor information, keeps registered classes in a
 * realloc-grown table listed to hosts by index in three formats, and builds instances by matching
 * a class id and asking the new object for the requested interface. The reference count starts at
 * 1, the last release deletes the factory, and the destructor clears the module-wide pointer only
 * when it points at this factory.
 */
#include "vst3/Vst3Factory.h"

#include <cstdlib>
#include <cstring>

namespace Steinberg {

CPluginFactory* gPluginFactory = nullptr;

CPluginFactory::CPluginFactory(const PFactoryInfo& info) { std::memcpy(&factoryInfo, &info, sizeof factoryInfo); }

CPluginFactory::~CPluginFactory() {
    if (gPluginFactory == this) gPluginFactory = nullptr;
    // free pairs with the realloc in registerClass; entries are plain data, so nothing per entry
    // is destroyed and their contexts are left to whoever registered them.
    std::free(classes);
}

tresult CPluginFactory::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    // All four identifiers return the same IPluginFactory3 pointer, which also serves as the older
    // factory interfaces and FUnknown it derives from; the added reference belongs to the caller.
    if (IPluginFactory::iid.equals(iid) || IPluginFactory2::iid.equals(iid) || IPluginFactory3::iid.equals(iid) ||
        FUnknown::iid.equals(iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// fetch_add returns the old count, so adding one reports the new one: 1 becomes 2.
uint32 CPluginFactory::addRef() { return static_cast<uint32>(refCount.fetch_add(1) + 1); }

uint32 CPluginFactory::release() {
    // The new count is the old one minus one; at zero the factory deletes itself and touches no
    // member afterwards.
    int32 count = refCount.fetch_sub(1) - 1;
    if (count > 0) return static_cast<uint32>(count);
    delete this;
    return 0;
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info) std::memcpy(info, &factoryInfo, sizeof factoryInfo);
    return kResultOk;
}

tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (!info || index < 0 || index >= classCount) return kInvalidArgument;
    // PClassInfo2 begins with PClassInfo's fields, so copying only sizeof(PClassInfo) bytes yields
    // the leading fields of the stored entry.
    std::memcpy(info, &classes[index].info, sizeof(PClassInfo));
    return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info || index < 0 || index >= classCount) return kInvalidArgument;
    std::memcpy(info, &classes[index].info, sizeof(PClassInfo2));
    return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (!info || index < 0 || index >= classCount) return kInvalidArgument;
    const PClassInfo2& from = classes[index].info;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, from.cid, sizeof(TUID));
    info->cardinality = from.cardinality;
    // category and subCategories stay 8-bit in the Unicode form and are copied byte for byte; the
    // text fields are widened with a limit of 64 units, so at most 63 characters survive, and the
    // memset above zeroes everything not set here.
    std::memcpy(info->category, from.category, sizeof info->category);
    widenString(info->name, from.name, 64);
    info->classFlags = from.classFlags;
    std::memcpy(info->subCategories, from.subCategories, sizeof info->subCategories);
    widenString(info->vendor, from.vendor, 64);
    widenString(info->version, from.version, 64);
    widenString(info->sdkVersion, from.sdkVersion, 64);
    return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid) return kNoInterface;
    for (int32 i = 0; i < classCount; ++i) {
        if (std::memcmp(classes[i].info.cid, cid, sizeof(TUID)) != 0) continue;
        // The new object arrives holding one reference and queryInterface adds the caller's, so
        // the release on either path gives up only the creation reference; the first entry whose
        // id matches decides the result.
        FUnknown* instance = classes[i].createFunction(classes[i].context);
        if (!instance) return kNoInterface;
        if (instance->queryInterface(iid, obj) == kResultOk) {
            instance->release();
            return kResultOk;
        }
        instance->release();
        *obj = nullptr;
        return kNoInterface;
    }
    return kNoInterface;
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction createFunction, void* context) {
    if (!info || !createFunction) return false;
    // The table grows ten entries at a time (0, 10, 20); if realloc fails, the old block and count
    // stay as they were.
    if (classCount >= maxClassCount) {
        int32 newMax = maxClassCount + 10;
        void* grown = std::realloc(classes, sizeof(ClassEntry) * static_cast<size_t>(newMax));
        if (!grown) return false;
        classes = static_cast<ClassEntry*>(grown);
        maxClassCount = newMax;
    }
    ClassEntry& entry = classes[classCount];
    // The entry is copied, so the caller's info may be a temporary, as the local in
    // GetPluginFactory is.
    std::memcpy(&entry.info, info, sizeof(PClassInfo2));
    entry.createFunction = createFunction;
    entry.context = context;
    ++classCount;
    return true;
}

}  // namespace Steinberg
