// A VST 2.4 host callback driven by a script of answers, recording every call
// the effect makes (and on which thread).
#pragma once

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "vst2/VstRecords.h"

// Records each host call an effect makes and answers it from a table keyed by opcode, so tests can
// script the host and then inspect what was asked. A single static slot tells the static callback
// which host is live. The constructor sets that slot and the destructor clears it, so the host
// built last receives the calls. Each call is appended under a mutex and marked with whether it
// came from the thread that built the host, so tests can check calls made from other threads.
struct HostCall {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
    bool onCallerThread;
};

class ScriptedHost {
public:
    ScriptedHost() {
        // The entry refuses a host that answers zero here, so every host starts out reporting
        // kVstVersion.
        answers[audioMasterVersion] = kVstVersion;
        current() = this;
    }
    ~ScriptedHost() { current() = nullptr; }

    static ScriptedHost*& current() {
        static ScriptedHost* host = nullptr;
        return host;
    }

    static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                              float opt) {
        ScriptedHost* host = current();
        // With no live host, the effect's calls get 0 and are not recorded.
        if (!host) return 0;
        std::lock_guard<std::mutex> guard(host->lock);
        host->calls.push_back({effect, opcode, index, value, ptr, opt, std::this_thread::get_id() == host->thread});
        auto it = host->answers.find(opcode);
        // audioMasterGetTime is answered with a pointer to time only when giveTime is set and no
        // scripted answer overrides it; otherwise 0 tells the effect that no time is available.
        if (opcode == audioMasterGetTime && it == host->answers.end())
            return host->giveTime ? reinterpret_cast<VstIntPtr>(&host->time) : 0;
        // Opcodes without a scripted answer get 0.
        return it == host->answers.end() ? 0 : it->second;
    }

    // Returns copies taken under the lock, so a test can read them while another thread is still
    // calling back.
    std::vector<HostCall> callsOf(VstInt32 opcode) {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<HostCall> found;
        for (const HostCall& call : calls)
            if (call.opcode == opcode) found.push_back(call);
        return found;
    }

    size_t countOf(VstInt32 opcode) { return callsOf(opcode).size(); }

    void clear() {
        std::lock_guard<std::mutex> guard(lock);
        calls.clear();
    }

    std::map<VstInt32, VstIntPtr> answers;
    bool giveTime = false;
    VstTimeInfo time{};
    // Calls from any other thread are recorded with onCallerThread false.
    std::thread::id thread = std::this_thread::get_id();

private:
    std::mutex lock;
    std::vector<HostCall> calls;
};
