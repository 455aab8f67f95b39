#include "HostDriver.h"

// Each interface's driver lives in its own file; add a line here for a new one.
std::unique_ptr<HostDriver> makeDirectDriver();
std::unique_ptr<HostDriver> makeAuDriver();
std::unique_ptr<HostDriver> makeVst3Driver();
std::unique_ptr<HostDriver> makeVst2Driver();

namespace {

struct DriverEntry {
    const char* name;
    std::unique_ptr<HostDriver> (*make)();
};

const DriverEntry kDrivers[] = {
    {"direct", makeDirectDriver},
    {"au", makeAuDriver},
    {"vst3", makeVst3Driver},
    {"vst2", makeVst2Driver},
};

}  // namespace

std::unique_ptr<HostDriver> makeHostDriver(const std::string& interfaceName)
{
    for (const DriverEntry& entry : kDrivers)
        if (interfaceName == entry.name) return entry.make();
    return nullptr;
}
