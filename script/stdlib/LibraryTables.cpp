#include "LibraryTables.h"

namespace sqstd {

void registerFunctions(HSQUIRRELVM v, const SQRegFunction *functions)
{
    for (const SQRegFunction *f = functions; f->name; ++f) {
        sq_pushstring(v, f->name, -1);
        sq_newclosure(v, f->f, 0);
        sq_setparamscheck(v, f->nparamscheck, f->typemask);
        sq_setnativeclosurename(v, -1, f->name);
        sq_createslot(v, -3);
    }
}

} // namespace sqstd
