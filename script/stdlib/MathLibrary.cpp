// Math library: C double functions on the interpreter's 32-bit floats.
#include "sqstdmath.h"

#include "LibraryTables.h"

#include <cmath>
#include <cstdlib>

namespace {

template <double (*F)(double)>
SQInteger unary(HSQUIRRELVM v)
{
    SQFloat x;
    // Integers are converted too, and the value is widened to double for F, then narrowed back to
    // SQFloat.
    sq_getfloat(v, 2, &x);
    sq_pushfloat(v, static_cast<SQFloat>(F(x)));
    return 1;
}

template <double (*F)(double, double)>
SQInteger binary(HSQUIRRELVM v)
{
    SQFloat x, y;
    sq_getfloat(v, 2, &x);
    sq_getfloat(v, 3, &y);
    sq_pushfloat(v, static_cast<SQFloat>(F(x, y)));
    return 1;
}

SQInteger seedRandom(HSQUIRRELVM v)
{
    SQInteger seed;
    if (SQ_FAILED(sq_getinteger(v, 2, &seed)))
        return sq_throwerror(v, "invalid param");
    // Seeds the process-wide C generator, so any other user of rand in the host shares this
    // sequence.
    std::srand(static_cast<unsigned>(seed));
    return 0;
}

SQInteger randomInteger(HSQUIRRELVM v)
{
    // Values lie between 0 and RAND_MAX, which is exposed to scripts below.
    sq_pushinteger(v, std::rand());
    return 1;
}

SQInteger integerAbs(HSQUIRRELVM v)
{
    SQInteger n;
    sq_getinteger(v, 2, &n);
    // abs of the most negative integer stays negative, without overflow
    sq_pushinteger(v, n < 0 ? static_cast<SQInteger>(0u - static_cast<unsigned>(n)) : n);
    return 1;
}

// Plain wrappers give each C function an exact double signature usable as a template argument,
// unlike the overloaded std functions.
double sqrtD(double x) { return std::sqrt(x); }
double sinD(double x) { return std::sin(x); }
double cosD(double x) { return std::cos(x); }
double asinD(double x) { return std::asin(x); }
double acosD(double x) { return std::acos(x); }
double logD(double x) { return std::log(x); }
double log10D(double x) { return std::log10(x); }
double tanD(double x) { return std::tan(x); }
double atanD(double x) { return std::atan(x); }
double atan2D(double y, double x) { return std::atan2(y, x); }
double powD(double x, double y) { return std::pow(x, y); }
double floorD(double x) { return std::floor(x); }
double ceilD(double x) { return std::ceil(x); }
double expD(double x) { return std::exp(x); }
double fabsD(double x) { return std::fabs(x); }

// Each parameter count includes this: 2 means one argument, 3 means two. rand, with a null mask,
// takes only this.
const SQRegFunction kMathFunctions[] = {
    {"sqrt", unary<sqrtD>, 2, ".n"},
    {"sin", unary<sinD>, 2, ".n"},
    {"cos", unary<cosD>, 2, ".n"},
    {"asin", unary<asinD>, 2, ".n"},
    {"acos", unary<acosD>, 2, ".n"},
    {"log", unary<logD>, 2, ".n"},
    {"log10", unary<log10D>, 2, ".n"},
    {"tan", unary<tanD>, 2, ".n"},
    {"atan", unary<atanD>, 2, ".n"},
    {"atan2", binary<atan2D>, 3, ".nn"},
    {"pow", binary<powD>, 3, ".nn"},
    {"floor", unary<floorD>, 2, ".n"},
    {"ceil", unary<ceilD>, 2, ".n"},
    {"exp", unary<expD>, 2, ".n"},
    {"srand", seedRandom, 2, ".n"},
    {"rand", randomInteger, 1, nullptr},
    {"fabs", unary<fabsD>, 2, ".n"},
    {"abs", integerAbs, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

extern "C" SQRESULT sqstd_register_mathlib(HSQUIRRELVM v)
{
    sqstd::registerFunctions(v, kMathFunctions);
    // The constants go into the same table as the functions, which stays on top of the stack after
    // registerFunctions.
    sq_pushstring(v, "RAND_MAX", -1);
    sq_pushinteger(v, RAND_MAX);
    sq_createslot(v, -3);
    sq_pushstring(v, "PI", -1);
    sq_pushfloat(v, static_cast<SQFloat>(3.14159265358979323846));
    sq_createslot(v, -3);
    return SQ_OK;
}
