// array.sort(): an in-place quicksort over the array's items, ordered by the
// VM's three-way compare or by a script comparator. It works on the array's
// items directly: going through the C API for every item read and swap made
// sorting several times slower.
#include "base/BaseSupport.h"
#include "vm/SQVM.h"

#include <utility>

using namespace baselib;

namespace {

class ArraySorter {
public:
    // The array stays referenced by the native's stack slot while it sorts.
    ArraySorter(HSQUIRRELVM v, vm::Array *array, SQInteger comparator)
        : v(v), array(array), comparator(comparator)
    {
    }

    bool sort(SQInteger lo, SQInteger hi)
    {
        // recursing only into the shorter side keeps the depth logarithmic
        while (lo < hi) {
            SQInteger split = 0;
            if (!partition(lo, hi, &split))
                return false;
            if (split - lo < hi - split) {
                if (!sort(lo, split - 1))
                    return false;
                lo = split + 1;
            } else {
                if (!sort(split + 1, hi))
                    return false;
                hi = split - 1;
            }
        }
        return true;
    }

private:
    // Puts the first item of lo..hi into its final place: the left scan
    // passes items not greater than it, the right scan items greater than it.
    bool partition(SQInteger lo, SQInteger hi, SQInteger *split)
    {
        const Value pivot = item(lo);
        SQInteger i = lo, j = hi + 1;
        SQInteger order = 0;
        bool ok = true;
        for (;;) {
            do {
                ++i;
            } while (i <= hi && (ok = compare(item(i), pivot, &order)) && order <= 0);
            if (!ok)
                break;
            do {
                if (--j < 0) {
                    sq_throwerror(v, "Invalid qsort, probably compare function defect");
                    ok = false;
                    break;
                }
            } while ((ok = compare(item(j), pivot, &order)) && order > 0);
            if (!ok || i >= j)
                break;
            swap(i, j);
        }
        if (ok)
            swap(lo, j);
        *split = j;
        return ok;
    }

    // A copy of item i; null once a comparator has shrunk the array below it.
    Value item(SQInteger i) const
    {
        if (i < 0 || size_t(i) >= array->items.size())
            return Value();
        return array->items[size_t(i)];
    }

    void swap(SQInteger i, SQInteger j)
    {
        size_t size = array->items.size();
        if (i != j && i >= 0 && j >= 0 && size_t(i) < size && size_t(j) < size)
            std::swap(array->items[size_t(i)], array->items[size_t(j)]);
    }

    bool compare(const Value &a, const Value &b, SQInteger *order)
    {
        if (comparator == 0) {
            int result = 0;
            if (!v->compare(a, b, result))
                return false;
            *order = result;
            return true;
        }
        // the comparator stays in its argument slot while it runs
        const Value function = v->at(comparator);
        v->push(v->rootTable);
        v->push(a);
        v->push(b);
        Value answer;
        if (!v->call(function, 3, answer, false)) {
            if (v->lastError.type() != OT_STRING)
                sq_throwerror(v, "compare func failed");
            return false;
        }
        // floats truncate; an answer that is no number leaves the previous one
        if (answer.type() == OT_INTEGER)
            lastAnswer = answer.i();
        else if (answer.type() == OT_FLOAT)
            lastAnswer = truncateToInteger(answer.f());
        *order = lastAnswer;
        return true;
    }

    HSQUIRRELVM v;
    vm::Array *array;
    SQInteger comparator;  // stack index of the comparator, 0 for none
    SQInteger lastAnswer = 0;
};

} // namespace

SQInteger sortArray(HSQUIRRELVM v)
{
    SQInteger comparator = sq_gettop(v) > 1 ? 2 : 0;
    vm::Array *array = v->at(1).as<vm::Array>();
    ArraySorter sorter(v, array, comparator);
    if (!sorter.sort(0, SQInteger(array->items.size()) - 1))
        return SQ_ERROR;
    return 0;
}
