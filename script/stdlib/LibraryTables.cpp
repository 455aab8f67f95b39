/*
 * Fills the table on top of the stack with named native closures. Each registration pushes a name
 * and a closure, and sq_createslot at -3 consumes both, so the table stays on top for the next
 * entry.
 */
#include "LibraryTables.h"

namespace sqstd {

void registerFunction(HSQUIRRELVM v, const SQChar *name, SQFUNCTION function,
                      SQInteger paramsCheck, const SQChar *typeMask)
{
    sq_pushstring(v, name, -1);
    sq_newclosure(v, function, 0);
    sq_setparamscheck(v, paramsCheck, typeMask);
    sq_setnativeclosurename(v, -1, name);
    sq_createslot(v, -3);
}

void registerFunctions(HSQUIRRELVM v, const SQRegFunction *functions)
{
    for (const SQRegFunction *f = functions; f->name; ++f)
        registerFunction(v, f->name, f->f, f->nparamscheck, f->typemask);
}

bool constructing(HSQUIRRELVM v, SQUserPointer tag, SQUserPointer *held)
{
    *held = nullptr;
    return SQ_SUCCEEDED(sq_getinstanceup(v, 1, held, tag));
}

} // namespace sqstd
