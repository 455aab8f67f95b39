// Plays the plug-in library through the toolkit's own factory, the way every
// adapter drives its instrument object.
#include <dlfcn.h>

#include <algorithm>

#include "HostDriver.h"

namespace {

// Upper bound on events per sendMidiEvents call.
constexpr int kMaxEventsPerCall = 2048;

class DirectDriver : public HostDriver {
public:
    ~DirectDriver() override { close(); }

    bool open(const std::string& libraryPath, double rate, int maxFrames, std::string& error) override
    {
        // Closing first ends any instrument from an earlier open before a new one is made.
        close();
        // Kept mapped after dlclose so that leak reports can still name the
        // library's code (and its dependencies' load-time allocations stay
        // reachable).
        library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) {
            error = dlerror();
            return false;
        }
        auto create = reinterpret_cast<PluginInterface* (*)()>(dlsym(library, "createToolkitPlugin"));
        plugin = create ? create() : nullptr;
        if (!plugin) {
            error = libraryPath + ": no instrument from createToolkitPlugin";
            close();
            return false;
        }
        // Rate and block size are set before activate, which may use them to prepare.
        plugin->setRate(float(rate));
        plugin->setBlockSize(maxFrames);
        if (!plugin->activate()) {
            error = "the instrument refused to activate";
            close();
            return false;
        }
        return true;
    }

    void render(const MidiEvent* events, int count, float* left, float* right, int frames) override
    {
        // Events go out in chunks of at most 2048: 5000 events are sent as 2048, 2048 and 904.
        for (int sent = 0; sent < count; sent += kMaxEventsPerCall)
            plugin->sendMidiEvents(events + sent, std::min(kMaxEventsPerCall, count - sent));
        float* outputs[2] = {left, right};
        // No inputs are passed, and the running position is handed to process as the block's
        // sample time.
        plugin->process(position, nullptr, outputs, 1, frames);
        position += frames;
    }

    bool changeRate(double rate, std::string& error) override
    {
        plugin->setRate(float(rate));
        // The rate is read back after setting, and only an exact match counts as accepted.
        if (plugin->getRate() != float(rate)) {
            error = "the instrument kept its rate";
            return false;
        }
        return true;
    }

    bool saveState(std::string& data) override
    {
        void* bytes = nullptr;
        const int size = plugin->saveState(&bytes);
        // A negative size or a null buffer counts as failure, including a size of zero with no
        // buffer.
        if (size < 0 || !bytes) return false;
        data.assign(static_cast<const char*>(bytes), size_t(size));
        // The buffer came from the instrument, so it is given back to the instrument to free.
        plugin->freeBuffer(bytes);
        return true;
    }

    bool loadState(const std::string& data) override { return plugin->loadState(data.data(), int(data.size())); }

    void close() override
    {
        if (plugin) {
            // The instrument is deactivated before it is destroyed.
            plugin->deactivate();
            plugin->destroy();
            plugin = nullptr;
        }
        if (library) {
            dlclose(library);
            library = nullptr;
        }
        position = 0;
    }

private:
    void* library = nullptr;
    PluginInterface* plugin = nullptr;
    int64_t position = 0;
};

}  // namespace

std::unique_ptr<HostDriver> makeDirectDriver() { return std::make_unique<DirectDriver>(); }
