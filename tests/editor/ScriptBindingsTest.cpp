// The graphics bindings in the interpreter: every native and constant in the
// root table, and the interpreter's parameter check in front of each native.
#include <cairo.h>

#include <string>

#include "GraphicsScript.h"

namespace {

// The fixture's interpreter is `v`, inherited from GraphicsScript; every test here works through
// its root table and must leave the stack as it found it.
class Script : public GraphicsScript {
protected:
    // Calls the root slot name with `this` and the values pushed by push.
    template <typename Push>
    std::string callNative(const char* name, Push push) {
        // The top is saved so that both the missing-slot return and the normal return can cut the
        // stack back to where the caller left it.
        SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        // sq_get replaces the key with the slot's value; on failure only the root table needs
        // dropping, which restoring the top does.
        if (SQ_FAILED(sq_get(v, -2))) {
            sq_settop(v, top);
            return "missing";
        }
        sq_pushroottable(v);
        // push returns how many values it pushed; the extra one is the root table pushed just
        // before, which the call passes as `this`.
        SQInteger count = push() + 1;
        // With raiseerror off, a refused call is read back as the interpreter's last error text; a
        // success becomes "ok" and any return value is discarded.
        std::string result = SQ_FAILED(sq_call(v, count, SQFalse, SQFalse)) ? scriptrun::lastError(v) : "ok";
        // Restoring the top drops the closure, the root table and anything the call left behind.
        sq_settop(v, top);
        return result;
    }
};

TEST_F(Script, EveryNativeIsInTheRootTableAndChecksItsParameters) {
    size_t count = 0;
    const NativeBinding* natives = cairoNatives(&count);
    for (size_t i = 0; i < count; ++i) {
        const NativeBinding& n = natives[i];
        SCOPED_TRACE(n.name);
        sq_pushroottable(v);
        sq_pushstring(v, n.name, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
        EXPECT_EQ(sq_gettype(v, -1), OT_NATIVECLOSURE);
        // Pops the closure and the root table pushed for the lookup.
        sq_pop(v, 2);

        // n.count includes `this`; for a count of 3, params is 2, the first call pushes 3 nulls
        // (one too many) and the second pushes 1 (one too few).
        SQInteger params = n.count - 1;
        EXPECT_EQ(callNative(n.name,
                             [&] {
                                 for (SQInteger k = 0; k <= params; ++k) sq_pushnull(v);
                                 return params + 1;
                             }),
                  "wrong number of parameters");
        // A native with no parameters besides `this` has no shorter call and no first position to
        // mistype, so only the over-long call is tried.
        if (params == 0) continue;
        EXPECT_EQ(callNative(n.name,
                             [&] {
                                 for (SQInteger k = 0; k + 1 < params; ++k) sq_pushnull(v);
                                 return params - 1;
                             }),
                  "wrong number of parameters");

        // A value of the wrong type in the first position.
        char letter = n.mask[1];
        const char* expected = letter == 'u'   ? "userdata"
                               : letter == 'n' ? "integer|float"
                               : letter == 'i' ? "integer"
                                               : "string";
        // Each given value is of a type its mask letter refuses: a float against 'i', an integer
        // against 's', a string against 'u' or 'n'.
        const char* given = letter == 'i' ? "float" : letter == 's' ? "integer" : "string";
        EXPECT_EQ(callNative(n.name,
                             [&] {
                                 if (letter == 'i')
                                     sq_pushfloat(v, 2.0f);
                                 else if (letter == 's')
                                     sq_pushinteger(v, 1);
                                 else
                                     sq_pushstring(v, "x", -1);
                                 // The remaining positions are filled with nulls so the count is
                                 // exact and the expected message names parameter 1.
                                 for (SQInteger k = 1; k < params; ++k) sq_pushnull(v);
                                 return params;
                             }),
                  std::string("parameter 1 has an invalid type '") + given + "' ; expected: '" + expected + "'");
    }
}

// Each entry of the constants table must exist in the root table as an integer with the table's
// value.
TEST_F(Script, EveryConstantIsAnInteger) {
    size_t count = 0;
    const ConstantBinding* constants = cairoConstants(&count);
    for (size_t i = 0; i < count; ++i) {
        sq_pushroottable(v);
        sq_pushstring(v, constants[i].name, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2))) << constants[i].name;
        // Starting at -1 makes a value that was never read show up as a mismatch.
        SQInteger value = -1;
        EXPECT_EQ(sq_gettype(v, -1), OT_INTEGER);
        sq_getinteger(v, -1, &value);
        EXPECT_EQ(value, constants[i].value) << constants[i].name;
        sq_pop(v, 2);
    }
}

// Numbers cross as the interpreter's: integer parameters truncate floats,
// "i" refuses them, and the parameter count is exact.
TEST_F(Script, NumbersCrossAsInterpreterNumbers) {
    // Each pair is a script and what it prints, a refused call showing as "error: " plus the
    // message. Floats given to integer parameters truncate: width 10.9 becomes 10, 5.9 by 3.2
    // becomes 5x3, the rectangle 0.5,0.5,1.9,1.9 becomes a 1x1 square at the origin so it overlaps
    // (0,0,1,1) but not (1,1,1,1), and stop index 1.9 reads stop 1, giving blue 1 and alpha 0.5
    // after the status 0.
    const Snippet cases[] = {
        {"print(CAIRO_CONTENT_COLOR_ALPHA + \",\" + CAIRO_FILL_RULE_WINDING)", "12288,0"},
        {"print(cairo_status_to_string(2))", cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE)},
        {"cairo_status_to_string(2.0)", "error: parameter 1 has an invalid type 'float' ; expected: 'integer'"},
        {"cairo_font_options_create(1)", "error: wrong number of parameters"},
        {"var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10.9, 20)\n"
         "print(cairo_image_surface_get_width(s) + \"x\" + cairo_image_surface_get_height(s))\n"
         "cairo_surface_destroy(s)",
         "10x20"},
        {"var s = cairo_image_surface_create(0, 4, 4); var cr = cairo_create(s)\n"
         "cairo_set_source_rgb(cr, 1, 0, 0); cairo_set_line_width(cr, 0.1)\n"
         "print(cairo_get_line_width(cr) == 0.1); cairo_destroy(cr); cairo_surface_destroy(s)",
         "true"},
        {"var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\")\n"
         "var t = cairo_surface_create_similar(s, CAIRO_CONTENT_COLOR_ALPHA, 5.9, 3.2)\n"
         "autodelete(t, \"cairo_surface_t\")\n"
         "print(cairo_image_surface_get_width(t) + \"x\" + cairo_image_surface_get_height(t))",
         "5x3"},
        {"var r = pixman_region32_t_create(); autodelete(r, \"pixman_region32_t\")\n"
         "pixman_region32_add_rectangle(r, 0.5, 0.5, 1.9, 1.9)\n"
         "print(pixman_region32_overlaps(r, 0, 0, 1, 1) + \",\" + pixman_region32_overlaps(r, 1, 1, 1, 1))",
         "true,false"},
        {"var p = cairo_pattern_create_linear(0, 0, 1, 0); autodelete(p, \"cairo_pattern_t\")\n"
         "cairo_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1); cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 0.5)\n"
         "var o = cairo_doubleptr_create(1), r = cairo_doubleptr_create(1), g = cairo_doubleptr_create(1)\n"
         "var b = cairo_doubleptr_create(1), a = cairo_doubleptr_create(1)\n"
         "foreach (d in [o, r, g, b, a]) autodelete(d, \"doubleptr\")\n"
         "print(cairo_pattern_get_color_stop_rgba(p, 1.9, o, r, g, b, a) + \" \" +\n"
         "      cairo_doubleptr_get_value(b, 0) + \" \" + cairo_doubleptr_get_value(a, 0))",
         "0 1 0.5"},
    };
    expectOutputs(cases);
}

}  // namespace
