// The small containers and string helpers under the component layer: an
// owning pointer array that grows in steps, an owning linked list, and the
// 8-bit/UTF-16 text copies used for names handed to hosts.
#pragma once

#include "vst3/Vst3Api.h"

namespace Steinberg {

class CArrayElement {
public:
    virtual ~CArrayElement() {}
};

// Owns its elements; removeAll deletes them.
class CArray {
public:
    explicit CArray(int32 growStep = 10);
    ~CArray();
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    // False (and the element not taken) when the block cannot grow.
    bool add(CArrayElement* element);
    CArrayElement* at(int32 index) const;
    int32 total() const { return count; }
    void removeAll();

private:
    int32 capacity = 0;
    int32 count = 0;
    int32 step;
    CArrayElement** elements = nullptr;
};

class CListElement {
public:
    virtual ~CListElement() {}
    CListElement* next = nullptr;
    CListElement* previous = nullptr;
};

// Owns its elements; index i is the i-th element appended.
class CLinkedList {
public:
    CLinkedList() {}
    ~CLinkedList();
    CLinkedList(const CLinkedList&) = delete;
    CLinkedList& operator=(const CLinkedList&) = delete;

    void append(CListElement* element);
    CListElement* at(int32 index) const;
    int32 total() const { return count; }
    void removeAll();

private:
    CListElement* first = nullptr;
    int32 count = 0;
};

// Copies at most size - 1 units and always terminates the destination.
// Widening takes each byte as a signed character; narrowing keeps the low byte.
void widenString(char16* destination, const char8* source, int32 size);
void narrowString(char8* destination, const char16* source, int32 size);

}  // namespace Steinberg
