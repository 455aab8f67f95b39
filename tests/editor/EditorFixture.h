// The editor on scripts of a test's own: a recording instrument, a recording
// view, and an editor whose initScript loads the test's script image.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptedEditor.h"
#include "toolkit/PluginInterface.h"

// Answers what a test sets and records what the editor asked of it.
class RecordingInstrument : public PluginInterfaceExt {
public:
    // One record per extension call. The bytes vector is a copy taken when the call arrives, so a
    // test can compare what was sent even after the caller reuses the buffer. The buffer and size
    // fields keep the raw arguments.
    struct ExtensionCall {
        std::string name;
        std::vector<unsigned char> bytes;  // the buffer as the instrument received it
        void* buffer;
        int size;
        int flags;
    };
    // One record per callback invocation. A null name is stored as "<null>". The payload is copied
    // only when it is non-null and size is positive, so an empty vector covers both a null payload
    // and a zero size.
    struct CallbackCall {
        int id;
        std::string name;
        std::vector<unsigned char> payload;
        int flags;
    };
    using ExtensionHandler = std::function<int(void* buffer, int size)>;

    // Looked up by extension name. A name with no handler makes extension answer 0; otherwise the
    // handler's result is returned as the call's answer.
    std::map<std::string, ExtensionHandler> handlers;
    std::vector<ExtensionCall> extensions;
    std::vector<CallbackCall> callbacks;
    // Each setParameter call appends its index and value, in call order.
    std::vector<std::pair<int, float>> parameterSets;
    // Each loadState call appends a copy of the bytes it received, including empty ones.
    std::vector<std::vector<unsigned char>> loaded;
    // The state that saveState hands out, four bytes unless a test replaces it.
    std::vector<unsigned char> chunk{0x00, 0x00, 0x00, 0x80};
    std::function<void(int, char*)> writeParamText;  // default: "text <index>"
    // Returned unchanged by hasExtensions, so a test can make the instrument report no extensions.
    bool extensions_ = true;
    // Returned by getParameter for index 3 only.
    float parameterValue = 0.25f;

    // The call is recorded before the handler lookup, so even a call with no handler, or one whose
    // handler fails, is kept in extensions. A null name is recorded and looked up as the empty
    // string.
    int extension(const char* name, void* buffer, int size, int flags) override {
        ExtensionCall call{name ? name : "", {}, buffer, size, flags};
        if (buffer && size > 0) call.bytes.assign(static_cast<unsigned char*>(buffer),
                                                  static_cast<unsigned char*>(buffer) + size);
        extensions.push_back(call);
        auto handler = handlers.find(call.name);
        return handler == handlers.end() ? 0 : handler->second(buffer, size);
    }
    // Answers 1 for every callback, whatever the id, name or payload.
    int invokeCallback(int id, const char* name, void* payload, int size, int flags) override {
        CallbackCall call{id, name ? name : "<null>", {}, flags};
        if (payload && size > 0)
            call.payload.assign(static_cast<unsigned char*>(payload), static_cast<unsigned char*>(payload) + size);
        callbacks.push_back(call);
        return 1;
    }
    bool hasExtensions() override { return extensions_; }
    void setParameter(int index, float value) override { parameterSets.emplace_back(index, value); }
    // Only index 3 has a value: parameterValue as its current value and 0.5 as its default. Every
    // other index reads 0.
    float getParameter(int index) override { return index == 3 ? parameterValue : 0.0f; }
    float getParameterDefault(int index) override { return index == 3 ? 0.5f : 0.0f; }
    void getParamString(int index, char* text, float value) override { paramText(index, text); }
    void getParamToEdit(int index, char* text, float value) override { paramText(index, text); }
    // "bad" cannot be parsed (-1), "zero" is 0, "nan" and "below" are no values; anything else is 0.75.
    float getParamFromEdit(int index, const char* text) override {
        if (strcmp(text, "bad") == 0) return -1.0f;
        if (strcmp(text, "zero") == 0) return 0.0f;
        if (strcmp(text, "nan") == 0) return std::nanf("");
        if (strcmp(text, "below") == 0) return -1e-9f;
        return 0.75f;
    }
    // Only the id "gain" maps to an index, 3, the one index getParameter and getParameterDefault
    // answer for. Any other id gives -1.
    int getParamIndexFromId(const char* id) override { return strcmp(id, "gain") == 0 ? 3 : -1; }
    float getRate() override { return 48000.0f; }
    // With a null data pointer only the size is reported. Otherwise a copy of chunk is allocated
    // with new[], which freeBuffer releases with delete[], so the two calls pair up.
    int saveState(void** data) override {
        if (data) {
            *data = new unsigned char[chunk.size()];
            memcpy(*data, chunk.data(), chunk.size());
        }
        return static_cast<int>(chunk.size());
    }
    void freeBuffer(void* buffer) override { delete[] static_cast<unsigned char*>(buffer); }
    // Every load is recorded, but only a positive size is reported as success, so a zero-size load
    // is logged and refused.
    bool loadState(const void* data, int size) override {
        loaded.emplace_back(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
        return size > 0;
    }

    // The rest answers nothing in particular.
    void destroy() override {}
    void setUserPointer(void*) override {}
    void* getUserPointer() override { return nullptr; }
    void setCallback(int, HostCallback, void*) override {}
    HostCallback getCallback(int) override { return nullptr; }
    void* getCallbackContext(int) override { return nullptr; }
    bool isSynth() override { return true; }
    bool wantsMidi() override { return true; }
    int getMidiInputs() override { return 1; }
    const char* getName() override { return "recording"; }
    int getInputs() override { return 0; }
    int getOutputs() override { return 2; }
    void setRate(float) override {}
    void setBlockSize(int) override {}
    void setTempo(double) override {}
    void setPlaying(bool) override {}
    void setOffline(int) override {}
    int getBlockSize() override { return 512; }
    double getTempo() override { return 120; }
    bool isPlaying() override { return false; }
    void reset() override {}
    bool activate() override { return true; }
    bool isActive() override { return false; }
    void deactivate() override {}
    void sendMidiEvents(const MidiEvent*, int) override {}
    void sendSysex(int, const uint8_t*, int) override {}
    void process(int64_t, float**, float**, int, int) override {}
    // Allocated with new[] like the buffer from saveState, so freeBuffer releases either one.
    void* allocateBuffer(int size) override { return new unsigned char[size]; }
    int getLatency() override { return 0; }
    int getTail() override { return 0; }
    int getParameterCount() override { return 0; }
    const char* getParameterName(int) override { return nullptr; }
    float getParameterReserved(int) override { return 0; }
    bool canSetChannelConfig(int, int, int) override { return true; }
    void setChannelConfig(int, int, int) override {}
    void getChannelConfig(int*, int*, int*) override {}
    const char* getProperty(const char*) override { return nullptr; }
    int getParamIndexFromVariable(float*) override { return -1; }
    const char* getParamId(int) override { return nullptr; }

private:
    // Without writeParamText the text is "text <index>", for example "text 3". The snprintf
    // assumes the caller's buffer holds at least 256 bytes.
    void paramText(int index, char* text) {
        if (writeParamText) writeParamText(index, text);
        else snprintf(text, 256, "text %d", index);
    }
};

// Plays the host window. setModal records each request in modalAsked and answers modalAnswer, and
// windowUpdate counts repaint requests in updates.
class RecordingView : public OSInterface {
public:
    int modalAnswer = 0;
    std::vector<bool> modalAsked;
    int updates = 0;

    int setModal(bool modal) override {
        modalAsked.push_back(modal);
        return modalAnswer;
    }
    void windowUpdate() override { ++updates; }
};

// Runs the editor on a script of the test's own over the recording
// instrument and view.
class EditorTest : public ScriptedEditorTest {
protected:
    RecordingInstrument instrument;
    RecordingView view;

    // Installs source as the script and opens an editor over this fixture's instrument and view.
    // defaultRect, empty unless given, sizes the first paint when the script returns no surface.
    AudioPluginEditor& open(const std::string& source, Rect defaultRect = {}) {
        useScript(source);
        return openEditor(&instrument, &view, defaultRect);
    }
};
