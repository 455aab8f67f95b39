// No handle a script holds can outlive what it points to: borrowed objects
// cannot be destroyed and stay alive while their handles do, memory views
// keep their owners, and a buffer under a surface stays until the surface goes.
#include <cairo.h>

#include <filesystem>
#include <string>

#include "GraphicsScript.h"

namespace {

using HandleLifetime = GraphicsScript;

// Each snippet runs between the creation and the normal release of a surface
// and its context: a borrowed object destroyed by the script would be
// released twice.
TEST_F(HandleLifetime, BorrowedObjectsRefuseDestroyAndAutodelete) {
    const char* const before =
        "var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8); var cr = cairo_create(s)\n"
        "cairo_show_text(cr, \"a\")\n"
        "try {\n";
    const char* const after =
        "\n} catch (e) { print(e) }\n"
        "cairo_destroy(cr); cairo_surface_destroy(s)";
    const Snippet cases[] = {
        {"cairo_surface_destroy(cairo_get_target(cr))",
         "parameter 1: the cairo_surface_t handle is borrowed and cannot be destroyed"},
        {"autodelete(cairo_get_target(cr), \"cairo_surface_t\")",
         "parameter 1: the cairo_surface_t handle is borrowed and cannot be autodeleted"},
        {"autodelete(cairo_get_target(cr), \"\")",
         "parameter 1: the cairo_surface_t handle is borrowed and cannot be autodeleted"},
        {"cairo_push_group(cr); cairo_surface_destroy(cairo_get_group_target(cr))",
         "parameter 1: the cairo_surface_t handle is borrowed and cannot be destroyed"},
        {"cairo_pattern_destroy(cairo_get_source(cr))",
         "parameter 1: the cairo_pattern_t handle is borrowed and cannot be destroyed"},
        {"autodelete(cairo_get_source(cr), \"cairo_pattern_t\")",
         "parameter 1: the cairo_pattern_t handle is borrowed and cannot be autodeleted"},
        {"cairo_font_face_destroy(cairo_get_font_face(cr))",
         "parameter 1: the cairo_font_face_t handle is borrowed and cannot be destroyed"},
        {"cairo_scaled_font_destroy(cairo_get_scaled_font(cr))",
         "parameter 1: the cairo_scaled_font_t handle is borrowed and cannot be destroyed"},
        {"cairo_font_face_destroy(cairo_scaled_font_get_font_face(cairo_get_scaled_font(cr)))",
         "parameter 1: the cairo_font_face_t handle is borrowed and cannot be destroyed"},
    };
    expectOutputs(cases, before, after);
}

TEST_F(HandleLifetime, BorrowedObjectsLiveAsLongAsTheirHandles) {
    const Snippet cases[] = {
        // The target outlives the context and the script's own surface handle.
        {"var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 6); var cr = cairo_create(s)\n"
         "var t = cairo_get_target(cr)\n"
         "print(cairo_surface_get_reference_count(s) + \" \")\n"
         "cairo_destroy(cr); cairo_surface_destroy(s)\n"
         "print(cairo_image_surface_get_height(t) + \" \" + cairo_surface_get_reference_count(t))",
         "4 6 1"},
        // A replaced source stays the colour it was.
        {"var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8); var cr = cairo_create(s)\n"
         "autodelete(s, \"cairo_surface_t\"); autodelete(cr, \"cairo_t\")\n"
         "cairo_set_source_rgb(cr, 0, 1, 0); var green = cairo_get_source(cr)\n"
         "cairo_set_source_rgb(cr, 1, 0, 0)\n"
         "var c = []; for (var i = 0; i < 4; i += 1) { c.append(cairo_doubleptr_create(1)); "
         "autodelete(c[i], \"doubleptr\") }\n"
         "cairo_pattern_get_rgba(green, c[0], c[1], c[2], c[3])\n"
         "print(cairo_doubleptr_get_value(c[0], 0) + \",\" + cairo_doubleptr_get_value(c[1], 0))",
         "0,1"},
        // Dropping a borrowed handle gives back only its own reference.
        {"var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8); var cr = cairo_create(s)\n"
         "for (var i = 0; i < 3; i += 1) cairo_get_target(cr)\n"
         "cairo_destroy(cr); print(cairo_surface_get_reference_count(s)); cairo_surface_destroy(s)",
         "1"},
    };
    expectOutputs(cases);
}

TEST_F(HandleLifetime, PixelViewsKeepTheirSurface) {
    const char* const painted =
        "var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4); var cr = cairo_create(s)\n"
        "cairo_set_source_rgb(cr, 1, 1, 1); cairo_paint(cr); cairo_destroy(cr)\n"
        "var d = cairo_image_surface_get_data(s)\n"
        "var x = cairo_doubleptr_create(1), y = cairo_doubleptr_create(1)\n"
        "autodelete(x, \"doubleptr\"); autodelete(y, \"doubleptr\"); cairo_doubleptr_set_value(x, 0, 1)\n";
    const Snippet cases[] = {
        // Read (as a PNG that is not one) and written through the view after
        // the script destroyed the surface.
        {"cairo_surface_destroy(s)\n"
         "var png = cairo_image_surface_create_from_png_data(d, 64); autodelete(png, \"cairo_surface_t\")\n"
         "cairo_matrix_init_translate(d, 3, 4); cairo_matrix_transform_point(d, x, y)\n"
         "print((cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) + \" \" +\n"
         "      cairo_doubleptr_get_value(x, 0) + \",\" + cairo_doubleptr_get_value(y, 0))",
         "true 4,4"},
        {"autodelete(s, \"cairo_surface_t\"); s = null\n"
         "cairo_matrix_init_scale(d, 2, 2); cairo_matrix_transform_point(d, x, y); print(cairo_doubleptr_get_value(x, 0))",
         "2"},
        // Finishing an image surface frees its pixels.
        {"cairo_surface_finish(s); autodelete(s, \"cairo_surface_t\")\n"
         "cairo_matrix_init_identity(d)",
         "error: parameter 1: the surface behind the memory has been finished"},
        {"cairo_surface_finish(s); autodelete(s, \"cairo_surface_t\")\n"
         "cairo_matrix_transform_point(d, x, y)",
         "error: parameter 1: the surface behind the memory has been finished"},
        {"cairo_surface_finish(s); autodelete(s, \"cairo_surface_t\")\n"
         "print(cairo_image_get_pixel(s, 0, 0)); cairo_matrix_init_identity(cairo_image_surface_get_data(s))",
         "error: parameter 1: the memory handle holds null"},
        // A view of the view holds no bytes, and keeps the view.
        {"var w = userdata_ptr(d); d = null; cairo_surface_destroy(s)\n"
         "print(userdata_size(w) + \",\"); cairo_matrix_init_identity(w)",
         "error: parameter 1: the buffer holds 0 bytes, 48 needed"},
    };
    expectOutputs(cases, painted);
}

TEST_F(HandleLifetime, ViewsOfLiteralsKeepTheLiteral) {
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "editor_literal_view";
    // The literal belongs to the compiled function, which goes before the view is used.
    std::string output = runBesideChecker(
        dir,
        "var f = compilestring(\"return [userdata_ptr(embed \\\"checker.png\\\"), "
        "userdata_size(embed \\\"checker.png\\\")]\")\n"
        "var view = f(); f = null; collectgarbage()\n"
        "var image = cairo_image_surface_create_from_png_data(view[0], view[1])\n"
        "autodelete(image, \"cairo_surface_t\")\n"
        "print(cairo_surface_status(image) + \" \" + cairo_image_surface_get_width(image))");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(output, "0 16");
}

// Whatever lets a byte buffer go first, the surface that draws into it keeps
// it until the surface itself goes.
TEST_F(HandleLifetime, BufferStaysUnderItsSurface) {
    struct Case {
        const char* buffer;
        const char* release;
    } cases[] = {
        {"cairo_byteptr_create(64)", "cairo_byteptr_destroy(b)"},
        {"cairo_byteptr_create(64)", "autodelete(b, \"byteptr\"); b = null"},
        {"cairo_doubleptr_create(8)", "cairo_doubleptr_destroy(b)"},
        {"cairo_doubleptr_create(8)", "autodelete(b, \"doubleptr\"); b = null"},
    };
    for (const Case& c : cases) {
        // Released before drawing, and after the surface went.
        EXPECT_EQ(run(std::string("var b = ") + c.buffer +
                      "\nvar s = cairo_image_surface_create_for_data(b, CAIRO_FORMAT_ARGB32, 4, 4, 16)\n" +
                      c.release +
                      "\nvar cr = cairo_create(s); cairo_set_source_rgb(cr, 1, 1, 1); cairo_paint(cr)\n"
                      "print(cairo_image_get_pixel(s, 3, 3)); cairo_destroy(cr); cairo_surface_destroy(s)"),
                  "-1")
            << c.release;
        EXPECT_EQ(run(std::string("var b = ") + c.buffer +
                      "\nvar s = cairo_image_surface_create_for_data(b, CAIRO_FORMAT_ARGB32, 4, 4, 16)\n"
                      "cairo_surface_destroy(s)\n" +
                      c.release + "\nprint(\"ok\")"),
                  "ok")
            << c.release;
    }
    // A surface cairo refuses to make uses no memory and claims none.
    EXPECT_EQ(run("var b = cairo_byteptr_create(64)\n"
                  "var s = cairo_image_surface_create_for_data(b, CAIRO_FORMAT_ARGB32, 4, 4, 3)\n"
                  "print(cairo_surface_status(s)); cairo_byteptr_destroy(b); cairo_surface_destroy(s)"),
              std::to_string(CAIRO_STATUS_INVALID_STRIDE));
    // Memory that belongs to something else cannot be drawn into.
    EXPECT_EQ(run("var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4); autodelete(s, \"cairo_surface_t\")\n"
                  "cairo_image_surface_create_for_data(cairo_image_surface_get_data(s), CAIRO_FORMAT_ARGB32, 4, 4, 16)"),
              "error: parameter 1: a surface draws only into a byteptr or doubleptr buffer");
}

// cairo_status_to_string takes any status, as cairo does: values it does not
// know all get its one text for them.
TEST_F(HandleLifetime, StatusTextForAnyStatus) {
    const std::string unknown = cairo_status_to_string(CAIRO_STATUS_LAST_STATUS);
    const struct {
        std::string status;
        std::string text;
    } cases[] = {
        {"CAIRO_STATUS_INVALID_RESTORE", cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE)},
        {"24", cairo_status_to_string(cairo_status_t(24))},
        {std::to_string(CAIRO_STATUS_LAST_STATUS - 1),
         cairo_status_to_string(cairo_status_t(CAIRO_STATUS_LAST_STATUS - 1))},
        {std::to_string(CAIRO_STATUS_LAST_STATUS + 1), unknown},
        {"1000", unknown},
        {"-1", unknown},
        {"-2147483647 - 1", unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run("print(cairo_status_to_string(" + c.status + "))"), c.text) << c.status;
}

}  // namespace
