// The binding tables against the published list: every native in its place
// with its count, type mask, integer parameters and result, every constant
// with its value, and what registration leaves in the root table.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "FakeSquirrel.h"
#include "editor/CairoBindings.h"

namespace {

using R = NativeResult;

// One expected native binding. The rows are compared index by index against the registered table,
// so their order is part of what is tested.
struct ExpectedNative {
    // This name is also the key of the native's root-table slot and the name given to its closure.
    const char* name;
    // Parameter count as handed to sq_setparamscheck. It includes the leading slot, so it always
    // equals the mask length; cairo_create has ".u" and count 2.
    int count;
    // Squirrel type-mask string, one character per slot: '.' for the first slot, then 'u', 'n',
    // 'i' or 's'.
    const char* mask;
    // Each position is an index into the mask, with 0 for the leading '.'. In every row here a
    // listed position falls on an 'n' slot: "3,4" on ".uinn" marks its two trailing numbers.
    // integerBits turns the list into a bitmask, so "2,3" becomes 0x0C.
    const char* integerParams;  // positions, comma-separated
    // Kind of value the native returns to the script. The rows use None, Int, Float, Handle,
    // String and Bool.
    NativeResult result;
};

// 242 rows, the count pinned in the first test and used again to build the expected call log.
// Inserting a row anywhere shifts every later index and every later slice of that log.
const ExpectedNative expectedNatives[] = {
    {"cairo_create", 2, ".u", "", R::Handle},
    {"cairo_reference", 2, ".u", "", R::Handle},
    {"cairo_destroy", 2, ".u", "", R::None},
    {"cairo_get_reference_count", 2, ".u", "", R::Int},
    {"cairo_get_user_data", 3, ".uu", "", R::Handle},
    {"cairo_set_user_data", 5, ".uuuu", "", R::Int},
    {"cairo_save", 2, ".u", "", R::None},
    {"cairo_restore", 2, ".u", "", R::None},
    {"cairo_push_group", 2, ".u", "", R::None},
    {"cairo_push_group_with_content", 3, ".ui", "", R::None},
    {"cairo_pop_group", 2, ".u", "", R::Handle},
    {"cairo_pop_group_to_source", 2, ".u", "", R::None},
    {"cairo_set_operator", 3, ".ui", "", R::None},
    {"cairo_set_source", 3, ".uu", "", R::None},
    {"cairo_set_source_rgb", 5, ".unnn", "", R::None},
    {"cairo_set_source_rgba", 6, ".unnnn", "", R::None},
    {"cairo_set_source_surface", 5, ".uunn", "", R::None},
    {"cairo_set_tolerance", 3, ".un", "", R::None},
    {"cairo_set_antialias", 3, ".ui", "", R::None},
    {"cairo_set_fill_rule", 3, ".ui", "", R::None},
    {"cairo_set_line_width", 3, ".un", "", R::None},
    {"cairo_set_line_cap", 3, ".ui", "", R::None},
    {"cairo_set_line_join", 3, ".ui", "", R::None},
    {"cairo_set_dash", 5, ".uunn", "3", R::None},
    {"cairo_set_miter_limit", 3, ".un", "", R::None},
    {"cairo_translate", 4, ".unn", "", R::None},
    {"cairo_scale", 4, ".unn", "", R::None},
    {"cairo_rotate", 3, ".un", "", R::None},
    {"cairo_transform", 3, ".uu", "", R::None},
    {"cairo_set_matrix", 3, ".uu", "", R::None},
    {"cairo_identity_matrix", 2, ".u", "", R::None},
    {"cairo_user_to_device", 4, ".uuu", "", R::None},
    {"cairo_user_to_device_distance", 4, ".uuu", "", R::None},
    {"cairo_device_to_user", 4, ".uuu", "", R::None},
    {"cairo_device_to_user_distance", 4, ".uuu", "", R::None},
    {"cairo_new_path", 2, ".u", "", R::None},
    {"cairo_move_to", 4, ".unn", "", R::None},
    {"cairo_new_sub_path", 2, ".u", "", R::None},
    {"cairo_line_to", 4, ".unn", "", R::None},
    {"cairo_curve_to", 8, ".unnnnnn", "", R::None},
    {"cairo_arc", 7, ".unnnnn", "", R::None},
    {"cairo_arc_negative", 7, ".unnnnn", "", R::None},
    {"cairo_rel_move_to", 4, ".unn", "", R::None},
    {"cairo_rel_line_to", 4, ".unn", "", R::None},
    {"cairo_rel_curve_to", 8, ".unnnnnn", "", R::None},
    {"cairo_rectangle", 6, ".unnnn", "", R::None},
    {"cairo_close_path", 2, ".u", "", R::None},
    {"cairo_paint", 2, ".u", "", R::None},
    {"cairo_paint_with_alpha", 3, ".un", "", R::None},
    {"cairo_mask", 3, ".uu", "", R::None},
    {"cairo_mask_surface", 5, ".uunn", "", R::None},
    {"cairo_stroke", 2, ".u", "", R::None},
    {"cairo_stroke_preserve", 2, ".u", "", R::None},
    {"cairo_fill", 2, ".u", "", R::None},
    {"cairo_fill_preserve", 2, ".u", "", R::None},
    {"cairo_copy_page", 2, ".u", "", R::None},
    {"cairo_show_page", 2, ".u", "", R::None},
    {"cairo_in_stroke", 4, ".unn", "", R::Int},
    {"cairo_in_fill", 4, ".unn", "", R::Int},
    {"cairo_stroke_extents", 6, ".uuuuu", "", R::None},
    {"cairo_fill_extents", 6, ".uuuuu", "", R::None},
    {"cairo_reset_clip", 2, ".u", "", R::None},
    {"cairo_clip", 2, ".u", "", R::None},
    {"cairo_clip_preserve", 2, ".u", "", R::None},
    {"cairo_clip_extents", 6, ".uuuuu", "", R::None},
    {"cairo_copy_clip_rectangle_list", 2, ".u", "", R::Handle},
    {"cairo_rectangle_list_destroy", 2, ".u", "", R::None},
    {"cairo_font_options_create", 1, ".", "", R::Handle},
    {"cairo_font_options_copy", 2, ".u", "", R::Handle},
    {"cairo_font_options_destroy", 2, ".u", "", R::None},
    {"cairo_font_options_status", 2, ".u", "", R::Int},
    {"cairo_font_options_merge", 3, ".uu", "", R::None},
    {"cairo_font_options_equal", 3, ".uu", "", R::Int},
    {"cairo_font_options_hash", 2, ".u", "", R::Int},
    {"cairo_font_options_set_antialias", 3, ".ui", "", R::None},
    {"cairo_font_options_get_antialias", 2, ".u", "", R::Int},
    {"cairo_font_options_set_subpixel_order", 3, ".ui", "", R::None},
    {"cairo_font_options_get_subpixel_order", 2, ".u", "", R::Int},
    {"cairo_font_options_set_hint_style", 3, ".ui", "", R::None},
    {"cairo_font_options_get_hint_style", 2, ".u", "", R::Int},
    {"cairo_font_options_set_hint_metrics", 3, ".ui", "", R::None},
    {"cairo_font_options_get_hint_metrics", 2, ".u", "", R::Int},
    {"cairo_select_font_face", 5, ".usii", "", R::None},
    {"cairo_set_font_size", 3, ".un", "", R::None},
    {"cairo_set_font_matrix", 3, ".uu", "", R::None},
    {"cairo_get_font_matrix", 3, ".uu", "", R::None},
    {"cairo_set_font_options", 3, ".uu", "", R::None},
    {"cairo_get_font_options", 3, ".uu", "", R::None},
    {"cairo_set_font_face", 3, ".uu", "", R::None},
    {"cairo_get_font_face", 2, ".u", "", R::Handle},
    {"cairo_set_scaled_font", 3, ".uu", "", R::None},
    {"cairo_get_scaled_font", 2, ".u", "", R::Handle},
    {"cairo_show_text", 3, ".us", "", R::None},
    {"cairo_show_glyphs", 4, ".uun", "3", R::None},
    {"cairo_text_path", 3, ".us", "", R::None},
    {"cairo_glyph_path", 4, ".uun", "3", R::None},
    {"cairo_text_extents", 4, ".usu", "", R::None},
    {"cairo_glyph_extents", 5, ".uunu", "3", R::None},
    {"cairo_font_extents", 3, ".uu", "", R::None},
    {"cairo_font_face_reference", 2, ".u", "", R::Handle},
    {"cairo_font_face_destroy", 2, ".u", "", R::None},
    {"cairo_font_face_get_reference_count", 2, ".u", "", R::Int},
    {"cairo_font_face_status", 2, ".u", "", R::Int},
    {"cairo_font_face_get_type", 2, ".u", "", R::Int},
    {"cairo_font_face_get_user_data", 3, ".uu", "", R::Handle},
    {"cairo_font_face_set_user_data", 5, ".uuuu", "", R::Int},
    {"cairo_scaled_font_create", 5, ".uuuu", "", R::Handle},
    {"cairo_scaled_font_reference", 2, ".u", "", R::Handle},
    {"cairo_scaled_font_destroy", 2, ".u", "", R::None},
    {"cairo_scaled_font_get_reference_count", 2, ".u", "", R::Int},
    {"cairo_scaled_font_status", 2, ".u", "", R::Int},
    {"cairo_scaled_font_get_type", 2, ".u", "", R::Int},
    {"cairo_scaled_font_get_user_data", 3, ".uu", "", R::Handle},
    {"cairo_scaled_font_set_user_data", 5, ".uuuu", "", R::Int},
    {"cairo_scaled_font_extents", 3, ".uu", "", R::None},
    {"cairo_scaled_font_text_extents", 4, ".usu", "", R::None},
    {"cairo_scaled_font_glyph_extents", 5, ".uunu", "3", R::None},
    {"cairo_scaled_font_get_font_face", 2, ".u", "", R::Handle},
    {"cairo_scaled_font_get_font_matrix", 3, ".uu", "", R::None},
    {"cairo_scaled_font_get_ctm", 3, ".uu", "", R::None},
    {"cairo_scaled_font_get_font_options", 3, ".uu", "", R::None},
    {"cairo_get_operator", 2, ".u", "", R::Int},
    {"cairo_get_source", 2, ".u", "", R::Handle},
    {"cairo_get_tolerance", 2, ".u", "", R::Float},
    {"cairo_get_antialias", 2, ".u", "", R::Int},
    {"cairo_get_current_point", 4, ".uuu", "", R::None},
    {"cairo_get_fill_rule", 2, ".u", "", R::Int},
    {"cairo_get_line_width", 2, ".u", "", R::Float},
    {"cairo_get_line_cap", 2, ".u", "", R::Int},
    {"cairo_get_line_join", 2, ".u", "", R::Int},
    {"cairo_get_miter_limit", 2, ".u", "", R::Float},
    {"cairo_get_dash_count", 2, ".u", "", R::Int},
    {"cairo_get_dash", 4, ".uuu", "", R::None},
    {"cairo_get_matrix", 3, ".uu", "", R::None},
    {"cairo_get_target", 2, ".u", "", R::Handle},
    {"cairo_get_group_target", 2, ".u", "", R::Handle},
    {"cairo_copy_path", 2, ".u", "", R::Handle},
    {"cairo_copy_path_flat", 2, ".u", "", R::Handle},
    {"cairo_append_path", 3, ".uu", "", R::None},
    {"cairo_path_destroy", 2, ".u", "", R::None},
    {"cairo_status", 2, ".u", "", R::Int},
    {"cairo_status_to_string", 2, ".i", "", R::String},
    {"cairo_surface_create_similar", 5, ".uinn", "3,4", R::Handle},
    {"cairo_surface_reference", 2, ".u", "", R::Handle},
    {"cairo_surface_finish", 2, ".u", "", R::None},
    {"cairo_surface_destroy", 2, ".u", "", R::None},
    {"cairo_surface_get_reference_count", 2, ".u", "", R::Int},
    {"cairo_surface_status", 2, ".u", "", R::Int},
    {"cairo_surface_get_type", 2, ".u", "", R::Int},
    {"cairo_surface_get_content", 2, ".u", "", R::Int},
    {"cairo_surface_get_user_data", 3, ".uu", "", R::Handle},
    {"cairo_surface_set_user_data", 5, ".uuuu", "", R::Int},
    {"cairo_surface_get_font_options", 3, ".uu", "", R::None},
    {"cairo_surface_flush", 2, ".u", "", R::None},
    {"cairo_surface_mark_dirty", 2, ".u", "", R::None},
    {"cairo_surface_mark_dirty_rectangle", 6, ".unnnn", "2,3,4,5", R::None},
    {"cairo_surface_set_device_offset", 4, ".unn", "", R::None},
    {"cairo_surface_get_device_offset", 4, ".uuu", "", R::None},
    {"cairo_surface_set_fallback_resolution", 4, ".unn", "", R::None},
    {"cairo_image_surface_create", 4, ".inn", "2,3", R::Handle},
    {"cairo_image_surface_create_for_data", 6, ".uinnn", "3,4,5", R::Handle},
    {"cairo_image_surface_get_data", 2, ".u", "", R::Handle},
    {"cairo_image_surface_get_format", 2, ".u", "", R::Int},
    {"cairo_image_surface_get_width", 2, ".u", "", R::Int},
    {"cairo_image_surface_get_height", 2, ".u", "", R::Int},
    {"cairo_image_surface_get_stride", 2, ".u", "", R::Int},
    {"cairo_pattern_create_rgb", 4, ".nnn", "", R::Handle},
    {"cairo_pattern_create_rgba", 5, ".nnnn", "", R::Handle},
    {"cairo_pattern_create_for_surface", 2, ".u", "", R::Handle},
    {"cairo_pattern_create_linear", 5, ".nnnn", "", R::Handle},
    {"cairo_pattern_create_radial", 7, ".nnnnnn", "", R::Handle},
    {"cairo_pattern_reference", 2, ".u", "", R::Handle},
    {"cairo_pattern_destroy", 2, ".u", "", R::None},
    {"cairo_pattern_get_reference_count", 2, ".u", "", R::Int},
    {"cairo_pattern_status", 2, ".u", "", R::Int},
    {"cairo_pattern_get_user_data", 3, ".uu", "", R::Handle},
    {"cairo_pattern_set_user_data", 5, ".uuuu", "", R::Int},
    {"cairo_pattern_get_type", 2, ".u", "", R::Int},
    {"cairo_pattern_add_color_stop_rgb", 6, ".unnnn", "", R::None},
    {"cairo_pattern_add_color_stop_rgba", 7, ".unnnnn", "", R::None},
    {"cairo_pattern_set_matrix", 3, ".uu", "", R::None},
    {"cairo_pattern_get_matrix", 3, ".uu", "", R::None},
    {"cairo_pattern_set_extend", 3, ".ui", "", R::None},
    {"cairo_pattern_get_extend", 2, ".u", "", R::Int},
    {"cairo_pattern_set_filter", 3, ".ui", "", R::None},
    {"cairo_pattern_get_filter", 2, ".u", "", R::Int},
    {"cairo_pattern_get_rgba", 6, ".uuuuu", "", R::Int},
    {"cairo_pattern_get_surface", 3, ".uu", "", R::Int},
    {"cairo_pattern_get_color_stop_rgba", 8, ".unuuuuu", "2", R::Int},
    {"cairo_pattern_get_color_stop_count", 3, ".uu", "", R::Int},
    {"cairo_pattern_get_linear_points", 6, ".uuuuu", "", R::Int},
    {"cairo_pattern_get_radial_circles", 8, ".uuuuuuu", "", R::Int},
    {"cairo_matrix_init", 8, ".unnnnnn", "", R::None},
    {"cairo_matrix_init_identity", 2, ".u", "", R::None},
    {"cairo_matrix_init_translate", 4, ".unn", "", R::None},
    {"cairo_matrix_init_scale", 4, ".unn", "", R::None},
    {"cairo_matrix_init_rotate", 3, ".un", "", R::None},
    {"cairo_matrix_translate", 4, ".unn", "", R::None},
    {"cairo_matrix_scale", 4, ".unn", "", R::None},
    {"cairo_matrix_rotate", 3, ".un", "", R::None},
    {"cairo_matrix_invert", 2, ".u", "", R::Int},
    {"cairo_matrix_multiply", 4, ".uuu", "", R::None},
    {"cairo_matrix_transform_distance", 4, ".uuu", "", R::None},
    {"cairo_matrix_transform_point", 4, ".uuu", "", R::None},
    {"cairo_debug_reset_static_data", 1, ".", "", R::None},
    {"cairo_surface_write_to_png", 3, ".us", "", R::Int},
    {"cairo_surface_write_to_png_stream", 4, ".uuu", "", R::Int},
    {"cairo_image_surface_create_from_png", 2, ".s", "", R::Handle},
    {"cairo_image_surface_create_from_png_stream", 3, ".uu", "", R::Handle},
    {"cairo_strstr", 3, ".ss", "", R::Bool},
    {"cairo_matrixptr_create", 1, ".", "", R::Handle},
    {"cairo_matrixptr_destroy", 2, ".u", "", R::None},
    {"cairo_doubleptr_create", 2, ".n", "1", R::Handle},
    {"cairo_doubleptr_destroy", 2, ".u", "", R::None},
    {"cairo_doubleptr_get_value", 3, ".un", "2", R::Float},
    {"cairo_doubleptr_set_value", 4, ".unn", "2", R::None},
    {"cairo_matrixptr_get_xx", 2, ".u", "", R::Float},
    {"cairo_matrixptr_get_yx", 2, ".u", "", R::Float},
    {"cairo_matrixptr_get_xy", 2, ".u", "", R::Float},
    {"cairo_matrixptr_get_yy", 2, ".u", "", R::Float},
    {"cairo_matrixptr_get_x0", 2, ".u", "", R::Float},
    {"cairo_matrixptr_get_y0", 2, ".u", "", R::Float},
    {"cairo_matrixptr_set_xx", 3, ".un", "", R::None},
    {"cairo_matrixptr_set_yx", 3, ".un", "", R::None},
    {"cairo_matrixptr_set_xy", 3, ".un", "", R::None},
    {"cairo_matrixptr_set_yy", 3, ".un", "", R::None},
    {"cairo_matrixptr_set_x0", 3, ".un", "", R::None},
    {"cairo_matrixptr_set_y0", 3, ".un", "", R::None},
    {"cairo_image_surface_create_from_png_data", 3, ".un", "2", R::Handle},
    {"cairo_byteptr_create", 2, ".n", "1", R::Handle},
    {"cairo_byteptr_destroy", 2, ".u", "", R::None},
    {"cairo_byteptr_size", 2, ".u", "", R::Int},
    {"cairo_doubleptr_length", 2, ".u", "", R::Int},
    {"cairo_image_get_pixel", 4, ".unn", "2,3", R::Int},
    {"cairo_add_font", 4, ".sun", "3", R::None},
    {"pixman_region32_t_create", 1, ".", "", R::Handle},
    {"pixman_region32_clear", 2, ".u", "", R::None},
    {"pixman_region32_add_rectangle", 6, ".unnnn", "2,3,4,5", R::None},
    {"pixman_region32_overlaps", 6, ".unnnn", "2,3,4,5", R::Bool},
    {"autodelete", 3, ".us", "", R::None},
    {"userdata_size", 2, ".u", "", R::Int},
    {"userdata_ptr", 2, ".u", "", R::Handle},
};

// One expected constant: its root-table name and the integer value it must hold.
struct ExpectedConstant {
    const char* name;
    int value;
};

// 108 rows, grouped by cairo enum. Most groups restart at 0, so the same value appears under many
// names, and only the names must be unique. The content flags are the exception: 0x1000, 0x2000,
// and their combination 0x3000.
const ExpectedConstant expectedConstants[] = {
    {"CAIRO_STATUS_SUCCESS", 0}, {"CAIRO_STATUS_NO_MEMORY", 1}, {"CAIRO_STATUS_INVALID_RESTORE", 2},
    {"CAIRO_STATUS_INVALID_POP_GROUP", 3}, {"CAIRO_STATUS_NO_CURRENT_POINT", 4}, {"CAIRO_STATUS_INVALID_MATRIX", 5},
    {"CAIRO_STATUS_INVALID_STATUS", 6}, {"CAIRO_STATUS_NULL_POINTER", 7}, {"CAIRO_STATUS_INVALID_STRING", 8},
    {"CAIRO_STATUS_INVALID_PATH_DATA", 9}, {"CAIRO_STATUS_READ_ERROR", 10}, {"CAIRO_STATUS_WRITE_ERROR", 11},
    {"CAIRO_STATUS_SURFACE_FINISHED", 12}, {"CAIRO_STATUS_SURFACE_TYPE_MISMATCH", 13},
    {"CAIRO_STATUS_PATTERN_TYPE_MISMATCH", 14}, {"CAIRO_STATUS_INVALID_CONTENT", 15},
    {"CAIRO_STATUS_INVALID_FORMAT", 16}, {"CAIRO_STATUS_INVALID_VISUAL", 17}, {"CAIRO_STATUS_FILE_NOT_FOUND", 18},
    {"CAIRO_STATUS_INVALID_DASH", 19}, {"CAIRO_STATUS_INVALID_DSC_COMMENT", 20}, {"CAIRO_STATUS_INVALID_INDEX", 21},
    {"CAIRO_STATUS_CLIP_NOT_REPRESENTABLE", 22},
    {"CAIRO_CONTENT_COLOR", 0x1000}, {"CAIRO_CONTENT_ALPHA", 0x2000}, {"CAIRO_CONTENT_COLOR_ALPHA", 0x3000},
    {"CAIRO_OPERATOR_CLEAR", 0}, {"CAIRO_OPERATOR_SOURCE", 1}, {"CAIRO_OPERATOR_OVER", 2}, {"CAIRO_OPERATOR_IN", 3},
    {"CAIRO_OPERATOR_OUT", 4}, {"CAIRO_OPERATOR_ATOP", 5}, {"CAIRO_OPERATOR_DEST", 6},
    {"CAIRO_OPERATOR_DEST_OVER", 7}, {"CAIRO_OPERATOR_DEST_IN", 8}, {"CAIRO_OPERATOR_DEST_OUT", 9},
    {"CAIRO_OPERATOR_DEST_ATOP", 10}, {"CAIRO_OPERATOR_XOR", 11}, {"CAIRO_OPERATOR_ADD", 12},
    {"CAIRO_OPERATOR_SATURATE", 13},
    {"CAIRO_ANTIALIAS_DEFAULT", 0}, {"CAIRO_ANTIALIAS_NONE", 1}, {"CAIRO_ANTIALIAS_GRAY", 2},
    {"CAIRO_ANTIALIAS_SUBPIXEL", 3},
    {"CAIRO_FILL_RULE_WINDING", 0}, {"CAIRO_FILL_RULE_EVEN_ODD", 1},
    {"CAIRO_LINE_CAP_BUTT", 0}, {"CAIRO_LINE_CAP_ROUND", 1}, {"CAIRO_LINE_CAP_SQUARE", 2},
    {"CAIRO_LINE_JOIN_MITER", 0}, {"CAIRO_LINE_JOIN_ROUND", 1}, {"CAIRO_LINE_JOIN_BEVEL", 2},
    {"CAIRO_PATTERN_TYPE_SOLID", 0}, {"CAIRO_PATTERN_TYPE_SURFACE", 1}, {"CAIRO_PATTERN_TYPE_LINEAR", 2},
    {"CAIRO_PATTERN_TYPE_RADIAL", 3},
    {"CAIRO_FONT_SLANT_NORMAL", 0}, {"CAIRO_FONT_SLANT_ITALIC", 1}, {"CAIRO_FONT_SLANT_OBLIQUE", 2},
    {"CAIRO_FONT_WEIGHT_NORMAL", 0}, {"CAIRO_FONT_WEIGHT_BOLD", 1},
    {"CAIRO_SUBPIXEL_ORDER_DEFAULT", 0}, {"CAIRO_SUBPIXEL_ORDER_RGB", 1}, {"CAIRO_SUBPIXEL_ORDER_BGR", 2},
    {"CAIRO_SUBPIXEL_ORDER_VRGB", 3}, {"CAIRO_SUBPIXEL_ORDER_VBGR", 4},
    {"CAIRO_HINT_STYLE_DEFAULT", 0}, {"CAIRO_HINT_STYLE_NONE", 1}, {"CAIRO_HINT_STYLE_SLIGHT", 2},
    {"CAIRO_HINT_STYLE_MEDIUM", 3}, {"CAIRO_HINT_STYLE_FULL", 4},
    {"CAIRO_HINT_METRICS_DEFAULT", 0}, {"CAIRO_HINT_METRICS_OFF", 1}, {"CAIRO_HINT_METRICS_ON", 2},
    {"CAIRO_FONT_TYPE_TOY", 0}, {"CAIRO_FONT_TYPE_FT", 1}, {"CAIRO_FONT_TYPE_WIN32", 2},
    {"CAIRO_FONT_TYPE_QUARTZ", 3},
    {"CAIRO_FORMAT_ARGB32", 0}, {"CAIRO_FORMAT_RGB24", 1}, {"CAIRO_FORMAT_A8", 2}, {"CAIRO_FORMAT_A1", 3},
    {"CAIRO_SURFACE_TYPE_IMAGE", 0}, {"CAIRO_SURFACE_TYPE_PDF", 1}, {"CAIRO_SURFACE_TYPE_PS", 2},
    {"CAIRO_SURFACE_TYPE_XLIB", 3}, {"CAIRO_SURFACE_TYPE_XCB", 4}, {"CAIRO_SURFACE_TYPE_GLITZ", 5},
    {"CAIRO_SURFACE_TYPE_QUARTZ", 6}, {"CAIRO_SURFACE_TYPE_WIN32", 7}, {"CAIRO_SURFACE_TYPE_BEOS", 8},
    {"CAIRO_SURFACE_TYPE_DIRECTFB", 9}, {"CAIRO_SURFACE_TYPE_SVG", 10}, {"CAIRO_SURFACE_TYPE_OS2", 11},
    {"CAIRO_PATH_MOVE_TO", 0}, {"CAIRO_PATH_LINE_TO", 1}, {"CAIRO_PATH_CURVE_TO", 2},
    {"CAIRO_PATH_CLOSE_PATH", 3},
    {"CAIRO_EXTEND_NONE", 0}, {"CAIRO_EXTEND_REPEAT", 1}, {"CAIRO_EXTEND_REFLECT", 2}, {"CAIRO_EXTEND_PAD", 3},
    {"CAIRO_FILTER_FAST", 0}, {"CAIRO_FILTER_GOOD", 1}, {"CAIRO_FILTER_BEST", 2}, {"CAIRO_FILTER_NEAREST", 3},
    {"CAIRO_FILTER_BILINEAR", 4}, {"CAIRO_FILTER_GAUSSIAN", 5},
};

// Parses a comma-separated list of decimal positions into a bitmask. An empty string skips the
// loop and gives 0, as most rows expect. "3,4" gives (1 << 3) | (1 << 4) = 0x18. Positions must
// stay below 32 for the shift; the highest in the table is 5.
uint32_t integerBits(const char* positions) {
    uint32_t bits = 0;
    for (const char* p = positions; *p;) {
        char* end;
        // strtol leaves end on the first character it did not parse: the comma, or the terminating
        // zero after the last number.
        bits |= 1u << strtol(p, &end, 10);
        // If end is on a comma, step past it to the next number. At the terminating zero, stay put
        // so the loop condition ends the walk.
        p = *end ? end + 1 : end;
    }
    return bits;
}

// Checks every native field against the matching row. The second count check pins the size at 242,
// so a native added to both the binding table and this list still fails here until that number
// changes.
TEST(BindingTable, NativesInRegistrationOrder) {
    size_t count = 0;
    // The out-parameter receives the table length; the returned pointer is read for exactly that
    // many entries.
    const NativeBinding* natives = cairoNatives(&count);
    ASSERT_EQ(count, std::size(expectedNatives));
    ASSERT_EQ(count, 242u);
    for (size_t i = 0; i < count; ++i) {
        const ExpectedNative& e = expectedNatives[i];
        const NativeBinding& n = natives[i];
        // Adds the native's name to every failure reported in this iteration, so a mismatch points
        // at its row.
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(n.name, e.name);
        EXPECT_EQ(n.count, e.count);
        EXPECT_STREQ(n.mask, e.mask);
        // Ties the count to the mask itself, apart from the expected row, so the two fields cannot
        // drift apart.
        EXPECT_EQ(static_cast<size_t>(n.count), strlen(n.mask));
        // The binding stores positions as a bitmask, so the expected list goes through integerBits
        // before comparing.
        EXPECT_EQ(n.integerParams, integerBits(e.integerParams));
        EXPECT_EQ(n.result, e.result);
        // Each entry must point at a function, so none is registered empty.
        EXPECT_NE(n.function, nullptr);
    }
}

// Same walk over the constants. Only name and value are checked, in registration order, with the
// count pinned at 108.
TEST(BindingTable, ConstantsInRegistrationOrder) {
    size_t count = 0;
    const ConstantBinding* constants = cairoConstants(&count);
    ASSERT_EQ(count, std::size(expectedConstants));
    ASSERT_EQ(count, 108u);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_STREQ(constants[i].name, expectedConstants[i].name);
        EXPECT_EQ(constants[i].value, expectedConstants[i].value) << expectedConstants[i].name;
    }
}

// Registers everything into the fake VM, then checks the exact sequence of API calls and what ends
// up in the root table.
TEST(BindingTable, RegistrationFillsTheRootTable) {
    // From FakeSquirrel: it records each API call as a string in log, keeps a value stack, and
    // holds the root table's slots in root.
    SQVM vm;
    registerCairoBindings(&vm);
    // Every push made while registering is consumed by sq_newslot or sq_pop, so nothing is left
    // behind.
    EXPECT_TRUE(vm.stack.empty());

    // Seven calls a native, five a constant, and nothing else.
    const std::vector<std::string> native = {
        "sq_pushroottable", "sq_pushstring(-1)",  "sq_newclosure(0)", "sq_setparamscheck",
        "sq_setnativeclosurename(-1)", "sq_newslot(-3,0)", "sq_pop(1)",
    };
    // A constant replaces the closure, paramscheck and naming steps with a single sq_pushinteger.
    const std::vector<std::string> constant = {
        "sq_pushroottable", "sq_pushstring(-1)", "sq_pushinteger", "sq_newslot(-3,0)", "sq_pop(1)",
    };
    // The expected log is 242 copies of the native sequence followed by 108 copies of the constant
    // sequence. Natives must all come before constants, and any interleaving fails the comparison.
    std::vector<std::string> expected;
    for (size_t i = 0; i < 242; ++i) expected.insert(expected.end(), native.begin(), native.end());
    for (size_t i = 0; i < 108; ++i) expected.insert(expected.end(), constant.begin(), constant.end());
    EXPECT_EQ(vm.log, expected);

    // 350 slots, together with finding every name below, means no native and constant share a
    // name.
    EXPECT_EQ(vm.root.size(), 242u + 108u);
    for (const ExpectedNative& e : expectedNatives) {
        auto slot = vm.root.find(e.name);
        ASSERT_NE(slot, vm.root.end()) << e.name;
        // std::get throws std::bad_variant_access if the slot holds something other than a
        // closure, so a name registered as the wrong kind fails the test.
        auto closure = std::get<std::shared_ptr<fake::Closure>>(slot->second);
        EXPECT_EQ(closure->name, e.name);
        // paramsCheck is the count the closure received from sq_setparamscheck; mask is the type
        // string passed with it.
        EXPECT_EQ(closure->paramsCheck, e.count) << e.name;
        EXPECT_EQ(closure->mask, e.mask) << e.name;
    }
    // at throws for a missing name, and std::get throws if the slot is not an SQInteger. Each
    // constant must therefore be present and stored as an integer.
    for (const ExpectedConstant& e : expectedConstants)
        EXPECT_EQ(std::get<SQInteger>(vm.root.at(e.name)), e.value) << e.name;
}

}  // namespace
