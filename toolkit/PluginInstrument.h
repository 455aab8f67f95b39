// The electric piano: a sample-playing instrument over the voice engine.
#pragma once

#include "AudioPluginBase.h"

#include <string>

struct VoiceEngine;

class PluginInstrument : public AudioPluginBase {
public:
    // "ZQ7K" as the bytes in memory.
    static constexpr uint32_t kUniqueId = uint32_t('Z') | uint32_t('Q') << 8 | uint32_t('7') << 16 | uint32_t('K') << 24;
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
    int32_t* mixBuffer = nullptr;  // left/right pairs, one per frame; only grows
    int32_t mixCapacity = 0;
    uint32_t uniqueId = 0;

private:
    std::string ownPath;
};
