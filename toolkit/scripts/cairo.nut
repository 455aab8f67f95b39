// Graphics wrappers: surfaces, images, colours, patterns and the painter over
// the cairo natives. Every native object made here is owned by its wrapper and
// carries a release hook (autodelete), so dropping the wrapper frees it; an
// explicit destroy first takes the hook off, then frees the object once.

class Surface {
    id = null  // the cairo surface handle; null once destroyed

    constructor() {
    }

    // The handle, or an error for a surface that was never made or is gone.
    function handle() {
        if (id == null)
            throw "object not initialized"
        return id
    }

    // Takes ownership of a freshly made cairo surface handle.
    function adopt(surface) {
        drop()
        autodelete(surface, "cairo_surface_t")
        id = surface
    }

    // Lets go of the current surface; its hook frees it with the last reference.
    function drop() {
        id = null
    }

    function destroy() {
        if (id == null)
            return
        autodelete(id, "")
        cairo_surface_destroy(id)
        id = null
    }

    function flush() {
        cairo_surface_flush(handle())
    }

    // Tells cairo that pixels were changed behind its back: all of them, or (x, y, w, h).
    function invalidate(...) {
        if (vargc == 4)
            cairo_surface_mark_dirty_rectangle(handle(), vargv[0], vargv[1], vargv[2], vargv[3])
        else
            cairo_surface_mark_dirty(handle())
    }

    function setDeviceOffset(x, y) {
        cairo_surface_set_device_offset(handle(), x, y)
    }

    function setDpi(xdpi, ydpi) {
        cairo_surface_set_fallback_resolution(handle(), xdpi, ydpi)
    }

    function status() {
        return id == null ? CAIRO_STATUS_NULL_POINTER : cairo_surface_status(id)
    }
}

// A PDF document surface. This build of the graphics library has no PDF
// back end, so making one is refused with an error the script can catch.
class OutputPDF extends Surface {
    constructor(fname, width, height) {
        throw "OutputPDF: PDF output is not available (cannot write \"" + fname + "\")"
    }
}

class Image extends Surface {
    static ARGB32 = CAIRO_FORMAT_ARGB32
    static RGB24 = CAIRO_FORMAT_RGB24
    static A8 = CAIRO_FORMAT_A8
    static A1 = CAIRO_FORMAT_A1

    width = 0
    height = 0
    format = CAIRO_FORMAT_ARGB32

    // Image(png data as userdata), Image(format, width, height), or Image() for
    // an empty image to load into later.
    constructor(...) {
        if (vargc == 1)
            load(vargv[0])
        else if (vargc == 3)
            create(vargv[0], vargv[1], vargv[2])
        else if (vargc != 0)
            throw "Image: expected (png data), (format, width, height) or ()"
    }

    function create(fmt, w, h) {
        var surface = cairo_image_surface_create(fmt, w, h)
        take(surface, "Image: cannot create a " + w + "x" + h + " image")
    }

    // Loads PNG bytes (a userdata such as an embedded file) or a PNG file (a name).
    function load(png) {
        if (typeof png == "string")
            return fromFile(png)
        var surface = cairo_image_surface_create_from_png_data(userdata_ptr(png), userdata_size(png))
        take(surface, "Image: cannot decode the PNG data")
        return this
    }

    function fromFile(png) {
        var surface = cairo_image_surface_create_from_png(png)
        take(surface, "Image: cannot read \"" + png + "\"")
        return this
    }

    function save(png) {
        return cairo_surface_write_to_png(handle(), png) == CAIRO_STATUS_SUCCESS
    }

    // Adopts surface when cairo made it without error; otherwise frees it and
    // raises message with cairo's reason.
    function take(surface, message) {
        var status = cairo_surface_status(surface)
        if (status != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface)
            throw message + ": " + cairo_status_to_string(status)
        }
        adopt(surface)
        width = cairo_image_surface_get_width(surface)
        height = cairo_image_surface_get_height(surface)
        format = cairo_image_surface_get_format(surface)
    }

    function drop() {
        id = null
        width = 0
        height = 0
    }

    // The raw pixel: premultiplied ARGB in one integer (0 outside the image).
    function pixel(x, y) {
        return cairo_image_get_pixel(handle(), x, y)
    }

    // Channels of the pixel, 0..255, with the alpha taken out again.
    function getPixelAlpha(x, y) {
        if (format == CAIRO_FORMAT_RGB24)
            return 255
        return (pixel(x, y) >> 24) & 0xFF
    }

    function getPixelRed(x, y) {
        return unpremultiplied(x, y, 16)
    }

    function getPixelGreen(x, y) {
        return unpremultiplied(x, y, 8)
    }

    function getPixelBlue(x, y) {
        return unpremultiplied(x, y, 0)
    }

    function unpremultiplied(x, y, shift) {
        var p = pixel(x, y)
        var c = (p >> shift) & 0xFF
        if (format == CAIRO_FORMAT_RGB24)
            return c
        var a = (p >> 24) & 0xFF
        if (a == 0)
            return 0
        return (c * 255 + a / 2) / a
    }

    // One channel value (0..255) through a gamma curve.
    function colorGamma(x, g) {
        return (255.0 * pow(clampUnit(x / 255.0), g) + 0.5).tointeger()
    }

    // An 0xRRGGBB colour through Color.proc, back as 0xRRGGBB.
    function colorProc(rgb, gamma, softcolor, sat, deepcolor) {
        return Color(rgb).proc(gamma, softcolor, sat, deepcolor).toRGB()
    }

    // Registers a font file (a userdata such as an embedded file) under fname.
    function embedFont(fname, data) {
        cairo_add_font(fname, userdata_ptr(data), userdata_size(data))
    }
}

function clampUnit(v) {
    if (v < 0.0)
        return 0.0
    if (v > 1.0)
        return 1.0
    return v
}

class Color {
    r = 0.0
    g = 0.0
    b = 0.0
    a = 1.0

    // Color(), Color(other), Color(0xRRGGBB), Color(0xRRGGBB, alpha 0..255),
    // Color(r, g, b) or Color(r, g, b, a) with components 0..1.
    constructor(...) {
        if (vargc == 1 && typeof vargv[0] == "instance" && (vargv[0] instanceof Color)) {
            r = vargv[0].r
            g = vargv[0].g
            b = vargv[0].b
            a = vargv[0].a
        } else if (vargc == 1 || vargc == 2) {
            var rgb = vargv[0].tointeger()
            r = ((rgb >> 16) & 0xFF) / 255.0
            g = ((rgb >> 8) & 0xFF) / 255.0
            b = (rgb & 0xFF) / 255.0
            a = vargc == 2 ? clampUnit(vargv[1] / 255.0) : 1.0
        } else if (vargc == 3 || vargc == 4) {
            r = vargv[0].tofloat()
            g = vargv[1].tofloat()
            b = vargv[2].tofloat()
            a = vargc == 4 ? vargv[3].tofloat() : 1.0
        } else if (vargc != 0) {
            throw "Color: expected (), (color), (rgb), (rgb, alpha), (r, g, b) or (r, g, b, a)"
        }
    }

    // A processed copy: gamma on each channel, then saturation (1 keeps it,
    // 0 is grey), then soft (towards white) and deep (towards black), 0..1.
    function proc(gamma, soft, sat, deep) {
        var c = [pow(clampUnit(r), gamma), pow(clampUnit(g), gamma), pow(clampUnit(b), gamma)]
        var grey = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]
        for (var i = 0; i < 3; i += 1) {
            var v = grey + (c[i] - grey) * sat
            v = v + (1.0 - v) * soft
            c[i] = clampUnit(v * (1.0 - deep))
        }
        return Color(c[0], c[1], c[2], a)
    }

    // Towards white for a positive val, towards black for a negative one.
    function brighter(val) {
        if (val >= 0)
            return Color(r + (1.0 - r) * val, g + (1.0 - g) * val, b + (1.0 - b) * val, a)
        var k = 1.0 + val
        return Color(clampUnit(r * k), clampUnit(g * k), clampUnit(b * k), a)
    }

    function toRGB() {
        return (channel(r) << 16) | (channel(g) << 8) | channel(b)
    }

    function channel(v) {
        return (clampUnit(v) * 255.0 + 0.5).tointeger()
    }

    function _tostring() {
        return format("Color(%.3f, %.3f, %.3f, %.3f)", r, g, b, a)
    }
}

class Pattern {
    static SOLID = CAIRO_PATTERN_TYPE_SOLID
    static SURFACE = CAIRO_PATTERN_TYPE_SURFACE
    static LINEAR = CAIRO_PATTERN_TYPE_LINEAR
    static RADIAL = CAIRO_PATTERN_TYPE_RADIAL

    static NONE = CAIRO_EXTEND_NONE
    static REPEAT = CAIRO_EXTEND_REPEAT
    static REFLECT = CAIRO_EXTEND_REFLECT
    static PAD = CAIRO_EXTEND_PAD

    static FAST = CAIRO_FILTER_FAST
    static GOOD = CAIRO_FILTER_GOOD
    static BEST = CAIRO_FILTER_BEST
    static NEAREST = CAIRO_FILTER_NEAREST
    static BILINEAR = CAIRO_FILTER_BILINEAR
    static GAUSSIAN = CAIRO_FILTER_GAUSSIAN

    id = null
    source = null  // the Surface a surface pattern reads, kept alive with it

    constructor() {
    }

    function adopt(pattern) {
        autodelete(pattern, "cairo_pattern_t")
        id = pattern
        source = null
        return this
    }

    function handle() {
        if (id == null)
            throw "object not initialized"
        return id
    }

    function destroy() {
        if (id == null)
            return
        autodelete(id, "")
        cairo_pattern_destroy(id)
        id = null
        source = null
    }

    function createColor(color) {
        return adopt(cairo_pattern_create_rgba(color.r, color.g, color.b, color.a))
    }

    function createForSurface(surf) {
        adopt(cairo_pattern_create_for_surface(surf.handle()))
        source = surf
        return this
    }

    // Ends the painter's current group (pushGroup) and keeps it as this pattern.
    function createPopGroup(painter) {
        return adopt(cairo_pop_group(painter.cr))
    }

    function createLinear(x0, y0, x1, y1) {
        return adopt(cairo_pattern_create_linear(x0, y0, x1, y1))
    }

    function createRadial(cx0, cy0, radius0, cx1, cy1, radius1) {
        return adopt(cairo_pattern_create_radial(cx0, cy0, radius0, cx1, cy1, radius1))
    }

    // A gradient stop at offset 0..1 in a Color.
    function addColor(offset, color) {
        cairo_pattern_add_color_stop_rgba(handle(), offset, color.r, color.g, color.b, color.a)
    }

    // A gradient stop at offset 0..1 from components 0..1.
    function setColorAt(offset, r, g, b, a = 1.0) {
        cairo_pattern_add_color_stop_rgba(handle(), offset, r, g, b, a)
    }

    function setExtend(extend) {
        cairo_pattern_set_extend(handle(), extend)
    }

    function setFilter(filter) {
        cairo_pattern_set_filter(handle(), filter)
    }

    function type() {
        return cairo_pattern_get_type(handle())
    }
}

class Painter {
    static CLEAR = CAIRO_OPERATOR_CLEAR
    static SOURCE = CAIRO_OPERATOR_SOURCE
    static OVER = CAIRO_OPERATOR_OVER
    static IN = CAIRO_OPERATOR_IN
    static OUT = CAIRO_OPERATOR_OUT
    static ATOP = CAIRO_OPERATOR_ATOP
    static DEST = CAIRO_OPERATOR_DEST
    static DEST_OVER = CAIRO_OPERATOR_DEST_OVER
    static DEST_IN = CAIRO_OPERATOR_DEST_IN
    static DEST_OUT = CAIRO_OPERATOR_DEST_OUT
    static DEST_ATOP = CAIRO_OPERATOR_DEST_ATOP
    static XOR = CAIRO_OPERATOR_XOR
    static ADD = CAIRO_OPERATOR_ADD
    static SATURATE = CAIRO_OPERATOR_SATURATE

    static ANTIALIAS_DEFAULT = CAIRO_ANTIALIAS_DEFAULT
    static ANTIALIAS_NONE = CAIRO_ANTIALIAS_NONE
    static ANTIALIAS_GRAY = CAIRO_ANTIALIAS_GRAY
    static ANTIALIAS_SUBPIXEL = CAIRO_ANTIALIAS_SUBPIXEL

    static FILL_RULE_WINDING = CAIRO_FILL_RULE_WINDING
    static FILL_RULE_EVEN_ODD = CAIRO_FILL_RULE_EVEN_ODD

    static LINE_CAP_BUTT = CAIRO_LINE_CAP_BUTT
    static LINE_CAP_ROUND = CAIRO_LINE_CAP_ROUND
    static LINE_CAP_SQUARE = CAIRO_LINE_CAP_SQUARE

    static LINE_JOIN_MITER = CAIRO_LINE_JOIN_MITER
    static LINE_JOIN_ROUND = CAIRO_LINE_JOIN_ROUND
    static LINE_JOIN_BEVEL = CAIRO_LINE_JOIN_BEVEL

    static FONT_SLANT_NORMAL = CAIRO_FONT_SLANT_NORMAL
    static FONT_SLANT_ITALIC = CAIRO_FONT_SLANT_ITALIC
    static FONT_SLANT_OBLIQUE = CAIRO_FONT_SLANT_OBLIQUE
    static FONT_WEIGHT_NORMAL = CAIRO_FONT_WEIGHT_NORMAL
    static FONT_WEIGHT_BOLD = CAIRO_FONT_WEIGHT_BOLD

    // Horizontal placement for drawTextRect.
    static ALIGN_LEFT = 0
    static ALIGN_CENTER = 1
    static ALIGN_RIGHT = 2

    cr = null       // the cairo context handle
    surface = null  // the Surface drawn on, kept alive with the painter
    extents = null  // scratch doubles for text and font extents

    constructor(surf) {
        cr = cairo_create(surf.handle())
        autodelete(cr, "cairo_t")
        surface = surf
        extents = cairo_doubleptr_create(6)
        autodelete(extents, "doubleptr")
    }

    function push() {
        cairo_save(cr)
    }

    function pop() {
        cairo_restore(cr)
    }

    function pushGroup() {
        cairo_push_group(cr)
    }

    function popGroupToSource() {
        cairo_pop_group_to_source(cr)
    }

    // setColor(Color) or setColor(r, g, b[, a]) with components 0..1.
    function setColor(...) {
        if (vargc == 1)
            cairo_set_source_rgba(cr, vargv[0].r, vargv[0].g, vargv[0].b, vargv[0].a)
        else if (vargc == 3)
            cairo_set_source_rgb(cr, vargv[0], vargv[1], vargv[2])
        else if (vargc == 4)
            cairo_set_source_rgba(cr, vargv[0], vargv[1], vargv[2], vargv[3])
        else
            throw "setColor: expected (color), (r, g, b) or (r, g, b, a)"
    }

    function setPattern(pattern) {
        cairo_set_source(cr, pattern.handle())
    }

    function setSurface(surf, x = 0, y = 0) {
        cairo_set_source_surface(cr, surf.handle(), x, y)
    }

    function setOperator(op) {
        cairo_set_operator(cr, op)
    }

    function getOperator() {
        return cairo_get_operator(cr)
    }

    function setAntialias(mode) {
        cairo_set_antialias(cr, mode)
    }

    function getAntialias() {
        return cairo_get_antialias(cr)
    }

    function setFillRule(rule) {
        cairo_set_fill_rule(cr, rule)
    }

    function getFillRule() {
        return cairo_get_fill_rule(cr)
    }

    function setLineWidth(width) {
        cairo_set_line_width(cr, width)
    }

    function getLineWidth() {
        return cairo_get_line_width(cr)
    }

    function setLineCap(cap) {
        cairo_set_line_cap(cr, cap)
    }

    function getLineCap() {
        return cairo_get_line_cap(cr)
    }

    function setLineJoin(join) {
        cairo_set_line_join(cr, join)
    }

    function getLineJoin() {
        return cairo_get_line_join(cr)
    }

    function setMiterLimit(limit) {
        cairo_set_miter_limit(cr, limit)
    }

    function getMiterLimit() {
        return cairo_get_miter_limit(cr)
    }

    function setTolerance(tolerance) {
        cairo_set_tolerance(cr, tolerance)
    }

    function getTolerance() {
        return cairo_get_tolerance(cr)
    }

    // Images

    function drawImage(img, x, y) {
        cairo_save(cr)
        cairo_set_source_surface(cr, img.handle(), x, y)
        cairo_paint(cr)
        cairo_restore(cr)
    }

    // The whole image scaled into the rectangle.
    function drawImageRect(img, x, y, w, h) {
        if (img.width < 1 || img.height < 1)
            return
        cairo_save(cr)
        cairo_translate(cr, x, y)
        cairo_scale(cr, w.tofloat() / img.width, h.tofloat() / img.height)
        cairo_set_source_surface(cr, img.handle(), 0, 0)
        cairo_paint(cr)
        cairo_restore(cr)
    }

    function drawImageWithAlpha(img, x, y, alpha) {
        cairo_save(cr)
        cairo_set_source_surface(cr, img.handle(), x, y)
        cairo_paint_with_alpha(cr, alpha)
        cairo_restore(cr)
    }

    // Transforms

    function translate(x, y) {
        cairo_translate(cr, x, y)
    }

    function scale(sx, sy) {
        cairo_scale(cr, sx, sy)
    }

    function rotate(angle) {
        cairo_rotate(cr, angle)
    }

    function resetTransform() {
        cairo_identity_matrix(cr)
    }

    // Paths

    function newPath() {
        cairo_new_path(cr)
    }

    function newSubPath() {
        cairo_new_sub_path(cr)
    }

    function moveTo(x, y) {
        cairo_move_to(cr, x, y)
    }

    function lineTo(x, y) {
        cairo_line_to(cr, x, y)
    }

    function line(x0, y0, x1, y1) {
        cairo_move_to(cr, x0, y0)
        cairo_line_to(cr, x1, y1)
    }

    function curveTo(x1, y1, x2, y2, x3, y3) {
        cairo_curve_to(cr, x1, y1, x2, y2, x3, y3)
    }

    function arc(cx, cy, radius, angle1, angle2) {
        cairo_arc(cr, cx, cy, radius, angle1, angle2)
    }

    // The arc drawn the other way round (decreasing angles).
    function arc2(cx, cy, radius, angle1, angle2) {
        cairo_arc_negative(cr, cx, cy, radius, angle1, angle2)
    }

    function circle(cx, cy, radius) {
        cairo_new_sub_path(cr)
        cairo_arc(cr, cx, cy, radius, 0, 2 * PI)
        cairo_close_path(cr)
    }

    function relMoveTo(dx, dy) {
        cairo_rel_move_to(cr, dx, dy)
    }

    function relLineTo(dx, dy) {
        cairo_rel_line_to(cr, dx, dy)
    }

    function relCurveTo(dx1, dy1, dx2, dy2, dx3, dy3) {
        cairo_rel_curve_to(cr, dx1, dy1, dx2, dy2, dx3, dy3)
    }

    function rect(x, y, w, h) {
        cairo_rectangle(cr, x, y, w, h)
    }

    // A rectangle on pixel centres, so that a one-pixel stroke stays sharp.
    function recti(x, y, w, h) {
        cairo_rectangle(cr, x.tointeger() + 0.5, y.tointeger() + 0.5, w.tointeger() - 1, h.tointeger() - 1)
    }

    function roundRect(x, y, w, h, radius) {
        var r = radius
        if (r > w / 2.0)
            r = w / 2.0
        if (r > h / 2.0)
            r = h / 2.0
        if (r <= 0) {
            cairo_rectangle(cr, x, y, w, h)
            return
        }
        cairo_new_sub_path(cr)
        cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0)
        cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2)
        cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI)
        cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2)
        cairo_close_path(cr)
    }

    function closePath() {
        cairo_close_path(cr)
    }

    // Drawing

    function paint() {
        cairo_paint(cr)
    }

    function paintWithAlpha(alpha) {
        cairo_paint_with_alpha(cr, alpha)
    }

    function mask(pattern) {
        cairo_mask(cr, pattern.handle())
    }

    function maskSurface(surf, x, y) {
        cairo_mask_surface(cr, surf.handle(), x, y)
    }

    function stroke() {
        cairo_stroke(cr)
    }

    function strokePreserve() {
        cairo_stroke_preserve(cr)
    }

    function fill() {
        cairo_fill(cr)
    }

    function fillPreserve() {
        cairo_fill_preserve(cr)
    }

    function clip() {
        cairo_clip(cr)
    }

    function clipPreserve() {
        cairo_clip_preserve(cr)
    }

    function resetClip() {
        cairo_reset_clip(cr)
    }

    function copyPage() {
        cairo_copy_page(cr)
    }

    function showPage() {
        cairo_show_page(cr)
    }

    // Text

    function showText(text) {
        cairo_show_text(cr, text)
    }

    // Text with its baseline starting at (x, y).
    function drawText(x, y, text) {
        cairo_move_to(cr, x, y)
        cairo_show_text(cr, text)
    }

    // Text in a rectangle, centred vertically, placed by align (ALIGN_*).
    function drawTextRect(x, y, w, h, text, align = 1) {
        drawTextRectPos(x, y, w, h, text, align * 0.5, 0.5)
    }

    // Text in a rectangle at relative position (hpos, vpos), 0 = left/top,
    // 1 = right/bottom; the line's font height, not its ink, is placed.
    function drawTextRectPos(x, y, w, h, text, hpos, vpos) {
        cairo_text_extents(cr, text, extents)
        var advance = cairo_doubleptr_get_value(extents, 4)
        cairo_font_extents(cr, extents)
        var ascent = cairo_doubleptr_get_value(extents, 0)
        var descent = cairo_doubleptr_get_value(extents, 1)
        var tx = x + (w - advance) * hpos
        var ty = y + (h - ascent - descent) * vpos + ascent
        cairo_move_to(cr, tx, ty)
        cairo_show_text(cr, text)
    }

    // [width, height] of a line of text in the current font: its advance and
    // the font's ascent plus descent.
    function textSize(text) {
        cairo_text_extents(cr, text, extents)
        var advance = cairo_doubleptr_get_value(extents, 4)
        cairo_font_extents(cr, extents)
        return [advance, cairo_doubleptr_get_value(extents, 0) + cairo_doubleptr_get_value(extents, 1)]
    }

    // Fonts

    // A family and style letters: i or I italic, o or O oblique, b or B bold.
    function setFont(family = "Arial", style = "") {
        var slant = CAIRO_FONT_SLANT_NORMAL
        if (cairo_strstr(style, "i") || cairo_strstr(style, "I"))
            slant = CAIRO_FONT_SLANT_ITALIC
        else if (cairo_strstr(style, "o") || cairo_strstr(style, "O"))
            slant = CAIRO_FONT_SLANT_OBLIQUE
        var weight = CAIRO_FONT_WEIGHT_NORMAL
        if (cairo_strstr(style, "b") || cairo_strstr(style, "B"))
            weight = CAIRO_FONT_WEIGHT_BOLD
        cairo_select_font_face(cr, family, slant, weight)
    }

    function setFontSize(size) {
        cairo_set_font_size(cr, size)
    }

    // Stretches the current font by (sx, sy).
    function scaleFont(sx, sy) {
        var m = cairo_matrixptr_create()
        autodelete(m, "cairo_matrixptr")
        cairo_get_font_matrix(cr, m)
        cairo_matrix_scale(m, sx, sy)
        cairo_set_font_matrix(cr, m)
    }

    // Glyph outline hinting and metric rounding for the text that follows.
    function setFontHinting(style, metrics = CAIRO_HINT_METRICS_DEFAULT) {
        var options = cairo_font_options_create()
        cairo_get_font_options(cr, options)
        cairo_font_options_set_hint_style(options, style)
        cairo_font_options_set_hint_metrics(options, metrics)
        cairo_set_font_options(cr, options)
        cairo_font_options_destroy(options)
    }

    // Unhinted outlines and unrounded metrics: text that scales and moves smoothly.
    function turnOffHinting() {
        setFontHinting(CAIRO_HINT_STYLE_NONE, CAIRO_HINT_METRICS_OFF)
    }
}
