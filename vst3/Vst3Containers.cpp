/*
 * Implements the two owning containers and the 8-bit/UTF-16 copies. CArray keeps a realloc-grown
 * block of element pointers, and CLinkedList keeps a chain appended at its tail. Both delete their
 * elements in removeAll and in their destructors, so each element must be allocated with new and
 * belong to a single container.
 */
#include "vst3/Vst3Containers.h"

#include <cstdlib>

namespace Steinberg {

// A zero or negative step falls back to 10, which also keeps the division in add from dividing by
// zero.
CArray::CArray(int32 growStep) : step(growStep > 0 ? growStep : 10) {}

CArray::~CArray() { removeAll(); }

bool CArray::add(CArrayElement* element) {
    if (count >= capacity) {
        // Rounds up to the next multiple of step above count: with step 10, count 0 gives 10 and
        // count 10 gives (11/10+1)*10 = 20.
        int32 newCapacity = ((count + 1) / step + 1) * step;
        void* grown = std::realloc(elements, sizeof(CArrayElement*) * static_cast<size_t>(newCapacity));
        if (!grown) return false;
        elements = static_cast<CArrayElement**>(grown);
        capacity = newCapacity;
    }
    elements[count++] = element;
    return true;
}

CArrayElement* CArray::at(int32 index) const {
    if (index < 0 || index >= count) return nullptr;
    return elements[index];
}

void CArray::removeAll() {
    for (int32 i = 0; i < count; ++i) delete elements[i];
    std::free(elements);
    elements = nullptr;
    count = 0;
    capacity = 0;
}

CLinkedList::~CLinkedList() { removeAll(); }

void CLinkedList::append(CListElement* element) {
    // Clearing both links first means an element brings no stale neighbours with it; finding the
    // tail walks the whole chain, so each append costs time linear in the list length.
    element->next = nullptr;
    element->previous = nullptr;
    if (!first) {
        first = element;
    } else {
        CListElement* last = first;
        while (last->next) last = last->next;
        last->next = element;
        element->previous = last;
    }
    ++count;
}

CListElement* CLinkedList::at(int32 index) const {
    if (index < 0) return nullptr;
    CListElement* e = first;
    // An index past the end stops the walk at the null after the last element, so it yields null
    // just as a negative index does.
    for (int32 i = 0; e && i < index; ++i) e = e->next;
    return e;
}

void CLinkedList::removeAll() {
    CListElement* e = first;
    while (e) {
        CListElement* next = e->next;
        delete e;
        e = next;
    }
    first = nullptr;
    count = 0;
}

void widenString(char16* destination, const char8* source, int32 size) {
    if (!destination || size <= 0) return;
    int32 i = 0;
    if (source) {
        for (; i < size - 1 && source[i]; ++i)
            destination[i] = static_cast<char16>(static_cast<int16>(static_cast<signed char>(source[i])));
    }
    destination[i] = 0;
}

void narrowString(char8* destination, const char16* source, int32 size) {
    if (!destination || size <= 0) return;
    int32 i = 0;
    if (source) {
        for (; i < size - 1 && source[i]; ++i) destination[i] = static_cast<char8>(source[i] & 0xFF);
    }
    destination[i] = 0;
}

}  // namespace Steinberg
