// The class registry and bundles. Every image registers its classes while it
// loads, tagged with the file it came from, so that a bundle finds the classes
// of its own executable even when another image defines the same names.
#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "Foundation.h"

namespace {

struct Registry {
    std::mutex lock;
    std::vector<std::unique_ptr<NSClassRecord>> classes;
};

Registry& registry() {
    static Registry* r = new Registry;  // images may unload after static destruction began
    return *r;
}

std::string canonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string imageOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    return canonicalPath(info.dli_fname);
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

constexpr const char* kExecutableFolder = "Contents/x86_64-linux";

// The bundle folder around an executable at Name.ext/Contents/x86_64-linux/,
// or the executable itself when it sits anywhere else.
std::string bundlePathFor(const std::string& executable) {
    std::string folder = parentOf(executable);
    const std::string suffix = std::string("/") + kExecutableFolder;
    if (folder.size() > suffix.size() && folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) == 0)
        return folder.substr(0, folder.size() - suffix.size());
    return executable;
}

}  // namespace

NSClassRegistration::NSClassRegistration(const char* name, NSObject* (*allocInit)()) {
    auto record = std::make_unique<NSClassRecord>(NSClassRecord{name, allocInit, imageOf(reinterpret_cast<const void*>(allocInit))});
    cls = record.get();
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.classes.push_back(std::move(record));
}

NSClassRegistration::~NSClassRegistration() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::erase_if(r.classes, [this](const auto& record) { return record.get() == cls; });
}

Class NSClassFromString(NSString* name) {
    if (!name) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& record : r.classes) {
        if (std::string(record->name) == name->UTF8String()) return record.get();
    }
    return nullptr;
}

NSString* NSStringFromClass(Class cls) { return cls ? NSString::stringWithUTF8String(cls->name) : nullptr; }

// ---- bundles

namespace {
// Bundles live for the rest of the process, one per path, as the code they load does.
std::map<std::string, NSBundle*>& bundles() {
    static auto* byPath = new std::map<std::string, NSBundle*>;
    return *byPath;
}
std::mutex bundlesLock;
}  // namespace

NSBundle* NSBundle::bundleWithPath(NSString* pathString) {
    if (!pathString) return nullptr;
    const std::string path = canonicalPath(pathString->UTF8String());
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return nullptr;

    std::lock_guard<std::mutex> guard(bundlesLock);
    if (auto found = bundles().find(path); found != bundles().end()) return found->second;
    auto* bundle = new NSBundle;
    bundle->path = path;
    if (S_ISDIR(info.st_mode)) {
        std::string name = baseName(path);
        if (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
        bundle->executable = path + "/" + kExecutableFolder + "/" + name + ".so";
    } else {
        bundle->executable = path;
    }
    bundles()[path] = bundle;
    return bundle;
}

NSBundle* NSBundle::bundleForClass(Class cls) {
    if (!cls || cls->image.empty()) return nullptr;
    return bundleWithPath(NSString::stringWithUTF8String(bundlePathFor(cls->image).c_str()));
}

NSString* NSBundle::bundlePath() const { return NSString::stringWithUTF8String(path.c_str()); }

NSString* NSBundle::executablePath() const { return NSString::stringWithUTF8String(executable.c_str()); }

BOOL NSBundle::load() {
    if (handle) return YES;
    handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) std::fprintf(stderr, "appkit: cannot load %s: %s\n", executable.c_str(), dlerror());
    return handle != nullptr;
}

Class NSBundle::classNamed(NSString* name) {
    if (!name || !load()) return nullptr;
    const std::string image = canonicalPath(executable);
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& record : r.classes) {
        if (record->image == image && std::string(record->name) == name->UTF8String()) return record.get();
    }
    return nullptr;
}

void NSBundle::dealloc() {
    // Bundles are never released: classes of a loaded executable stay in use.
}
