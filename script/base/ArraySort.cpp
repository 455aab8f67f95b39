// array.sort(): an in-place quicksort over the array's items, ordered by the
// VM's three-way compare or by a script comparator.
#include "base/BaseSupport.h"

using namespace baselib;

namespace {

class ArraySorter {
public:
    ArraySorter(HSQUIRRELVM v, SQInteger array, SQInteger comparator)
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
        SQInteger base = sq_gettop(v);
        pushItem(v, array, lo);
        SQInteger pivot = sq_gettop(v);
        SQInteger i = lo, j = hi + 1;
        SQInteger order = 0;
        bool ok = true;
        for (;;) {
            do {
                ++i;
            } while (i <= hi && (ok = compareItem(i, pivot, &order)) && order <= 0);
            if (!ok)
                break;
            do {
                if (--j < 0) {
                    sq_throwerror(v, "Invalid qsort, probably compare function defect");
                    ok = false;
                    break;
                }
            } while ((ok = compareItem(j, pivot, &order)) && order > 0);
            if (!ok || i >= j)
                break;
            swap(i, j);
        }
        if (ok)
            swap(lo, j);
        sq_settop(v, base);
        *split = j;
        return ok;
    }

    bool compareItem(SQInteger item, SQInteger pivot, SQInteger *order)
    {
        SQInteger top = sq_gettop(v);
        pushItem(v, array, item);
        bool ok = compare(top + 1, pivot, order);
        sq_settop(v, top);
        return ok;
    }

    // Three-way order of the values at stack indexes a and b.
    bool compare(SQInteger a, SQInteger b, SQInteger *order)
    {
        SQInteger top = sq_gettop(v);
        if (comparator == 0)
            return compareValues(v, a, b, order);
        sq_push(v, comparator);
        sq_pushroottable(v);
        sq_push(v, a);
        sq_push(v, b);
        if (SQ_FAILED(sq_call(v, 3, SQTrue, SQFalse))) {
            sq_getlasterror(v);
            bool described = sq_gettype(v, -1) == OT_STRING;
            sq_settop(v, top);
            if (!described)
                sq_throwerror(v, "compare func failed");
            return false;
        }
        // floats truncate; an answer that is no number leaves the previous one
        if (sq_gettype(v, -1) == OT_INTEGER) {
            sq_getinteger(v, -1, &lastAnswer);
        } else if (sq_gettype(v, -1) == OT_FLOAT) {
            SQFloat answer = 0;
            sq_getfloat(v, -1, &answer);
            lastAnswer = truncateToInteger(answer);
        }
        *order = lastAnswer;
        sq_settop(v, top);
        return true;
    }

    void swap(SQInteger i, SQInteger j)
    {
        if (i == j)
            return;
        pushItem(v, array, i);
        pushItem(v, array, j);
        popIntoItem(v, array, i);
        popIntoItem(v, array, j);
    }

    HSQUIRRELVM v;
    SQInteger array;
    SQInteger comparator;  // stack index of the comparator, 0 for none
    SQInteger lastAnswer = 0;
};

} // namespace

SQInteger sortArray(HSQUIRRELVM v)
{
    SQInteger comparator = sq_gettop(v) > 1 ? 2 : 0;
    ArraySorter sorter(v, 1, comparator);
    if (!sorter.sort(0, sq_getsize(v, 1) - 1))
        return SQ_ERROR;
    return 0;
}
