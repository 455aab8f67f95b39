// Drawing contexts and images over cairo image surfaces. cairo's device space
// grows downward, so a bitmap context starts with a flip that gives user space
// its upward y.
#include "CoreGraphics.h"

#include <cairo.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Base of every reference-counted object here: a new object starts with one reference, owned by
// whoever created it, and the release that drops the count from one deletes it.
struct Counted {
    std::atomic<long> references{1};
};

template <class T>
T* retainObject(T* object) {
    // A relaxed increment is enough because the caller already holds a reference, so the object
    // cannot vanish meanwhile.
    if (object) object->references.fetch_add(1, std::memory_order_relaxed);
    return object;
}

template <class T>
void releaseObject(T* object) {
    // acq_rel makes the thread that deletes see every write other threads made before their
    // releases; only the release that saw a count of 1 deletes.
    if (object && object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

// The cairo format of a 32-bit layout the layer draws, or invalid.
cairo_format_t formatFor(size_t bitsPerComponent, size_t bitsPerPixel, CGBitmapInfo info) {
    // Only 8-bit components in 32-bit pixels pass; bitsPerPixel comes from the caller for images
    // and is fixed at 32 for contexts.
    if (bitsPerComponent != 8 || bitsPerPixel != 32) return CAIRO_FORMAT_INVALID;
    // The default byte order (0) is rejected too, so callers must ask for 32-bit little-endian
    // explicitly.
    if ((info & kCGBitmapByteOrderMask) != kCGBitmapByteOrder32Little) return CAIRO_FORMAT_INVALID;
    switch (info & kCGBitmapAlphaInfoMask) {
        // For example 32Little plus premultiplied-first (0x2002) gives ARGB32; 32Little plus
        // none-skip-first (0x2006) gives RGB24.
        case kCGImageAlphaPremultipliedFirst:
            return CAIRO_FORMAT_ARGB32;
        case kCGImageAlphaNoneSkipFirst:
            return CAIRO_FORMAT_RGB24;
        default:
            return CAIRO_FORMAT_INVALID;
    }
}

// Whether width x height pixels in rows of bytesPerRow suit a cairo surface.
bool rowsFit(size_t width, size_t height, size_t bytesPerRow) {
    constexpr size_t kLargest = 32767;  // cairo's largest image side
    if (width == 0 || height == 0 || width > kLargest || height > kLargest) return false;
    // cairo takes the stride as an int in whole 4-byte pixels: width 100 passes with 400 or 404,
    // fails with 402 (not a multiple of 4) or 396 (shorter than a row).
    return bytesPerRow % 4 == 0 && bytesPerRow / 4 >= width && bytesPerRow <= size_t(INT32_MAX);
}

// Whether `bytes` hold height rows of bytesPerRow, the last one only width pixels long.
bool bytesHoldRows(size_t bytes, size_t width, size_t height, size_t bytesPerRow) {
    // height-1 full rows plus a last row of width*4 bytes; dividing rather than multiplying cannot
    // overflow. Width 10, height 3, 48 bytes per row needs at least 2*48+40 = 136 bytes. height is
    // at least 1 because rowsFit runs first.
    return bytes >= width * 4 && (height - 1) <= (bytes - width * 4) / bytesPerRow;
}

}  // namespace

// The release callback runs from the destructor, so once, when the last reference goes.
struct CGDataProvider : Counted {
    void* info = nullptr;
    const void* data = nullptr;
    size_t size = 0;
    CGDataProviderReleaseDataCallback releaseData = nullptr;
    ~CGDataProvider() {
        if (releaseData) releaseData(info, data, size);
    }
};

// Carries only a count; every function here ignores colour spaces.
struct CGColorSpace : Counted {};

// The surface reads the provider's memory in place, so the image holds a reference to the provider
// for as long as the surface exists.
struct CGImage : Counted {
    size_t width = 0;
    size_t height = 0;
    CGDataProviderRef provider = nullptr;
    cairo_surface_t* surface = nullptr;
    ~CGImage() {
        // The surface goes before the provider, so a release callback that frees the pixels runs
        // only after nothing points at them.
        cairo_surface_destroy(surface);
        CGDataProviderRelease(provider);
    }
};

// height lets CGContextGetCTM undo the initial flip; state holds what cairo does not track, and
// saved mirrors cairo's own save stack one entry per CGContextSaveGState.
struct CGContext : Counted {
    struct State {
        CGInterpolationQuality quality;
        CGBlendMode blend;
    };
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    size_t height = 0;
    State state{kCGInterpolationDefault, kCGBlendModeNormal};
    std::vector<State> saved;
    ~CGContext() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// ---- data providers and colour spaces

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback release) {
    auto* provider = new CGDataProvider;
    provider->info = info;
    provider->data = data;
    // A null data pointer always gets size 0, so the release callback never hears of bytes that do
    // not exist.
    provider->size = data ? size : 0;
    provider->releaseData = release;
    return provider;
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) { return retainObject(provider); }
void CGDataProviderRelease(CGDataProviderRef provider) { releaseObject(provider); }

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return new CGColorSpace; }
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) { return retainObject(space); }
void CGColorSpaceRelease(CGColorSpaceRef space) { releaseObject(space); }

// ---- images

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef, CGBitmapInfo bitmapInfo, CGDataProviderRef provider,
                         const CGFloat*, bool, CGColorRenderingIntent) {
    cairo_format_t format = formatFor(bitsPerComponent, bitsPerPixel, bitmapInfo);
    // Colour space, decode, interpolation and intent are accepted but ignored.
    if (format == CAIRO_FORMAT_INVALID || !provider || !provider->data) return nullptr;
    if (!rowsFit(width, height, bytesPerRow) || !bytesHoldRows(provider->size, width, height, bytesPerRow))
        return nullptr;
    // Images are only ever read from, never drawn into.
    auto* pixels = static_cast<unsigned char*>(const_cast<void*>(provider->data));
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, format, int(width), int(height), int(bytesPerRow));
    // cairo returns an error surface instead of null, which still has to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    auto* image = new CGImage;
    image->width = width;
    image->height = height;
    image->provider = CGDataProviderRetain(provider);
    image->surface = surface;
    return image;
}

CGImageRef CGImageRetain(CGImageRef image) { return retainObject(image); }
void CGImageRelease(CGImageRef image) { releaseObject(image); }
size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }

// ---- contexts

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef, CGBitmapInfo bitmapInfo) {
    // When data is null the caller's bytesPerRow is ignored: rowsFit checks width*4 and cairo
    // picks its own stride, which CGBitmapContextGetBytesPerRow then reports.
    cairo_format_t format = formatFor(bitsPerComponent, 32, bitmapInfo);
    if (format == CAIRO_FORMAT_INVALID) return nullptr;
    if (!rowsFit(width, height, data ? bytesPerRow : width * 4)) return nullptr;
    cairo_surface_t* surface =
        data ? cairo_image_surface_create_for_data(static_cast<unsigned char*>(data), format, int(width), int(height),
                                                   int(bytesPerRow))
             : cairo_image_surface_create(format, int(width), int(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    auto* context = new CGContext;
    context->surface = surface;
    context->cr = cairo_create(surface);
    context->height = height;
    // With height 100, user y 0 lands on device y 100 (the bottom row) and user y 100 on device y
    // 0 (the top row in memory).
    cairo_translate(context->cr, 0, double(height));
    cairo_scale(context->cr, 1, -1);
    return context;
}

void* CGBitmapContextGetData(CGContextRef context) {
    if (!context) return nullptr;
    // Flushing first puts any drawing cairo still holds back into memory before the caller reads
    // it.
    cairo_surface_flush(context->surface);
    return cairo_image_surface_get_data(context->surface);
}

size_t CGBitmapContextGetBytesPerRow(CGContextRef context) {
    return context ? size_t(cairo_image_surface_get_stride(context->surface)) : 0;
}

CGContextRef CGContextRetain(CGContextRef context) { return retainObject(context); }
void CGContextRelease(CGContextRef context) { releaseObject(context); }

void CGContextSaveGState(CGContextRef context) {
    if (!context) return;
    // Both stacks move together, so the blend mode and quality come back with cairo's matrix and
    // clip.
    context->saved.push_back(context->state);
    cairo_save(context->cr);
}

void CGContextRestoreGState(CGContextRef context) {
    // A restore with nothing saved does nothing, which also keeps it from popping a cairo_save
    // made inside CGContextDrawImage.
    if (!context || context->saved.empty()) return;
    context->state = context->saved.back();
    context->saved.pop_back();
    cairo_restore(context->cr);
}

void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty) {
    // Non-finite offsets are skipped for the same reason as in CGContextScaleCTM.
    if (context && std::isfinite(tx) && std::isfinite(ty)) cairo_translate(context->cr, tx, ty);
}

void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy) {
    // A singular matrix would leave the cairo context unusable for good.
    if (!context || !std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0) return;
    cairo_scale(context->cr, sx, sy);
}

CGAffineTransform CGContextGetCTM(CGContextRef context) {
    if (!context) return {1, 0, 0, 1, 0, 0};
    cairo_matrix_t m;
    cairo_get_matrix(context->cr, &m);
    // Undo the flip to cairo's device space.
    return {m.xx, -m.yx, m.xy, -m.yy, m.x0, double(context->height) - m.y0};
}

void CGContextSetInterpolationQuality(CGContextRef context, CGInterpolationQuality quality) {
    // Only stored here; CGContextDrawImage reads it, mapping None to nearest and every other
    // quality to cairo's good filter.
    if (context) context->state.quality = quality;
}

CGInterpolationQuality CGContextGetInterpolationQuality(CGContextRef context) {
    return context ? context->state.quality : kCGInterpolationDefault;
}

void CGContextSetBlendMode(CGContextRef context, CGBlendMode mode) {
    if (context) context->state.blend = mode;
}

namespace {
cairo_operator_t operatorFor(CGBlendMode mode) {
    // Copy is the only mode with its own operator; any other value draws over.
    return mode == kCGBlendModeCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER;
}
}  // namespace

void CGContextSetRGBFillColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    // The colour lives in cairo's source, so cairo_save and cairo_restore cover it rather than
    // State.
    if (context) cairo_set_source_rgba(context->cr, red, green, blue, alpha);
}

void CGContextFillRect(CGContextRef context, CGRect rect) {
    if (!context) return;
    // The blend mode is applied at each fill because setting it only changes State.
    cairo_set_operator(context->cr, operatorFor(context->state.blend));
    cairo_rectangle(context->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(context->cr);
}

void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
    if (!context || !image) return;
    const CGSize size = rect.size;
    // A zero size would make the scale below singular; the image's own width and height are never
    // 0 because CGImageCreate refuses that.
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width == 0 || size.height == 0) return;
    cairo_t* cr = context->cr;
    cairo_save(cr);
    // Row 0 of the image goes to the top edge of rect.
    cairo_translate(cr, rect.origin.x, rect.origin.y + size.height);
    // The negative y scale puts image row 0 at the rect's top: rect (10, 20, 50, 30) with a 100x60
    // image has row 0 at y 50, row 60 at y 20 and x scaled by 0.5.
    cairo_scale(cr, size.width / double(image->width), -size.height / double(image->height));
    cairo_set_source_surface(cr, image->surface, 0, 0);
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_pattern_set_filter(source, context->state.quality == kCGInterpolationNone ? CAIRO_FILTER_NEAREST
                                                                                   : CAIRO_FILTER_GOOD);
    // Padding repeats edge pixels, so filtering at the rect's border does not blend in
    // transparency.
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, operatorFor(context->state.blend));
    cairo_rectangle(cr, 0, 0, double(image->width), double(image->height));
    cairo_fill(cr);
    // Restoring also brings back the fill colour that the image source replaced.
    cairo_restore(cr);
}

void CGContextFlush(CGContextRef context) {
    if (context) cairo_surface_flush(context->surface);
}
