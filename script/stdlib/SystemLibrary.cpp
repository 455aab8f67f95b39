// System library: environment, commands, clocks, dates and file names.
#include "sqstdsystem.h"

#include "LibraryTables.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Backs getenv: argument 2 is the variable name, and a variable that is not set gives the script
// null rather than a string.
SQInteger environmentValue(HSQUIRRELVM v)
{
    const SQChar *name;
    sq_getstring(v, 2, &name);
    if (const char *value = std::getenv(name))
        sq_pushstring(v, value, -1);
    else
        sq_pushnull(v);
    return 1;
}

SQInteger runCommand(HSQUIRRELVM v)
{
    const SQChar *command;
    if (SQ_FAILED(sq_getstring(v, 2, &command)))
        return sq_throwerror(v, "wrong param");
    // The value std::system returns is pushed unchanged, so what it means depends on the host
    // platform.
    sq_pushinteger(v, std::system(command));
    return 1;
}

SQInteger processSeconds(HSQUIRRELVM v)
{
    // Processor time used by the program, turned from clock ticks into seconds as a float.
    sq_pushfloat(v, static_cast<SQFloat>(std::clock()) / static_cast<SQFloat>(CLOCKS_PER_SEC));
    return 1;
}

SQInteger epochSeconds(HSQUIRRELVM v)
{
    sq_pushinteger(v, static_cast<SQInteger>(std::time(nullptr)));
    return 1;
}

// Stores one integer in the table on top of the stack: after the key and value are pushed that
// table sits at -3, and sq_rawset pops both.
void setIntegerSlot(HSQUIRRELVM v, const char *name, SQInteger value)
{
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, value);
    sq_rawset(v, -3);
}

SQInteger dateTable(HSQUIRRELVM v)
{
    std::time_t t = std::time(nullptr);
    // With no arguments the current time is broken down; a second argument replaces it, and a
    // third picks the calendar: 'u' selects UTC through gmtime_r, while any other value, like the
    // default 'l', uses localtime_r.
    SQInteger which = 'l';
    SQInteger top = sq_gettop(v);
    if (top > 1) {
        SQInteger given;
        sq_getinteger(v, 2, &given);
        t = static_cast<std::time_t>(given);
        if (top > 2)
            sq_getinteger(v, 3, &which);
    }
    std::tm parts;
    bool ok = (which == 'u') ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
    if (!ok)
        return sq_throwerror(v, "crt api failure");
    sq_newtable(v);
    setIntegerSlot(v, "sec", parts.tm_sec);
    setIntegerSlot(v, "min", parts.tm_min);
    setIntegerSlot(v, "hour", parts.tm_hour);
    setIntegerSlot(v, "day", parts.tm_mday);
    // The month stays zero-based (0 to 11) as std::tm holds it, the day is the one-based tm_mday,
    // and the year adds 1900 to tm_year.
    setIntegerSlot(v, "month", parts.tm_mon);
    setIntegerSlot(v, "year", parts.tm_year + 1900);
    setIntegerSlot(v, "wday", parts.tm_wday);
    setIntegerSlot(v, "yday", parts.tm_yday);
    return 1;
}

SQInteger removeFile(HSQUIRRELVM v)
{
    const SQChar *path;
    sq_getstring(v, 2, &path);
    // On success nothing is returned to the script (zero results); any failure becomes a script
    // error.
    if (std::remove(path) == -1)
        return sq_throwerror(v, "remove() failed");
    return 0;
}

SQInteger renameFile(HSQUIRRELVM v)
{
    const SQChar *from, *to;
    sq_getstring(v, 2, &from);
    sq_getstring(v, 3, &to);
    if (std::rename(from, to) == -1)
        return sq_throwerror(v, "rename() failed");
    return 0;
}

// Each parameter count includes the implicit 'this', which the leading '.' of each type mask
// accepts; date's -1 lets its two numeric arguments be left out.
const SQRegFunction kSystemFunctions[] = {
    {"getenv", environmentValue, 2, ".s"},
    {"system", runCommand, 2, ".s"},
    {"clock", processSeconds, 1, nullptr},
    {"time", epochSeconds, 1, nullptr},
    {"date", dateTable, -1, ".nn"},
    {"remove", removeFile, 2, ".s"},
    {"rename", renameFile, 3, ".ss"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

extern "C" SQInteger sqstd_register_systemlib(HSQUIRRELVM v)
{
    sqstd::registerFunctions(v, kSystemFunctions);
    return 1;
}
