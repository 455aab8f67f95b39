// The natives' behaviour through the interpreter's calling convention:
// handles and their kinds, buffers and their bounds, regions, pixels, PNG data,
// autodelete and the refusal of script-chosen function pointers.
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "FakeSquirrel.h"
#include "editor/CairoBindings.h"
#include "editor/FontLayer.h"
#include "editor/PngData.h"

#include "PngFixtures.h"


namespace {

using fake::Handle;
using fake::Value;
using V = std::vector<Value>;

SQInteger I(int n) { return n; }
SQFloat F(float f) { return f; }

class Natives : public ::testing::Test {
protected:
    SQVM vm;
    void SetUp() override { registerCairoBindings(&vm); }

    fake::Outcome call(const char* name, const V& args) { return vm.call(name, args); }
    // A call that must succeed.
    fake::Outcome ok(const char* name, const V& args) {
        fake::Outcome out = vm.call(name, args);
        EXPECT_TRUE(out.ok) << name << ": " << out.error;
        return out;
    }
    Handle handle(const char* name, const V& args) { return ok(name, args).handle(); }
    std::string error(const char* name, const V& args) {
        fake::Outcome out = vm.call(name, args);
        EXPECT_FALSE(out.ok) << name;
        return out.error;
    }

    Handle surface(int w = 20, int h = 10, int format = CAIRO_FORMAT_ARGB32) {
        return handle("cairo_image_surface_create", {I(format), I(w), I(h)});
    }
};

TEST_F(Natives, NumbersCrossAsInterpreterNumbers) {
    Handle s = handle("cairo_image_surface_create", {I(CAIRO_FORMAT_ARGB32), F(10.9f), I(20)});
    EXPECT_EQ(ok("cairo_image_surface_get_width", {s}).integer(), 10);
    EXPECT_EQ(ok("cairo_image_surface_get_height", {s}).integer(), 20);

    EXPECT_EQ(error("cairo_status_to_string", {F(2.0f)}),
              "parameter 1 has an invalid type 'float' ; expected: 'integer'");
    EXPECT_EQ(ok("cairo_status_to_string", {I(2)}).text(), cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE));
    EXPECT_EQ(ok("cairo_status_to_string", {I(24)}).text(), cairo_status_to_string(cairo_status_t(24)));

    Handle cr = handle("cairo_create", {s});
    ok("cairo_set_source_rgb", {cr, I(1), I(0), I(0)});
    ok("cairo_set_line_width", {cr, F(0.1f)});
    EXPECT_EQ(ok("cairo_get_line_width", {cr}).real(), 0.1f);
    EXPECT_EQ(error("cairo_font_options_create", {I(1)}), "wrong number of parameters");
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {s});
}

TEST_F(Natives, HandlesAreNewEachTimeAndKeepTheirKind) {
    Handle s = surface();
    Handle cr = handle("cairo_create", {s});
    Handle t1 = handle("cairo_get_target", {cr});
    Handle t2 = handle("cairo_get_target", {cr});
    EXPECT_NE(t1, t2);
    EXPECT_EQ(fake::held(t1), fake::held(t2));
    EXPECT_EQ(fake::held(t1), fake::held(s));
    EXPECT_EQ(ok("userdata_size", {t1}).integer(), 8);

    struct Case {
        const char* native;
        V args;
        const char* error;
    } cases[] = {
        {"cairo_save", {s}, "parameter 1: expected a cairo_t handle, got cairo_surface_t"},
        {"cairo_surface_flush", {cr}, "parameter 1: expected a cairo_surface_t handle, got cairo_t"},
        {"cairo_set_source", {cr, s}, "parameter 2: expected a cairo_pattern_t handle, got cairo_surface_t"},
        {"cairo_save", {fake::userdata({1, 2, 3, 4, 5, 6, 7, 8})},
         "parameter 1: expected a cairo_t handle, got foreign userdata"},
        {"cairo_save", {fake::userdata({1, 2, 3})}, "parameter 1: userdata too small to be a handle"},
        {"cairo_get_matrix", {cr, s}, "parameter 2: expected a buffer handle, got cairo_surface_t"},
    };
    for (const Case& c : cases) EXPECT_EQ(error(c.native, c.args), c.error) << c.native;
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {s});
}

// A destroy native clears its handle: a second destroy is harmless, a use is
// refused, and a release hook installed earlier finds nothing to free.
TEST_F(Natives, DestroyClearsTheHandle) {
    const struct {
        const char* create;
        V args;
        const char* destroy;
        const char* use;
        const char* kind;
    } cases[] = {
        {"cairo_image_surface_create", {I(0), I(4), I(4)}, "cairo_surface_destroy", "cairo_surface_flush",
         "cairo_surface_t"},
        {"cairo_pattern_create_rgb", {I(1), I(0), I(0)}, "cairo_pattern_destroy", "cairo_pattern_status",
         "cairo_pattern_t"},
        {"cairo_byteptr_create", {I(16)}, "cairo_byteptr_destroy", "cairo_byteptr_size", "byteptr"},
        {"cairo_doubleptr_create", {I(4)}, "cairo_doubleptr_destroy", "cairo_doubleptr_length", "doubleptr"},
        {"cairo_matrixptr_create", {}, "cairo_matrixptr_destroy", "cairo_matrix_init_identity", "cairo_matrixptr"},
        {"cairo_font_options_create", {}, "cairo_font_options_destroy", "cairo_font_options_status", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.create);
        Handle h = handle(c.create, c.args);
        if (c.kind) ok("autodelete", {h, std::string(c.kind)});
        ok(c.destroy, {h});
        EXPECT_EQ(fake::held(h), nullptr);
        ok(c.destroy, {h});
        EXPECT_NE(error(c.use, {h}).find("holds null"), std::string::npos);
    }
    Handle s = surface();
    Handle cr = handle("cairo_create", {s});
    ok("autodelete", {cr, std::string("cairo_t")});
    ok("cairo_destroy", {cr});
    EXPECT_EQ(fake::held(cr), nullptr);
    ok("cairo_surface_destroy", {s});
}

TEST_F(Natives, ByteBuffers) {
    Handle empty = handle("cairo_byteptr_create", {I(0)});
    EXPECT_EQ(ok("cairo_byteptr_size", {empty}).integer(), 0);
    EXPECT_EQ(ok("userdata_size", {empty}).integer(), 8);
    unsigned char* payload = static_cast<unsigned char*>(fake::held(empty));
    int32_t header;
    memcpy(&header, payload - 8, 4);
    EXPECT_EQ(header, 8);
    ok("cairo_byteptr_destroy", {empty});

    Handle b = handle("cairo_byteptr_create", {F(5.9f)});
    EXPECT_EQ(ok("cairo_byteptr_size", {b}).integer(), 5);
    EXPECT_EQ(cairo_byteptr_size(fake::held(b)), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<unsigned char*>(fake::held(b))[i], 0);
    ok("autodelete", {b, std::string("byteptr")});

    EXPECT_EQ(error("cairo_byteptr_create", {I(-1)}), "parameter 1: size out of range");
    EXPECT_EQ(error("cairo_byteptr_create", {I(INT32_MAX - 7)}), "parameter 1: size out of range");
    EXPECT_EQ(cairo_byteptr_create(-1), nullptr);
}

TEST_F(Natives, DoubleArrays) {
    Handle d = handle("cairo_doubleptr_create", {I(3)});
    EXPECT_EQ(ok("cairo_doubleptr_length", {d}).integer(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ok("cairo_doubleptr_get_value", {d, I(i)}).real(), 0.0f);
    ok("cairo_doubleptr_set_value", {d, I(1), F(0.1f)});
    EXPECT_EQ(ok("cairo_doubleptr_get_value", {d, F(1.5f)}).real(), 0.1f);
    EXPECT_EQ(static_cast<double*>(fake::held(d))[1], static_cast<double>(0.1f));

    EXPECT_EQ(error("cairo_doubleptr_get_value", {d, I(3)}), "parameter 2: index 3 out of range 0..2");
    EXPECT_EQ(error("cairo_doubleptr_set_value", {d, I(-1), I(0)}), "parameter 2: index -1 out of range 0..2");
    EXPECT_EQ(error("cairo_doubleptr_create", {I(-2)}), "parameter 1: length out of range");
    Handle bytes = handle("cairo_byteptr_create", {I(8)});
    ok("autodelete", {bytes, std::string("byteptr")});
    EXPECT_EQ(error("cairo_doubleptr_length", {bytes}), "parameter 1: expected a doubleptr handle, got byteptr");
    ok("autodelete", {d, std::string("double*")});
}

TEST_F(Natives, MatricesAndOutParameters) {
    Handle m = handle("cairo_matrixptr_create", {});
    ok("autodelete", {m, std::string("cairo_matrix_t")});
    ok("cairo_matrix_init_translate", {m, I(3), I(4)});
    EXPECT_EQ(ok("cairo_matrixptr_get_xx", {m}).real(), 1.0f);
    EXPECT_EQ(ok("cairo_matrixptr_get_x0", {m}).real(), 3.0f);
    ok("cairo_matrixptr_set_y0", {m, F(-2.5f)});
    EXPECT_EQ(ok("cairo_matrixptr_get_y0", {m}).real(), -2.5f);

    Handle x = handle("cairo_doubleptr_create", {I(1)});
    Handle y = handle("cairo_doubleptr_create", {I(1)});
    ok("cairo_doubleptr_set_value", {x, I(0), I(1)});
    ok("cairo_matrix_transform_point", {m, x, y});
    EXPECT_EQ(ok("cairo_doubleptr_get_value", {x, I(0)}).real(), 4.0f);
    EXPECT_EQ(ok("cairo_doubleptr_get_value", {y, I(0)}).real(), -2.5f);

    // A matrix stored in a byte buffer of its size works as well; a shorter one does not.
    Handle bytes = handle("cairo_byteptr_create", {I(48)});
    ok("cairo_matrix_init_scale", {bytes, I(2), I(2)});
    Handle small = handle("cairo_byteptr_create", {I(47)});
    EXPECT_EQ(error("cairo_matrix_init_identity", {small}), "parameter 1: the buffer holds 47 bytes, 48 needed");
    Handle s = surface();
    Handle cr = handle("cairo_create", {s});
    Handle extents = handle("cairo_byteptr_create", {I(40)});
    EXPECT_EQ(error("cairo_text_extents", {cr, std::string("a"), extents}),
              "parameter 3: the buffer holds 40 bytes, 48 needed");
    Handle tiny = handle("cairo_byteptr_create", {I(4)});
    EXPECT_EQ(error("cairo_get_current_point", {cr, tiny, y}), "parameter 2: the buffer holds 4 bytes, 8 needed");
    for (Handle h : {bytes, small, extents, tiny}) ok("autodelete", {h, std::string("byteptr")});
    for (Handle h : {x, y}) ok("autodelete", {h, std::string("doubleptr")});
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {s});
}

TEST_F(Natives, CountedArraysStayInsideTheirBuffers) {
    Handle s = surface();
    Handle cr = handle("cairo_create", {s});
    Handle dashes = handle("cairo_doubleptr_create", {I(2)});
    ok("cairo_doubleptr_set_value", {dashes, I(0), I(3)});
    ok("cairo_doubleptr_set_value", {dashes, I(1), I(1)});
    EXPECT_EQ(error("cairo_set_dash", {cr, dashes, I(3), I(0)}), "parameter 3: count exceeds the buffer");
    EXPECT_EQ(error("cairo_set_dash", {cr, dashes, I(-1), I(0)}), "parameter 3: negative count");
    ok("cairo_set_dash", {cr, dashes, I(2), I(0)});
    EXPECT_EQ(ok("cairo_get_dash_count", {cr}).integer(), 2);

    Handle one = handle("cairo_doubleptr_create", {I(1)});
    Handle offset = handle("cairo_doubleptr_create", {I(1)});
    EXPECT_EQ(error("cairo_get_dash", {cr, one, offset}), "parameter 2: the buffer is shorter than the dash array");
    Handle two = handle("cairo_doubleptr_create", {I(2)});
    ok("cairo_get_dash", {cr, two, offset});
    EXPECT_EQ(ok("cairo_doubleptr_get_value", {two, I(0)}).real(), 3.0f);

    Handle glyph = handle("cairo_byteptr_create", {I(sizeof(cairo_glyph_t))});
    EXPECT_EQ(error("cairo_show_glyphs", {cr, glyph, I(2)}), "parameter 3: count exceeds the buffer");
    ok("cairo_show_glyphs", {cr, glyph, I(1)});
    Handle ext = handle("cairo_byteptr_create", {I(sizeof(cairo_text_extents_t))});
    EXPECT_EQ(error("cairo_glyph_extents", {cr, glyph, I(9), ext}), "parameter 3: count exceeds the buffer");

    Handle pixels = handle("cairo_byteptr_create", {I(40 * 10)});
    Handle image = handle("cairo_image_surface_create_for_data", {pixels, I(CAIRO_FORMAT_ARGB32), I(10), I(10), I(40)});
    EXPECT_EQ(ok("cairo_surface_status", {image}).integer(), CAIRO_STATUS_SUCCESS);
    ok("cairo_surface_destroy", {image});
    EXPECT_EQ(error("cairo_image_surface_create_for_data", {pixels, I(0), I(10), I(11), I(40)}),
              "parameter 5: stride times height exceeds the buffer");
    EXPECT_EQ(error("cairo_image_surface_create_for_data", {pixels, I(0), I(10), I(10), I(-40)}),
              "parameter 5: negative stride");
    EXPECT_EQ(error("cairo_image_surface_create_for_data", {pixels, I(0), I(-1), I(1), I(40)}),
              "parameter 3: negative size");
    for (Handle h : {dashes, one, offset, two}) ok("cairo_doubleptr_destroy", {h});
    for (Handle h : {glyph, ext, pixels}) ok("cairo_byteptr_destroy", {h});
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {s});
}

// Only null is taken where cairo wants a function; a null stream function
// fails the stream instead of being called.
TEST_F(Natives, FunctionPointersFromScriptsAreRefused) {
    Handle s = surface();
    Handle cr = handle("cairo_create", {s});
    Handle nonNull = handle("cairo_byteptr_create", {I(8)});
    Handle null = handle("cairo_byteptr_create", {I(8)});
    ok("cairo_byteptr_destroy", {null});
    const char* refused = "function pointers are refused; pass a handle holding null";

    EXPECT_EQ(error("cairo_surface_write_to_png_stream", {s, nonNull, nonNull}), std::string("parameter 2: ") + refused);
    EXPECT_EQ(ok("cairo_surface_write_to_png_stream", {s, null, nonNull}).integer(), CAIRO_STATUS_WRITE_ERROR);
    EXPECT_EQ(error("cairo_image_surface_create_from_png_stream", {nonNull, nonNull}),
              std::string("parameter 1: ") + refused);
    Handle failed = handle("cairo_image_surface_create_from_png_stream", {null, nonNull});
    EXPECT_EQ(ok("cairo_surface_status", {failed}).integer(), CAIRO_STATUS_READ_ERROR);

    for (const char* setter : {"cairo_set_user_data", "cairo_surface_set_user_data"}) {
        Handle target = std::string(setter) == "cairo_set_user_data" ? cr : s;
        EXPECT_EQ(error(setter, {target, nonNull, nonNull, nonNull}), std::string("parameter 4: ") + refused);
        EXPECT_EQ(ok(setter, {target, nonNull, nonNull, null}).integer(), CAIRO_STATUS_SUCCESS);
    }
    Handle data = handle("cairo_surface_get_user_data", {s, nonNull});
    EXPECT_EQ(fake::held(data), fake::held(nonNull));
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {s});
    ok("cairo_byteptr_destroy", {nonNull});
}

TEST_F(Natives, Pixels) {
    Handle s = surface(20, 10);
    Handle cr = handle("cairo_create", {s});
    ok("cairo_set_source_rgb", {cr, I(1), I(1), I(1)});
    ok("cairo_paint", {cr});
    struct Case {
        int x, y, pixel;
    } cases[] = {{0, 0, -1}, {19, 9, -1}, {20, 0, 0}, {0, 10, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const Case& c : cases) EXPECT_EQ(ok("cairo_image_get_pixel", {s, I(c.x), I(c.y)}).integer(), c.pixel);
    ok("cairo_set_source_rgba", {cr, I(0), I(0), I(1), F(0.5f)});
    ok("cairo_set_operator", {cr, I(CAIRO_OPERATOR_SOURCE)});
    ok("cairo_paint", {cr});
    EXPECT_EQ(static_cast<uint32_t>(ok("cairo_image_get_pixel", {s, I(3), I(3)}).integer()), 0x80000080u);

    Handle a8 = surface(4, 4, CAIRO_FORMAT_A8);
    EXPECT_EQ(ok("cairo_image_get_pixel", {a8, I(0), I(0)}).integer(), 0);
    Handle data = handle("cairo_image_surface_get_data", {s});
    EXPECT_EQ(fake::held(data), cairo_image_surface_get_data(static_cast<cairo_surface_t*>(fake::held(s))));
    // The pixel memory knows its length: 10 rows of 80 bytes.
    ok("cairo_surface_destroy", {handle("cairo_image_surface_create_for_data", {data, I(0), I(20), I(10), I(80)})});
    EXPECT_EQ(error("cairo_image_surface_create_for_data", {data, I(0), I(20), I(11), I(80)}),
              "parameter 5: stride times height exceeds the buffer");
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {a8});
    ok("cairo_surface_destroy", {s});
}

TEST_F(Natives, Regions) {
    Handle r = handle("pixman_region32_t_create", {});
    ok("autodelete", {r, std::string("pixman_region32_t")});
    ok("pixman_region32_add_rectangle", {r, I(0), I(0), I(10), I(10)});
    ok("pixman_region32_add_rectangle", {r, I(50), I(50), I(10), I(0)});
    struct Case {
        int x, y, w, h;
        bool overlaps;
    } cases[] = {
        {9, 9, 1, 1, true},   {10, 10, 1, 1, false}, {5, 5, 0, 5, false}, {10, 0, 5, 5, false},
        {5, 5, 10, 10, true}, {50, 50, 5, 5, false}, {-5, -5, 6, 6, true}, {0, 0, 10, 10, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ok("pixman_region32_overlaps", {r, I(c.x), I(c.y), I(c.w), I(c.h)}).boolean(), c.overlaps)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
    ok("pixman_region32_clear", {r});
    EXPECT_FALSE(ok("pixman_region32_overlaps", {r, I(0), I(0), I(10), I(10)}).boolean());
    Handle s = surface();
    ok("autodelete", {s, std::string("cairo_surface_t")});
    EXPECT_EQ(error("pixman_region32_clear", {s}),
              "parameter 1: expected a pixman_region32_t handle, got cairo_surface_t");
}

TEST_F(Natives, Autodelete) {
    Handle s = surface();
    Handle other = handle("cairo_surface_reference", {s});
    EXPECT_EQ(ok("cairo_surface_get_reference_count", {s}).integer(), 2);

    ok("autodelete", {s, std::string("cairo_surface_t")});
    ok("autodelete", {s, std::string("cairo_surface_t")});
    EXPECT_NE(s->hook, nullptr);
    ok("autodelete", {s, std::string("")});
    EXPECT_EQ(s->hook, nullptr);

    testing::internal::CaptureStderr();
    ok("autodelete", {s, std::string("CAIRO_SURFACE_T")});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "autodelete(id,kind) call: Unknown destructor kind: CAIRO_SURFACE_T\n");
    EXPECT_EQ(s->hook, nullptr);

    // The hook frees by kind, so a handle of another kind cannot carry it.
    EXPECT_EQ(error("autodelete", {s, std::string("cairo_t")}),
              "parameter 1: expected a cairo_t handle, got cairo_surface_t");
    EXPECT_EQ(error("autodelete", {handle("userdata_ptr", {s}), std::string("byteptr")}),
              "parameter 1: expected a byteptr handle, got memory");
    EXPECT_EQ(s->hook, nullptr);

    // Letting the handle go releases one reference.
    ok("autodelete", {s, std::string("cairo_surface_t")});
    s.reset();
    EXPECT_EQ(ok("cairo_surface_get_reference_count", {other}).integer(), 1);
    ok("cairo_surface_destroy", {other});
}

TEST_F(Natives, UserdataViews) {
    std::vector<unsigned char> bytes{'a', 'b', 'c', 0, 'e'};
    Handle literal = fake::userdata(bytes);
    EXPECT_EQ(ok("userdata_size", {literal}).integer(), 5);
    Handle view = handle("userdata_ptr", {literal});
    EXPECT_EQ(fake::held(view), literal->payload.data());
    EXPECT_EQ(ok("userdata_size", {view}).integer(), 8);
}

// A view of a handle's own payload must not let cairo write a pointer of
// another kind, or any bytes, into that handle.
TEST_F(Natives, ViewOfAHandleCannotOverwriteIt) {
    Handle s = surface();
    Handle cr = handle("cairo_create", {s});
    Handle p = handle("cairo_pattern_create_for_surface", {s});
    Handle y = handle("cairo_doubleptr_create", {I(1)});
    Handle crView = handle("userdata_ptr", {cr});
    EXPECT_EQ(fake::held(crView), cr->payload.data());
    void* context = fake::held(cr);

    EXPECT_EQ(error("cairo_pattern_get_surface", {p, crView}), "parameter 2: the buffer holds 0 bytes, 8 needed");
    EXPECT_EQ(error("cairo_get_current_point", {cr, crView, y}), "parameter 2: the buffer holds 0 bytes, 8 needed");
    EXPECT_EQ(fake::held(cr), context);

    // Views of other userdata keep their length.
    std::vector<unsigned char> bytes(16);
    Handle literal = fake::userdata(bytes);
    ok("cairo_get_current_point", {cr, handle("userdata_ptr", {literal}), y});

    ok("cairo_doubleptr_destroy", {y});
    ok("cairo_pattern_destroy", {p});
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {s});
}

// Resetting cairo's static data while fonts are cached aborts the process;
// the native leaves it alone.
TEST_F(Natives, StaticDataStaysInPlace) {
    Handle s = surface(100, 30);
    Handle cr = handle("cairo_create", {s});
    ok("cairo_move_to", {cr, I(2), I(20)});
    ok("cairo_show_text", {cr, std::string("hello")});
    ok("cairo_debug_reset_static_data", {});
    ok("cairo_show_text", {cr, std::string("hello")});
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {s});
}

// cairo aborts on an operator or content it does not know; every enum
// argument outside its declared values is refused before cairo sees it.
TEST_F(Natives, EnumArgumentsOutsideTheirValuesAreRefused) {
    Handle s = surface();
    Handle cr = handle("cairo_create", {s});
    Handle p = handle("cairo_pattern_create_rgb", {I(1), I(0), I(0)});
    Handle o = handle("cairo_font_options_create", {});
    const std::string sans("Sans");
    struct Case {
        const char* name;
        V args;
        const char* error;  // null: accepted
    } cases[] = {
        {"cairo_set_operator", {cr, I(100)}, "parameter 2: 100 is not a value of its enum"},
        {"cairo_set_operator", {cr, I(-1)}, "parameter 2: -1 is not a value of its enum"},
        {"cairo_set_operator", {cr, I(CAIRO_OPERATOR_HSL_LUMINOSITY)}, nullptr},
        {"cairo_push_group_with_content", {cr, I(2)}, "parameter 2: 2 is not a value of its enum"},
        {"cairo_push_group_with_content", {cr, I(0x4000)}, "parameter 2: 16384 is not a value of its enum"},
        {"cairo_surface_create_similar", {s, I(0x1001), I(4), I(4)}, "parameter 2: 4097 is not a value of its enum"},
        {"cairo_image_surface_create", {I(100), I(4), I(4)}, "parameter 1: 100 is not a value of its enum"},
        {"cairo_status_to_string", {I(-1)}, "parameter 1: -1 is not a value of its enum"},
        {"cairo_status_to_string", {I(CAIRO_STATUS_LAST_STATUS + 1)}, "parameter 1: "},
        {"cairo_set_line_cap", {cr, I(3)}, "parameter 2: 3 is not a value of its enum"},
        {"cairo_pattern_set_filter", {p, I(6)}, "parameter 2: 6 is not a value of its enum"},
        {"cairo_pattern_set_extend", {p, I(CAIRO_EXTEND_PAD)}, nullptr},
        {"cairo_select_font_face", {cr, sans, I(3), I(0)}, "parameter 3: 3 is not a value of its enum"},
        {"cairo_select_font_face", {cr, sans, I(0), I(2)}, "parameter 4: 2 is not a value of its enum"},
        {"cairo_font_options_set_hint_style", {o, I(5)}, "parameter 2: 5 is not a value of its enum"},
    };
    for (const Case& c : cases) {
        fake::Outcome out = call(c.name, c.args);
        SCOPED_TRACE(c.name);
        if (!c.error) {
            EXPECT_TRUE(out.ok) << out.error;
            continue;
        }
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error.rfind(c.error, 0), 0u) << out.error;
    }

    // A group pushed with a content that exists still works.
    ok("cairo_push_group_with_content", {cr, I(CAIRO_CONTENT_COLOR_ALPHA)});
    ok("cairo_pop_group_to_source", {cr});
    ok("cairo_paint", {cr});
    EXPECT_EQ(ok("cairo_status", {cr}).integer(), CAIRO_STATUS_SUCCESS);
    ok("cairo_font_options_destroy", {o});
    ok("cairo_pattern_destroy", {p});
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {s});
}

// cairo aborts on an arc with an infinite or NaN angle and faults on a NaN
// tolerance: such numbers are refused wherever a double is taken.
TEST_F(Natives, NonFiniteNumbersAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Handle s = surface();
    Handle cr = handle("cairo_create", {s});
    Handle d = handle("cairo_doubleptr_create", {I(2)});
    Handle m = handle("cairo_matrixptr_create", {});
    struct Case {
        const char* name;
        V args;
        const char* error;  // null: accepted
    } cases[] = {
        {"cairo_set_tolerance", {cr, F(nan)}, "parameter 2: not a finite number"},
        {"cairo_arc", {cr, I(10), I(10), I(5), I(0), F(inf)}, "parameter 6: not a finite number"},
        {"cairo_arc_negative", {cr, I(10), I(10), I(5), F(-inf), I(0)}, "parameter 5: not a finite number"},
        {"cairo_pattern_create_linear", {F(nan), I(0), I(1), I(1)}, "parameter 1: not a finite number"},
        {"cairo_matrixptr_set_xx", {m, F(inf)}, "parameter 2: not a finite number"},
        {"cairo_doubleptr_set_value", {d, I(1), F(nan)}, "parameter 3: not a finite number"},
        {"cairo_set_line_width", {cr, F(std::numeric_limits<float>::max())}, nullptr},
        {"cairo_doubleptr_set_value", {d, I(1), F(-std::numeric_limits<float>::max())}, nullptr},
    };
    for (const Case& c : cases) {
        fake::Outcome out = call(c.name, c.args);
        SCOPED_TRACE(c.name);
        if (c.error)
            EXPECT_EQ(out.error, c.error);
        else
            EXPECT_TRUE(out.ok) << out.error;
    }
    ok("cairo_stroke", {cr});
    EXPECT_EQ(ok("cairo_status", {cr}).integer(), CAIRO_STATUS_SUCCESS);
    ok("cairo_doubleptr_destroy", {d});
    ok("cairo_matrixptr_destroy", {m});
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {s});
}

TEST_F(Natives, Strings) {
    struct Case {
        const char *haystack, *needle;
        bool found;
    } cases[] = {{"abc", "", true}, {"", "a", false}, {"", "", true}, {"knob.png", "png", true}, {"ab", "abc", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ok("cairo_strstr", {std::string(c.haystack), std::string(c.needle)}).boolean(), c.found)
            << c.haystack << "/" << c.needle;
}

std::vector<unsigned char> pngOf(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<unsigned char> png = encodePng(s);
    cairo_surface_destroy(s);
    return png;
}

TEST(PngData, ShortDataReadsAsZeroPadded) {
    unsigned char source[10];
    for (int i = 0; i < 10; ++i) source[i] = static_cast<unsigned char>(i + 1);
    png_data_closure closure{source, 10};
    unsigned char buffer[16];
    memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(png_data_read(&closure, buffer, 16), CAIRO_STATUS_SUCCESS);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], i < 10 ? i + 1 : 0) << i;
    EXPECT_EQ(png_data_read(&closure, buffer, 0), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(png_data_read(&closure, buffer, 1), CAIRO_STATUS_READ_ERROR);
}

TEST_F(Natives, PngFromMemory) {
    Handle literal = fake::userdata(pngOf(7, 5));
    Handle data = handle("userdata_ptr", {literal});
    SQInteger size = ok("userdata_size", {literal}).integer();
    Handle image = handle("cairo_image_surface_create_from_png_data", {data, I(size)});
    EXPECT_EQ(ok("cairo_surface_status", {image}).integer(), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(ok("cairo_image_surface_get_width", {image}).integer(), 7);
    EXPECT_EQ(static_cast<uint32_t>(ok("cairo_image_get_pixel", {image, I(6), I(4)}).integer()), 0xFFFF0000u);
    ok("autodelete", {image, std::string("cairo_surface_t")});

    Handle empty = handle("cairo_image_surface_create_from_png_data", {data, I(0)});
    EXPECT_EQ(ok("cairo_surface_status", {empty}).integer(), CAIRO_STATUS_READ_ERROR);
    Handle cut = handle("cairo_image_surface_create_from_png_data", {data, I(size / 2)});
    EXPECT_NE(ok("cairo_surface_status", {cut}).integer(), CAIRO_STATUS_SUCCESS);
    ok("autodelete", {cut, std::string("cairo_surface_t")});
    EXPECT_EQ(error("cairo_image_surface_create_from_png_data", {data, I(size + 1)}),
              "parameter 2: count exceeds the buffer");
    EXPECT_EQ(error("cairo_image_surface_create_from_png_data", {data, I(-1)}), "parameter 2: negative count");
}

TEST_F(Natives, FontsFromScripts) {
    std::ifstream in("/usr/share/fonts/truetype/ttf-bitstream-vera/VeraMono.ttf", std::ios::binary);
    Handle literal = fake::userdata(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
    Handle data = handle("userdata_ptr", {literal});
    SQInteger size = static_cast<SQInteger>(literal->payload.size());
    EXPECT_EQ(error("cairo_add_font", {std::string("mono.ttf"), data, I(size + 1)}),
              "parameter 3: count exceeds the buffer");
    ok("cairo_add_font", {std::string("mono.ttf"), data, I(size)});
    literal.reset();
    data.reset();
    fontlayer::FontRegistry* registry = fontlayer::processFontRegistry();
    ASSERT_EQ(registry->files.count("mono.ttf"), 1u);
    EXPECT_TRUE(registry->files["mono.ttf"].owned);

    Handle junk = handle("cairo_byteptr_create", {I(64)});
    ok("cairo_add_font", {std::string("junk.ttf"), junk, I(64)});
    EXPECT_EQ(registry->files.count("junk.ttf"), 0u);
    ok("cairo_byteptr_destroy", {junk});

    // Text drawn through the natives uses the registered face.
    Handle s = surface(200, 40);
    Handle cr = handle("cairo_create", {s});
    ok("cairo_select_font_face", {cr, std::string("Bitstream Vera Sans Mono"), I(0), I(0)});
    ok("cairo_set_font_size", {cr, I(20)});
    ok("cairo_move_to", {cr, I(2), I(30)});
    ok("cairo_show_text", {cr, std::string("iiii")});
    Handle extents = handle("cairo_byteptr_create", {I(sizeof(cairo_text_extents_t))});
    ok("cairo_text_extents", {cr, std::string("iiii"), extents});
    auto* te = static_cast<cairo_text_extents_t*>(fake::held(extents));
    EXPECT_NEAR(te->x_advance, 4 * 0.602 * 20, 1.0);  // a monospaced face: every advance is the same
    Handle face = handle("cairo_get_font_face", {cr});
    EXPECT_EQ(ok("cairo_font_face_get_type", {face}).integer(), CAIRO_FONT_TYPE_FT);
    ok("cairo_byteptr_destroy", {extents});
    ok("cairo_destroy", {cr});
    ok("cairo_surface_destroy", {s});
}

}  // namespace
