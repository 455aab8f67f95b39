// The electric piano: a sample-playing instrument over the voice engine.
#pragma once

#include "AudioPluginBase.h"

#include <string>

struct VoiceEngine;

class PluginInstrument : public AudioPluginBase {
public:
    static constexpr uint32_t kUniqueId = 0x5A51374B;  // "ZQ7K"
    static constexpr const char* kName = "Zelvane E-Piano Module";
    static constexpr const char* kVendor = "Zelvane";

    ~PluginInstrument() override;

    int extension(const char* name, void* buffer, int size, int flags) override;
    bool activate() override;
    void process(int64_t samplePosition, float** inputs, float** outputs, int stride, int frames) override;
    void init() override;
    void cleanup() override;

    // The path of the shared object this instrument was loaded from (empty
    // when it could not be found among the loaded images).
    const std::string& modulePath() const { return ownPath; }

protected:
    VoiceEngine* engine = nullptr;
    float* mixBuffer = nullptr;
    int32_t mixCapacity = 0;
    uint32_t uniqueId = 0;

private:
    std::string ownPath;
};
