// Host-side VST 3 objects for our test host, the render driver and the
// tests: a memory stream, parameter change queues, an event list, a component
// handler that records what the plug-in tells it, and a host context.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vst3/Vst3Api.h"

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Reference counting for objects the host owns on the stack or in a member:
// the count is tracked (tests check it) but never frees the object.
template <class Interface>
class HostObject : public Interface {
public:
    // Answers only FUnknown and the wrapped interface, both with the same pointer, and counts a
    // reference on success as the API requires; any other id clears *obj and returns kNoInterface.
    tresult queryInterface(const TUID iid, void** obj) override {
        if (FUnknown::iid.equals(iid) || Interface::iid.equals(iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Neither call ever deletes: the count may reach zero or go negative while the object lives on
    // in its owner's stack frame or member, so a test can read refs to see whether the plug-in
    // balanced its addRef and release calls.
    uint32 addRef() override { return static_cast<uint32>(++refs); }
    uint32 release() override { return static_cast<uint32>(--refs); }
    // Starts at 1 for the host's own hold, so a plug-in that released every reference it took
    // leaves it back at 1.
    std::atomic<int32> refs{1};
};

// An in-memory IBStream over a growable string, with switches that make reads fail or come short
// and writes stop at a limit, so state code can be driven through its error paths.
class MemoryStream : public HostObject<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : data(std::move(bytes)) {}

    // Copies what remains from position, clipped to numBytes and to maxReadSize: with 10 bytes,
    // position 8 and a request for 5, available is 2 so n is 2, or 1 with maxReadSize 1. At or
    // past the end n is 0 and the call still succeeds with 0 bytes read.
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (failReads || numBytes < 0) return kResultFalse;
        int64 available = static_cast<int64>(data.size()) - position;
        int32 n = static_cast<int32>(std::max<int64>(0, std::min<int64>(numBytes, available)));
        if (maxReadSize > 0) n = std::min(n, maxReadSize);
        if (n > 0) std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
        position += n;
        if (numBytesRead) *numBytesRead = n;
        return kResultOk;
    }
    // Writing at a position past the end resizes the string first, so the gap fills with zero
    // bytes. With writeLimit 10, position 8 and 4 bytes, 12 exceeds 10, so nothing is written,
    // position stays and 0 is reported.
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (numBytes < 0) return kResultFalse;
        if (writeLimit >= 0 && position + numBytes > writeLimit) {
            if (numBytesWritten) *numBytesWritten = 0;
            return kResultFalse;
        }
        if (static_cast<size_t>(position + numBytes) > data.size())
            data.resize(static_cast<size_t>(position + numBytes));
        std::memcpy(data.data() + position, buffer, static_cast<size_t>(numBytes));
        position += numBytes;
        if (numBytesWritten) *numBytesWritten = numBytes;
        return kResultOk;
    }
    // kIBSeekSet counts from 0, kIBSeekCur from position and the remaining mode from the end;
    // modes outside 0 to 2 and targets below zero are refused, while a target past the end is
    // accepted and later reads give 0 bytes.
    tresult seek(int64 pos, int32 mode, int64* result) override {
        int64 base = mode == IBStream::kIBSeekSet   ? 0
                     : mode == IBStream::kIBSeekCur ? position
                                                    : static_cast<int64>(data.size());
        if (mode < 0 || mode > 2 || base + pos < 0) return kResultFalse;
        position = base + pos;
        if (result) *result = position;
        return kResultOk;
    }
    tresult tell(int64* pos) override {
        if (!pos) return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }

    std::string data;
    int64 position = 0;
    bool failReads = false;
    int32 maxReadSize = 0;  // above 0: reads deliver at most this many bytes
    int64 writeLimit = -1;  // 0 or more: writes past this position fail
};

// One parameter's points, kept in the order added with no sorting by offset; failingPoint makes
// getPoint fail for that one index so a plug-in's handling of a bad point can be tested.
class ParamValueQueue final : public HostObject<IParamValueQueue> {
public:
    ParamValueQueue(ParamID id) : id(id) {}
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return static_cast<int32>(points.size()); }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount() || index == failingPoint) return kResultFalse;
        sampleOffset = points[index].first;
        value = points[index].second;
        return kResultOk;
    }
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override {
        index = getPointCount();
        points.emplace_back(sampleOffset, value);
        return kResultOk;
    }

    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
    int32 failingPoint = -1;
};

// queues is the list the plug-in indexes and storage owns the queues; clear empties both, so queue
// pointers handed out earlier must not be used after it.
class ParameterChanges : public HostObject<IParameterChanges> {
public:
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* getParameterData(int32 index) override {
        if (index < 0 || index >= getParameterCount()) return nullptr;
        return queues[index];
    }
    // Looks for an existing queue with this id first, skipping null entries, so repeated ids share
    // one queue; a new queue goes into both vectors and its index is the last slot.
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override {
        for (size_t i = 0; i < queues.size(); ++i) {
            if (queues[i] && queues[i]->id == id) {
                index = static_cast<int32>(i);
                return queues[i];
            }
        }
        storage.push_back(std::make_unique<ParamValueQueue>(id));
        queues.push_back(storage.back().get());
        index = static_cast<int32>(queues.size() - 1);
        return queues.back();
    }
    // Appends one point, creating the queue on first use; two calls with id 7 give one queue
    // holding two points.
    void add(ParamID id, int32 offset, ParamValue value) {
        int32 index, point;
        static_cast<ParamValueQueue*>(addParameterData(id, index))->addPoint(offset, value, point);
    }
    void clear() {
        queues.clear();
        storage.clear();
    }

    std::vector<ParamValueQueue*> queues;  // may hold null entries
    std::vector<std::unique_ptr<ParamValueQueue>> storage;
};

// Events are kept in insertion order; failingEvent makes getEvent fail for that one index.
class EventList : public HostObject<IEventList> {
public:
    int32 getEventCount() override { return static_cast<int32>(events.size()); }
    tresult getEvent(int32 index, Event& e) override {
        if (index < 0 || index >= getEventCount() || index == failingEvent) return kResultFalse;
        e = events[index];
        return kResultOk;
    }
    tresult addEvent(Event& e) override {
        events.push_back(e);
        return kResultOk;
    }
    // Zeroing the whole event first leaves every field not set below, such as flags, at 0.
    static Event noteOn(int32 offset, int16 pitch, float velocity, int16 channel = 0, int32 bus = 0) {
        Event e;
        std::memset(&e, 0, sizeof e);
        e.busIndex = bus;
        e.sampleOffset = offset;
        e.type = Event::kNoteOnEvent;
        e.noteOn.channel = channel;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = velocity;
        e.noteOn.noteId = -1;
        return e;
    }
    static Event noteOff(int32 offset, int16 pitch, float velocity = 0.0f, int16 channel = 0, int32 bus = 0) {
        Event e;
        std::memset(&e, 0, sizeof e);
        e.busIndex = bus;
        e.sampleOffset = offset;
        e.type = Event::kNoteOffEvent;
        e.noteOff.channel = channel;
        e.noteOff.pitch = pitch;
        e.noteOff.velocity = velocity;
        e.noteOff.noteId = -1;
        return e;
    }

    std::vector<Event> events;
    int32 failingEvent = -1;
};

// Records each callback in order as a Call under the mutex, so the plug-in may call while a test
// takes a snapshot; restartComponent stores its flags in value with id 0.
class ComponentHandler : public HostObject<IComponentHandler> {
public:
    struct Call {
        std::string what;
        ParamID id;
        ParamValue value;
    };
    tresult beginEdit(ParamID id) override { return record("begin", id, 0.0); }
    tresult performEdit(ParamID id, ParamValue value) override { return record("perform", id, value); }
    tresult endEdit(ParamID id) override { return record("end", id, 0.0); }
    tresult restartComponent(int32 flags) override { return record("restart", 0, flags); }

    // Returns a copy taken under the lock, so the caller can read it while recording goes on.
    std::vector<Call> snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }

private:
    tresult record(const char* what, ParamID id, ParamValue value) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back({what, id, value});
        return kResultOk;
    }
    std::mutex lock;
    std::vector<Call> calls;
};

class HostContext : public HostObject<FUnknown> {};

}  // namespace vst3host
