/* Native libvips peer of the image benchmarks, timed in process: every operation reads images
 * that are already in memory and writes its result into a memory image, so no file I/O is timed.
 * The operation cache is off, so each run computes afresh. Prints "time <operation> vips <median
 * ms>" for each operation it knows; unknown names are skipped, so each benchmark passes the names
 * its own program printed.
 *
 *   vips_peer FOLDER THREADS RUNS OPERATION...
 *
 * FOLDER holds the raw images of make_image.py. Later benchmarks add their operations to the
 * table at the end. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <vips/vips.h>

static int g_width, g_height;
static VipsImage *g_bgr8, *g_bgra8, *g_rgba16, *g_pre8, *g_pre16;

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int compare(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

/* A raw file of the folder (samples in the machine's byte order) as an image in memory. */
static VipsImage *load(const char *folder, const char *name, int bands, VipsBandFormat format)
{
    char path[4096];
    const size_t bytes = (size_t)g_width * g_height * bands * (format == VIPS_FORMAT_UCHAR ? 1 : 2);
    VipsImage *image = NULL;
    FILE *file;
    void *data;
    snprintf(path, sizeof path, "%s/%s", folder, name);
    file = fopen(path, "rb");
    if (!file)
        return NULL;
    data = malloc(bytes);
    if (data && fread(data, 1, bytes, file) == bytes)
        image = vips_image_new_from_memory_copy(data, bytes, g_width, g_height, bands, format);
    free(data);
    fclose(file);
    return image;
}

/* Computes an operation's result into memory; 0 on success. */
static int sink(VipsImage *out)
{
    VipsImage *memory = vips_image_new_memory();
    int failed = vips_image_write(out, memory);
    g_object_unref(memory);
    g_object_unref(out);
    return failed;
}

static int cast(VipsImage *in, VipsBandFormat format, VipsImage **out)
{
    int failed = vips_cast(in, out, format, NULL);
    g_object_unref(in);
    return failed;
}

static int premultiply(VipsImage *in, double max_alpha, VipsBandFormat format)
{
    VipsImage *t, *u;
    if (vips_premultiply(in, &t, "max_alpha", max_alpha, NULL) || cast(t, format, &u))
        return -1;
    return sink(u);
}

static int unpremultiply(VipsImage *in, double max_alpha, VipsBandFormat format)
{
    VipsImage *t, *u;
    if (vips_unpremultiply(in, &t, "max_alpha", max_alpha, NULL) || cast(t, format, &u))
        return -1;
    return sink(u);
}

static int bounding_rect(VipsImage *in)
{
    VipsImage *alpha;
    VipsArrayDouble *background;
    int left, top, width, height, failed;
    double zero = 0.0;
    if (vips_extract_band(in, &alpha, 3, NULL))
        return -1;
    background = vips_array_double_new(&zero, 1);
    failed = vips_find_trim(alpha, &left, &top, &width, &height, "background", background, "threshold", 0.5, NULL);
    vips_area_unref(VIPS_AREA(background));
    g_object_unref(alpha);
    return failed || width <= 0;
}

static int op_premultiply8(void) { return premultiply(g_bgra8, 255, VIPS_FORMAT_UCHAR); }
static int op_premultiply16(void) { return premultiply(g_rgba16, 65535, VIPS_FORMAT_USHORT); }
static int op_unpremultiply8(void) { return unpremultiply(g_pre8, 255, VIPS_FORMAT_UCHAR); }
static int op_unpremultiply16(void) { return unpremultiply(g_pre16, 65535, VIPS_FORMAT_USHORT); }
static int op_boundingrect8(void) { return bounding_rect(g_bgra8); }
static int op_boundingrect16(void) { return bounding_rect(g_rgba16); }
/* libvips has no HSL; its HSV of the 8-bit colour image is the nearest operation. */
static int op_hsltable8(void)
{
    VipsImage *hsv;
    if (vips_sRGB2HSV(g_bgr8, &hsv, NULL))
        return -1;
    return sink(hsv);
}

/* Blurs: libvips's Gaussian with sigma radius / 3 on the 8-bit colour image. */
static int gaussblur(double sigma)
{
    VipsImage *out;
    if (vips_gaussblur(g_bgr8, &out, sigma, NULL))
        return -1;
    return sink(out);
}
static int op_blur2(void) { return gaussblur(2 / 3.0); }
static int op_blur10(void) { return gaussblur(10 / 3.0); }
static int op_blur50(void) { return gaussblur(50 / 3.0); }

/* Neighbourhood filters: the 3 x 3 median and the default 3 x 3 convolution. */
static int op_median3(void)
{
    VipsImage *out;
    if (vips_median(g_bgr8, &out, 3, NULL))
        return -1;
    return sink(out);
}
static int op_convolve3(void)
{
    VipsImage *mask = vips_image_new_matrixv(3, 3, 0.0, -1.0, 0.0, -1.0, 4.0, -1.0, 0.0, -1.0, 0.0), *out;
    int failed = vips_conv(g_bgr8, &out, mask, "precision", VIPS_PRECISION_INTEGER, NULL);
    g_object_unref(mask);
    return failed ? -1 : sink(out);
}

/* Noise removal: the 5 x 5 median on the colour image and on its Y plane (made once, untimed). */
static VipsImage *g_y8;
static int median5(VipsImage *in)
{
    VipsImage *out;
    if (vips_median(in, &out, 5, NULL))
        return -1;
    return sink(out);
}
static int op_median5(void) { return median5(g_bgr8); }
static int make_y8(void)
{
    {
        /* B, G, R bands: Y = 0.114 B + 0.587 G + 0.299 R */
        double coefficients[3] = {0.114, 0.587, 0.299};
        VipsImage *matrix = vips_image_new_from_memory_copy(coefficients, sizeof coefficients, 3, 1, 1,
                                                            VIPS_FORMAT_DOUBLE);
        VipsImage *t, *u;
        int failed = !matrix || vips_recomb(g_bgr8, &t, matrix, NULL);
        if (matrix)
            g_object_unref(matrix);
        if (failed || cast(t, VIPS_FORMAT_UCHAR, &u))
            return -1;
        g_y8 = vips_image_copy_memory(u);
        g_object_unref(u);
        if (!g_y8)
            return -1;
    }
    return 0;
}
static int op_median5_y(void) { return g_y8 ? median5(g_y8) : -1; }

/* Geometry: vips_rotate with a bilinear or bicubic interpolator, vips_shrink by 4 on each axis. */
static int rotate(VipsImage *in, const char *interpolator)
{
    VipsImage *out;
    VipsInterpolate *interpolate = vips_interpolate_new(interpolator);
    int failed = !interpolate || vips_rotate(in, &out, 7.5, "interpolate", interpolate, NULL);
    if (interpolate)
        g_object_unref(interpolate);
    if (failed)
        return -1;
    return sink(out);
}
static int op_rotate_bilinear24(void) { return rotate(g_bgr8, "bilinear"); }
static int op_rotate_bicubic24(void) { return rotate(g_bgr8, "bicubic"); }
static int op_rotate_bilinear32(void) { return rotate(g_bgra8, "bilinear"); }
static int op_rotate_bicubic32(void) { return rotate(g_bgra8, "bicubic"); }
static int box_shrink(double factor)
{
    VipsImage *out;
    if (vips_shrink(g_bgr8, &out, factor, factor, NULL))
        return -1;
    return sink(out);
}
static int op_shrink4(void) { return box_shrink(4.0); }
static int lanczos(VipsImage *in, double scale)
{
    VipsImage *out;
    if (vips_resize(in, &out, scale, "kernel", VIPS_KERNEL_LANCZOS3, NULL))
        return -1;
    return sink(out);
}
static int op_resample24_4(void) { return lanczos(g_bgr8, 0.25); }
static int op_resample24_2(void) { return lanczos(g_bgr8, 0.5); }
static int op_resample24_x2(void) { return lanczos(g_bgr8, 2.0); }
static int op_resample32_4(void) { return lanczos(g_bgra8, 0.25); }
static int op_resample32_2(void) { return lanczos(g_bgra8, 0.5); }
static int op_resample32_x2(void) { return lanczos(g_bgra8, 2.0); }
static int op_resample64_4(void) { return lanczos(g_rgba16, 0.25); }
static int op_resample64_2(void) { return lanczos(g_rgba16, 0.5); }
static int op_resample64_x2(void) { return lanczos(g_rgba16, 2.0); }
static int op_shrink8(void) { return box_shrink(8.0); }

/* Local contrast: local histogram equalisation of the Y plane in a 63 x 63 window. */
static int op_hist_local(void)
{
    VipsImage *out;
    if (!g_y8 || vips_hist_local(g_y8, &out, 63, 63, "max_slope", 3, NULL))
        return -1;
    return sink(out);
}
/* Lens correction: vips mapim through the barrel map of amount 10 (a two-band float index image
 * built once, outside the timed runs). */
static VipsImage *g_lens_index;
static int make_lens_index(void)
{
    const double cx = g_width / 2, cy = g_height / 2, d = sqrt((double)g_width * g_width + (double)g_height * g_height);
    float *map = malloc(sizeof(float) * 2 * (size_t)g_width * g_height);
    int x, y, i;
    if (!map)
        return -1;
    for (y = 0; y < g_height; ++y)
        for (x = 0; x < g_width; ++x) {
            const double dx = x - cx, dy = y - cy, rd = sqrt(dx * dx + dy * dy) / d;
            double r = rd, ratio;
            for (i = 0; i < 4; ++i)
                r = rd / (1.0 + 0.1 * r * r);
            ratio = rd > 0 ? r / rd : 1.0;
            map[2 * ((size_t)y * g_width + x)] = (float)(dx * ratio + cx);
            map[2 * ((size_t)y * g_width + x) + 1] = (float)(dy * ratio + cy);
        }
    g_lens_index = vips_image_new_from_memory_copy(map, sizeof(float) * 2 * (size_t)g_width * g_height, g_width,
                                                   g_height, 2, VIPS_FORMAT_FLOAT);
    free(map);
    return g_lens_index ? 0 : -1;
}
static int mapim(const char *interpolator)
{
    VipsImage *out;
    VipsInterpolate *interpolate;
    int failed;
    if (!g_lens_index && make_lens_index())
        return -1;
    interpolate = vips_interpolate_new(interpolator);
    failed = vips_mapim(g_bgr8, &out, g_lens_index, "interpolate", interpolate, NULL);
    g_object_unref(interpolate);
    return failed ? -1 : sink(out);
}
static int op_lens_cubic(void) { return mapim("bicubic"); }
static int op_lens_linear(void) { return mapim("bilinear"); }
/* Histograms: hist_find of every band and of the luminance (B_W colourspace). */
static int histograms(VipsImage *in, int bands)
{
    VipsImage *colour, *grey, *hist, *lum;
    if (vips_extract_band(in, &colour, 0, "n", bands, NULL))
        return -1;
    if (vips_hist_find(colour, &hist, NULL) || vips_colourspace(colour, &grey, VIPS_INTERPRETATION_B_W, NULL)) {
        g_object_unref(colour);
        return -1;
    }
    g_object_unref(colour);
    if (sink(hist) || vips_hist_find(grey, &lum, NULL)) {
        g_object_unref(grey);
        return -1;
    }
    g_object_unref(grey);
    return sink(lum);
}
static int op_histogram24(void) { return histograms(g_bgr8, 3); }
static int op_histogram32(void) { return histograms(g_bgra8, 3); }
static int op_histogram64(void) { return histograms(g_rgba16, 3); }

/* Compositing: the base is the picture mirrored left to right (the 32-bit one made opaque), the
 * layer the picture with its alpha, the mask that alpha; made on first use and kept. */
static VipsImage *g_base32, *g_base24, *g_mask;
static int composite_images(void)
{
    VipsImage *flipped, *colour, *opaque;
    if (g_base32)
        return 0;
    if (vips_flip(g_bgra8, &flipped, VIPS_DIRECTION_HORIZONTAL, NULL))
        return -1;
    if (vips_extract_band(flipped, &colour, 0, "n", 3, NULL)) {
        g_object_unref(flipped);
        return -1;
    }
    g_object_unref(flipped);
    if (vips_bandjoin_const1(colour, &opaque, 255.0, NULL)) {
        g_object_unref(colour);
        return -1;
    }
    g_object_unref(colour);
    g_base32 = vips_image_copy_memory(opaque);
    g_object_unref(opaque);
    if (vips_flip(g_bgr8, &flipped, VIPS_DIRECTION_HORIZONTAL, NULL))
        return -1;
    g_base24 = vips_image_copy_memory(flipped);
    g_object_unref(flipped);
    if (vips_extract_band(g_bgra8, &colour, 3, NULL))
        return -1;
    g_mask = vips_image_copy_memory(colour);
    g_object_unref(colour);
    return g_base32 && g_base24 && g_mask ? 0 : -1;
}
/* Raw memory images carry no colour interpretation; composite wants sRGB. */
static int composite(VipsImage *base, VipsImage *layer, VipsBlendMode mode)
{
    VipsImage *b, *l, *out;
    int failed;
    if (vips_copy(base, &b, "interpretation", VIPS_INTERPRETATION_sRGB, NULL))
        return -1;
    if (vips_copy(layer, &l, "interpretation", VIPS_INTERPRETATION_sRGB, NULL)) {
        g_object_unref(b);
        return -1;
    }
    failed = vips_composite2(b, l, &out, mode, NULL);
    g_object_unref(b);
    g_object_unref(l);
    return failed ? -1 : sink(out);
}
/* The compositor's flatten of ten layers: the opaque base, then nine copies of the picture with
 * its alpha at 60 % in over, multiply and screen by turns, the third and the seventh also through
 * the picture's alpha as a mask (alpha x alpha / 255 x 0.6). */
static int op_flatten10(void)
{
    VipsImage *scope = vips_image_new(), **t = (VipsImage **)vips_object_local_array(VIPS_OBJECT(scope), 8);
    VipsImage *in[10], *out;
    int modes[9];
    const int turns[3] = {VIPS_BLEND_MODE_OVER, VIPS_BLEND_MODE_MULTIPLY, VIPS_BLEND_MODE_SCREEN};
    int failed, i;
    failed = composite_images() || vips_extract_band(g_bgra8, &t[0], 0, "n", 3, NULL) ||
             vips_extract_band(g_bgra8, &t[1], 3, NULL) || vips_linear1(t[1], &t[2], 0.6, 0.0, "uchar", TRUE, NULL) ||
             vips_multiply(t[1], t[1], &t[3], NULL) ||
             vips_linear1(t[3], &t[4], 0.6 / 255.0, 0.0, "uchar", TRUE, NULL) ||
             vips_bandjoin2(t[0], t[2], &t[5], NULL) || vips_bandjoin2(t[0], t[4], &t[6], NULL) ||
             vips_copy(g_base32, &t[7], "interpretation", VIPS_INTERPRETATION_sRGB, NULL);
    if (!failed) {
        VipsImage *plain, *masked;
        failed = vips_copy(t[5], &plain, "interpretation", VIPS_INTERPRETATION_sRGB, NULL) ||
                 vips_copy(t[6], &masked, "interpretation", VIPS_INTERPRETATION_sRGB, NULL);
        if (!failed) {
            vips_object_local(scope, plain);
            vips_object_local(scope, masked);
            in[0] = t[7];
            for (i = 1; i < 10; ++i) {
                in[i] = i == 3 || i == 7 ? masked : plain;
                modes[i - 1] = turns[(i - 1) % 3];
            }
            failed = vips_composite(in, &out, 10, modes, NULL);
            if (!failed)
                failed = sink(out);
        }
    }
    g_object_unref(scope);
    return failed ? -1 : 0;
}
static int op_over100(void) { return composite_images() ? -1 : composite(g_base32, g_bgra8, VIPS_BLEND_MODE_OVER); }
static int op_over60(void)
{
    VipsImage *colour, *alpha, *weaker, *layer;
    int failed;
    if (composite_images() || vips_extract_band(g_bgra8, &colour, 0, "n", 3, NULL))
        return -1;
    if (vips_extract_band(g_bgra8, &alpha, 3, NULL)) {
        g_object_unref(colour);
        return -1;
    }
    failed = vips_linear1(alpha, &weaker, 0.6, 0.0, "uchar", TRUE, NULL);
    g_object_unref(alpha);
    if (failed || vips_bandjoin2(colour, weaker, &layer, NULL)) {
        g_object_unref(colour);
        return -1;
    }
    g_object_unref(colour);
    g_object_unref(weaker);
    failed = composite(g_base32, layer, VIPS_BLEND_MODE_OVER);
    g_object_unref(layer);
    return failed;
}
static int op_multiply24(void) { return composite_images() ? -1 : composite(g_base24, g_bgr8, VIPS_BLEND_MODE_MULTIPLY); }
static int op_screen24(void) { return composite_images() ? -1 : composite(g_base24, g_bgr8, VIPS_BLEND_MODE_SCREEN); }
static int op_masked24(void)
{
    VipsImage *out;
    if (composite_images() || vips_ifthenelse(g_mask, g_bgr8, g_base24, &out, "blend", TRUE, NULL))
        return -1;
    return sink(out);
}

/* The effect layer's blur: gaussblur of the 8-bit RGBA image at sigma 25 in float, cast back. */
static int op_d2d_blur25(void)
{
    VipsImage *f, *blurred, *back;
    if (vips_cast(g_bgra8, &f, VIPS_FORMAT_FLOAT, NULL))
        return -1;
    if (vips_gaussblur(f, &blurred, 25.0, "precision", VIPS_PRECISION_FLOAT, NULL)) {
        g_object_unref(f);
        return -1;
    }
    g_object_unref(f);
    if (cast(blurred, VIPS_FORMAT_UCHAR, &back))
        return -1;
    return sink(back);
}

/* Unsharp mask: libvips's sharpen (on the L of its LabS form, then back) with sigma radius / 3 and
 * its default strengths; it has no edge mask, so the edge-masked operations get the same call. */
static int sharpen(VipsImage *in, double sigma, VipsInterpretation back)
{
    VipsImage *out, *converted;
    if (vips_sharpen(in, &out, "sigma", sigma, NULL))
        return -1;
    if (vips_colourspace(out, &converted, back, NULL)) {
        g_object_unref(out);
        return -1;
    }
    g_object_unref(out);
    return sink(converted);
}
static int op_usm24_r1(void) { return sharpen(g_bgr8, 1 / 3.0, VIPS_INTERPRETATION_sRGB); }
static int op_usm24_r4(void) { return sharpen(g_bgr8, 4 / 3.0, VIPS_INTERPRETATION_sRGB); }
static int op_usm24_r10(void) { return sharpen(g_bgr8, 10 / 3.0, VIPS_INTERPRETATION_sRGB); }
/* The 16-bit image is read as plain bands; tagged as 16-bit RGB it takes the same road. */
static int sharpen16(double sigma)
{
    VipsImage *tagged;
    int failed;
    if (vips_copy(g_rgba16, &tagged, "interpretation", VIPS_INTERPRETATION_RGB16, NULL))
        return -1;
    failed = sharpen(tagged, sigma, VIPS_INTERPRETATION_RGB16);
    g_object_unref(tagged);
    return failed;
}
static int op_usm64_r4(void) { return sharpen16(4 / 3.0); }
/* The unsharp-mask adjustment at radius 20 blurs at a deviation of 10. */
static int op_adjust_unsharp8(void) { return sharpen(g_bgr8, 10.0, VIPS_INTERPRETATION_sRGB); }
static int op_adjust_unsharp16(void) { return sharpen16(10.0); }

/* The layer transform's benchmark: vips_affine with the forward matrix of a clockwise turn by 10
 * degrees about the centre into an output of the source's size, black (transparent) outside. */
static int turn_about_centre(VipsImage *in, const char *interpolator)
{
    const double a = 10.0 * M_PI / 180.0, c = cos(a), s = sin(a);
    const double cx = g_width / 2.0, cy = g_height / 2.0;
    VipsImage *out;
    VipsInterpolate *interpolate = vips_interpolate_new(interpolator);
    VipsArrayInt *area = vips_array_int_newv(4, 0, 0, g_width, g_height);
    int failed = !interpolate || vips_affine(in, &out, c, -s, s, c, "interpolate", interpolate, "oarea", area,
                                             "odx", cx - cx * c + cy * s, "ody", cy - cx * s - cy * c,
                                             "idx", 0.0, "idy", 0.0, "extend", VIPS_EXTEND_BLACK, NULL);
    vips_area_unref(VIPS_AREA(area));
    if (interpolate)
        g_object_unref(interpolate);
    if (failed)
        return -1;
    return sink(out);
}
static int op_turn_bicubic32(void) { return turn_about_centre(g_bgra8, "bicubic"); }
static int op_turn_bilinear32(void) { return turn_about_centre(g_bgra8, "bilinear"); }
static int op_turn_nearest32(void) { return turn_about_centre(g_bgra8, "nearest"); }
static int op_turn_bicubic64(void) { return turn_about_centre(g_rgba16, "bicubic"); }
static int op_turn_bilinear64(void) { return turn_about_centre(g_rgba16, "bilinear"); }
static int op_turn_nearest64(void) { return turn_about_centre(g_rgba16, "nearest"); }

/* The pixel store's display copy at a quarter of each side: the 16-bit image's colour bands cut
 * to 8 bits, then vips_resize by 0.25. */
static int op_display_quarter64(void)
{
    VipsImage *bands, *shifted, *narrow, *out;
    if (vips_extract_band(g_rgba16, &bands, 0, "n", 3, NULL))
        return -1;
    if (vips_rshift_const1(bands, &shifted, 8, NULL)) {
        g_object_unref(bands);
        return -1;
    }
    g_object_unref(bands);
    if (cast(shifted, VIPS_FORMAT_UCHAR, &narrow))
        return -1;
    if (vips_resize(narrow, &out, 0.25, NULL)) {
        g_object_unref(narrow);
        return -1;
    }
    g_object_unref(narrow);
    return sink(out);
}

/* The swap archive's record written and read with stdio: the opaque rectangle's bounding box
 * found by scanning alpha, its rows written with the block's values and the region, then read
 * back into a cleared bitmap of the full size. */
static int op_archive_stdio(void)
{
    const int w = g_width, h = g_height;
    const size_t row = (size_t)w * 4;
    unsigned char *layer = vips_image_get_data(g_bgra8) ? malloc(row * h) : NULL, *full;
    int left = w, top = h, right = -1, bottom = -1, x, y;
    unsigned values[5], region[6];
    FILE *file;
    char path[] = "/tmp/layerstack-peer-XXXXXX";
    int fd, failed = 0;
    if (!layer)
        return -1;
    memcpy(layer, vips_image_get_data(g_bgra8), row * h);
    for (y = 0; y < h; ++y)
        for (x = 0; x < w; ++x)
            layer[(size_t)y * row + 4 * x + 3] = y >= h / 4 && y < h / 4 + 2000 && x >= w / 4 && x < w / 4 + 3000 ? 255 : 0;
    for (y = 0; y < h; ++y)
        for (x = 0; x < w; ++x)
            if (layer[(size_t)y * row + 4 * x + 3]) {
                left = x < left ? x : left;
                right = x > right ? x : right;
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
            }
    fd = mkstemp(path);
    file = fd >= 0 ? fdopen(fd, "wb") : NULL;
    if (!file) {
        free(layer);
        return -1;
    }
    values[0] = right - left + 1;
    values[1] = bottom - top + 1;
    values[2] = 32;
    values[3] = values[0] * 4;
    values[4] = 1002;
    fwrite(values, 4, 5, file);
    for (y = bottom; y >= top; --y)
        fwrite(layer + (size_t)y * row + (size_t)left * 4, 1, values[3], file);
    region[0] = w;
    region[1] = h;
    region[2] = left;
    region[3] = top;
    region[4] = right + 1;
    region[5] = bottom + 1;
    fwrite(region, 4, 6, file);
    failed |= fclose(file) != 0;
    full = calloc(row, h);
    file = fopen(path, "rb");
    if (!full || !file || fread(values, 4, 5, file) != 5)
        failed = 1;
    for (y = 0; !failed && y < (int)values[1]; ++y)
        failed |= fread(full + (size_t)(bottom - y) * row + (size_t)left * 4, 1, values[3], file) != values[3];
    failed |= !file || fread(region, 4, 6, file) != 6;
    if (file)
        fclose(file);
    unlink(path);
    free(full);
    free(layer);
    return failed ? -1 : 0;
}

/* The page conversion of an image decode: 16-bit R,G,B,A to 8-bit R,G,B by the high bytes, half
 * the size with Lanczos3, gamma 2.2. */
static int op_imagedecode(void)
{
    VipsImage *rgb, *shifted, *narrow, *half, *out;
    if (vips_extract_band(g_rgba16, &rgb, 0, "n", 3, NULL))
        return -1;
    if (vips_rshift_const1(rgb, &shifted, 8, NULL)) {
        g_object_unref(rgb);
        return -1;
    }
    g_object_unref(rgb);
    if (cast(shifted, VIPS_FORMAT_UCHAR, &narrow))
        return -1;
    if (vips_resize(narrow, &half, 0.5, "kernel", VIPS_KERNEL_LANCZOS3, NULL)) {
        g_object_unref(narrow);
        return -1;
    }
    g_object_unref(narrow);
    if (vips_gamma(half, &out, "exponent", 2.2, NULL)) {
        g_object_unref(half);
        return -1;
    }
    g_object_unref(half);
    return sink(out);
}

/* The stack manager's AddLayer of a 24-bit bitmap 7/8 of the image's height into a 32-bit stack:
 * an opaque alpha band joined and the bitmap embedded at the canvas's bottom, transparent above. */
static int op_stack_conform(void)
{
    VipsImage *lower, *opaque, *out;
    const int h = g_height * 7 / 8;
    if (vips_extract_area(g_bgr8, &lower, 0, 0, g_width, h, NULL))
        return -1;
    if (vips_bandjoin_const1(lower, &opaque, 255.0, NULL)) {
        g_object_unref(lower);
        return -1;
    }
    g_object_unref(lower);
    if (vips_embed(opaque, &out, 0, g_height - h, g_width, g_height, "extend", VIPS_EXTEND_BLACK, NULL)) {
        g_object_unref(opaque);
        return -1;
    }
    g_object_unref(opaque);
    return sink(out);
}

/* ApplyLayerTransforms over eight oversize layers: eight crops of a 13/12 x 43/40 32-bit image (made
 * once, untimed) to the document's size, the left columns and the bottom rows. */
static VipsImage *g_oversize;
static int op_stack_cut(void)
{
    int i;
    if (!g_oversize) {
        VipsImage *big, *memory;
        if (vips_embed(g_bgra8, &big, 0, 0, g_width * 13 / 12, g_height * 43 / 40, "extend", VIPS_EXTEND_REPEAT,
                       NULL))
            return -1;
        memory = vips_image_new_memory();
        if (vips_image_write(big, memory)) {
            g_object_unref(big);
            return -1;
        }
        g_object_unref(big);
        g_oversize = memory;
        return op_stack_cut();
    }
    for (i = 0; i < 8; ++i) {
        VipsImage *cut;
        if (vips_crop(g_oversize, &cut, 0, g_oversize->Ysize - g_height, g_width, g_height, NULL) || sink(cut))
            return -1;
    }
    return 0;
}
/* The layer pass benchmark: the layer (the picture with its alpha) at opacity 0.7 through its
 * alpha blurred at sigma 4, composited over the opaque mirrored base in the blend mode; with a
 * black shadow (the layer's alpha blurred at 15, moved by 25, 25) or a white outline (the alpha
 * spread by a blur of 3.75, thresholded, blurred twice at 0.47 and once at 5) under it; or, for the
 * exposure chain, the base's colour doubled as the layer. */
enum { PASS_PLAIN, PASS_SHADOW, PASS_OUTLINE, PASS_EXPOSURE };
static int srgb(VipsImage *in, VipsImage **out)
{
    return vips_copy(in, out, "interpretation", VIPS_INTERPRETATION_sRGB, NULL);
}
static int layer_pass(VipsBlendMode mode, int kind)
{
    VipsObject *scope;
    VipsImage **t, *in[3], *out;
    int modes[2], n = 0, failed;
    if (composite_images())
        return -1;
    scope = VIPS_OBJECT(vips_image_new());
    t = (VipsImage **)vips_object_local_array(scope, 20);
    failed = vips_gaussblur(g_mask, &t[0], 4.0, NULL) || vips_multiply(g_mask, t[0], &t[1], NULL) ||
             vips_linear1(t[1], &t[2], 0.7 / 255.0, 0.0, "uchar", TRUE, NULL);
    if (!failed && kind == PASS_EXPOSURE)
        failed = vips_extract_band(g_base32, &t[3], 0, "n", 3, NULL) ||
                 vips_linear1(t[3], &t[4], 2.0, 0.0, "uchar", TRUE, NULL) ||
                 vips_linear1(t[0], &t[5], 0.7, 0.0, "uchar", TRUE, NULL) || vips_bandjoin2(t[4], t[5], &t[6], NULL);
    else if (!failed)
        failed = vips_extract_band(g_bgra8, &t[4], 0, "n", 3, NULL) || vips_bandjoin2(t[4], t[2], &t[6], NULL);
    if (!failed)
        failed = srgb(g_base32, &t[7]) || srgb(t[6], &t[8]);
    if (failed) {
        g_object_unref(scope);
        return -1;
    }
    in[n++] = t[7];
    if (kind == PASS_SHADOW) {
        failed = vips_gaussblur(t[2], &t[9], 15.0, NULL) ||
                 vips_embed(t[9], &t[10], 25, 25, g_width, g_height, NULL) ||
                 vips_black(&t[11], g_width, g_height, "bands", 3, NULL) || vips_cast_uchar(t[11], &t[12], NULL) ||
                 vips_bandjoin2(t[12], t[10], &t[13], NULL) || srgb(t[13], &t[14]);
        in[n++] = t[14];
    } else if (kind == PASS_OUTLINE) {
        failed = vips_gaussblur(t[2], &t[9], 3.75, NULL) || vips_moreeq_const1(t[9], &t[10], 1.0, NULL) ||
                 vips_gaussblur(t[10], &t[11], 0.47, NULL) || vips_gaussblur(t[11], &t[12], 0.47, NULL) ||
                 vips_gaussblur(t[12], &t[13], 5.0, NULL) ||
                 vips_black(&t[15], g_width, g_height, "bands", 3, NULL) ||
                 vips_linear1(t[15], &t[16], 1.0, 255.0, "uchar", TRUE, NULL) ||
                 vips_bandjoin2(t[16], t[13], &t[17], NULL) || srgb(t[17], &t[18]);
        in[n++] = t[18];
    }
    in[n++] = t[8];
    modes[0] = n == 3 ? VIPS_BLEND_MODE_OVER : mode;
    modes[1] = mode;
    if (failed || vips_composite(in, &out, n, modes, NULL)) {
        g_object_unref(scope);
        return -1;
    }
    failed = sink(out);
    g_object_unref(scope);
    return failed;
}
static int op_layerpass_over(void) { return layer_pass(VIPS_BLEND_MODE_OVER, PASS_PLAIN); }
static int op_layerpass_multiply(void) { return layer_pass(VIPS_BLEND_MODE_MULTIPLY, PASS_PLAIN); }
static int op_layerpass_shadow(void) { return layer_pass(VIPS_BLEND_MODE_OVER, PASS_SHADOW); }
static int op_layerpass_outline(void) { return layer_pass(VIPS_BLEND_MODE_OVER, PASS_OUTLINE); }
static int op_layerpass_exposure(void) { return layer_pass(VIPS_BLEND_MODE_OVER, PASS_EXPOSURE); }
/* The develop tone stages' extra pass (extrapass_bench) as a libvips pipeline on the 24-bit image
 * and the R, G, B bands of the 64-bit image: the blur (sigma 48 for radius 144) made once and timed
 * apart; clarity as the sine of |image - blur| (maplut) with the difference's sign times the
 * Gaussian of the luminance (recomb, maplut) added back (multiply, add); soft focus as a mix, a
 * screen and a hard light of the blur by a glow weight of the luminance (maplut, multiply, add);
 * the vignette by a precomputed radial weight (multiply, add); the matrix between a decoding and an
 * encoding table (maplut, recomb). Each result is cast back to the image's format. */
typedef struct {
    VipsImage *image, *blur, *sine, *gauss, *glow, *decode, *encode, *keep, *towards, *luma, *matrix;
    double top;
    int ready;
} ExtraPass;
static ExtraPass g_extra[2];

static VipsImage *table_image(int n, double (*f)(double x, double top), double top)
{
    double *data = malloc(sizeof(double) * n);
    VipsImage *t, *u = NULL;
    int i;
    if (!data)
        return NULL;
    for (i = 0; i < n; ++i)
        data[i] = f(i, top);
    t = vips_image_new_from_memory_copy(data, sizeof(double) * n, n, 1, 1, VIPS_FORMAT_DOUBLE);
    free(data);
    if (t && cast(t, VIPS_FORMAT_FLOAT, &u))
        return NULL;
    return u;
}
static double f_sine(double i, double top) { return i < (top > 255 ? 32767 : 128) ? sin(i * 3.14 / top) : 1.0; }
static double f_gauss(double i, double top) { return exp(-pow(i / top - 0.5, 2) / 0.045); }
static double f_glow(double i, double top) { return exp(-2 / (0.81 * 0.81) * pow(i / top - 0.5, 2)) * 0.5; }
static double f_decode(double i, double top)
{
    double v = i / top;
    return (v > 0.04045 ? pow((v + 0.055) / 1.055, 2.4) : v / 12.92) * top;
}
static double f_encode(double i, double top)
{
    double v = i / top;
    return (v > 0.0031308 ? 1.055 * pow(v, 1 / 2.4) - 0.055 : v * 12.92) * top;
}

static int extra_ready(int deep)
{
    ExtraPass *x = &g_extra[deep];
    VipsImage *t;
    float *keep, *towards;
    int i, j;
    if (x->ready)
        return 0;
    x->top = deep ? 65535.0 : 255.0;
    if (deep) {
        if (vips_extract_band(g_rgba16, &t, 0, "n", 3, NULL))
            return -1;
        x->image = vips_image_copy_memory(t);
        g_object_unref(t);
    } else {
        x->image = g_bgr8;
        g_object_ref(g_bgr8);
    }
    if (!x->image || vips_gaussblur(x->image, &t, 48.0, NULL))
        return -1;
    x->blur = vips_image_copy_memory(t);
    g_object_unref(t);
    i = deep ? 65536 : 256;
    x->sine = table_image(i, f_sine, x->top);
    x->gauss = table_image(i, f_gauss, x->top);
    x->glow = table_image(i, f_glow, x->top);
    x->decode = table_image(i, f_decode, x->top);
    x->encode = table_image(i, f_encode, x->top);
    {
        double rgb[3] = {0.2126, 0.7152, 0.0722}, bgr[3] = {0.0722, 0.7152, 0.2126};
        x->luma = vips_image_new_from_memory_copy(deep ? rgb : bgr, sizeof rgb, 3, 1, 1, VIPS_FORMAT_DOUBLE);
    }
    {
        double m[9] = {0.9, 0.15, -0.05, 0.1, 0.8, 0.1, -0.1, 0.2, 1.05};
        x->matrix = vips_image_new_from_memory_copy(m, sizeof m, 3, 3, 1, VIPS_FORMAT_DOUBLE);
    }
    keep = malloc(sizeof(float) * g_width * g_height);
    towards = malloc(sizeof(float) * g_width * g_height);
    if (!keep || !towards)
        return -1;
    for (j = 0; j < g_height; ++j)
        for (i = 0; i < g_width; ++i) {
            double dx = (i - g_width / 2.0) / (0.676 * g_width), dy = (j - g_height / 2.0) / (0.676 * g_height);
            double e = sqrt(dx * dx + dy * dy) - 1.0, k = 0.4 * (e > 0 ? 1.0 : exp(-e * e / 0.0456));
            keep[(size_t)j * g_width + i] = (float)(1.0 - k);
            towards[(size_t)j * g_width + i] = (float)k;
        }
    x->keep = vips_image_new_from_memory_copy(keep, sizeof(float) * g_width * g_height, g_width, g_height, 1,
                                              VIPS_FORMAT_FLOAT);
    x->towards = vips_image_new_from_memory_copy(towards, sizeof(float) * g_width * g_height, g_width, g_height, 1,
                                                 VIPS_FORMAT_FLOAT);
    free(keep);
    free(towards);
    if (!x->blur || !x->sine || !x->gauss || !x->glow || !x->decode || !x->encode || !x->luma || !x->matrix ||
        !x->keep || !x->towards)
        return -1;
    x->ready = 1;
    return 0;
}

/* The images an operation makes, released together after its result is written. */
typedef struct {
    VipsImage *made[64];
    int n;
    int failed;
} Pool;
static VipsImage *pool_keep(Pool *p, VipsImage *image)
{
    if (!image || p->n == (int)(sizeof p->made / sizeof p->made[0])) {
        p->failed = 1;
        return NULL;
    }
    p->made[p->n++] = image;
    return image;
}
/* Runs call (which writes var) unless the pool has failed, and keeps var in the pool. */
#define MADE(p, var, call) ((p)->failed || (call) ? ((p)->failed = 1, (VipsImage *)NULL) : pool_keep((p), (var)))
static void pool_free(Pool *p)
{
    int i;
    for (i = 0; i < p->n; ++i)
        g_object_unref(p->made[i]);
}

static VipsImage *extra_luma_table(Pool *p, ExtraPass *x, VipsImage *in, VipsImage *table)
{
    VipsImage *y, *yc, *w;
    if (p->failed || MADE(p, y, vips_recomb(in, &y, x->luma, NULL)) == NULL)
        return NULL;
    if (MADE(p, yc, vips_cast(y, &yc, x->top > 255 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR, NULL)) == NULL)
        return NULL;
    return MADE(p, w, vips_maplut(yc, &w, table, NULL));
}

static VipsImage *extra_clarity(Pool *p, ExtraPass *x, VipsImage *in)
{
    VipsImage *d, *a, *ac, *s, *sg, *w, *t1, *t2, *t3, *out;
    if (!in || MADE(p, d, vips_subtract(in, x->blur, &d, NULL)) == NULL ||
        MADE(p, a, vips_abs(d, &a, NULL)) == NULL ||
        MADE(p, ac, vips_cast(a, &ac, x->top > 255 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR, NULL)) == NULL ||
        MADE(p, s, vips_maplut(ac, &s, x->sine, NULL)) == NULL || MADE(p, sg, vips_sign(d, &sg, NULL)) == NULL)
        return NULL;
    w = extra_luma_table(p, x, in, x->gauss);
    if (!w || MADE(p, t1, vips_multiply(s, sg, &t1, NULL)) == NULL ||
        MADE(p, t2, vips_multiply(t1, w, &t2, NULL)) == NULL ||
        MADE(p, t3, vips_linear1(t2, &t3, 0.4 * x->top / 4, 0.0, NULL)) == NULL ||
        MADE(p, out, vips_add(in, t3, &out, NULL)) == NULL)
        return NULL;
    return out;
}

static VipsImage *extra_softfocus(Pool *p, ExtraPass *x, VipsImage *in)
{
    VipsImage *g, *q, *d, *dq, *c1, *bc, *bcs, *sc, *scg, *scg3, *c2, *h, *hc, *hcg, *out;
    if (!in || (g = extra_luma_table(p, x, in, x->glow)) == NULL ||
        MADE(p, q, vips_linear1(g, &q, 0.75 * 0.5, 0.0, NULL)) == NULL ||
        MADE(p, d, vips_subtract(x->blur, in, &d, NULL)) == NULL ||
        MADE(p, dq, vips_multiply(d, q, &dq, NULL)) == NULL || MADE(p, c1, vips_add(in, dq, &c1, NULL)) == NULL ||
        MADE(p, bc, vips_multiply(x->blur, c1, &bc, NULL)) == NULL ||
        MADE(p, bcs, vips_linear1(bc, &bcs, -1.0 / x->top, 0.0, NULL)) == NULL ||
        MADE(p, sc, vips_add(x->blur, bcs, &sc, NULL)) == NULL ||
        MADE(p, scg, vips_multiply(sc, g, &scg, NULL)) == NULL ||
        MADE(p, scg3, vips_linear1(scg, &scg3, 0.3, 0.0, NULL)) == NULL ||
        MADE(p, c2, vips_add(c1, scg3, &c2, NULL)) == NULL ||
        MADE(p, h, vips_multiply(c2, x->blur, &h, NULL)) == NULL ||
        MADE(p, hc, vips_linear1(h, &hc, 2.0 / x->top, 0.0, NULL)) == NULL ||
        MADE(p, hcg, vips_multiply(hc, g, &hcg, NULL)) == NULL || MADE(p, out, vips_add(c2, hcg, &out, NULL)) == NULL)
        return NULL;
    return out;
}

static VipsImage *extra_vignette(Pool *p, ExtraPass *x, VipsImage *in)
{
    VipsImage *out;
    if (!in || MADE(p, out, vips_multiply(in, x->keep, &out, NULL)) == NULL)
        return NULL;
    return out;
}

static int extra_finish(Pool *p, ExtraPass *x, VipsImage *result)
{
    VipsImage *out;
    int failed = !result || p->failed ||
                 vips_cast(result, &out, x->top > 255 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR, NULL);
    if (!failed)
        failed = sink(out);
    pool_free(p);
    return failed ? -1 : 0;
}

static int extra_op(int deep, int which)
{
    ExtraPass *x = &g_extra[deep];
    Pool pool = {{0}, 0, 0};
    VipsImage *r;
    if (extra_ready(deep))
        return -1;
    if (which == 0) {
        VipsImage *out;
        if (vips_gaussblur(x->image, &out, 48.0, NULL))
            return -1;
        return sink(out);
    }
    if (which == 1)
        return extra_finish(&pool, x, extra_clarity(&pool, x, x->image));
    if (which == 2)
        return extra_finish(&pool, x, extra_softfocus(&pool, x, x->image));
    if (which == 3)
        return extra_finish(&pool, x, extra_vignette(&pool, x, x->image));
    r = extra_vignette(&pool, x, extra_softfocus(&pool, x, extra_clarity(&pool, x, x->image)));
    {
        VipsImage *c, *lin, *m, *mc, *enc;
        if (!r || MADE(&pool, c, vips_cast(r, &c, deep ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR, NULL)) == NULL ||
            MADE(&pool, lin, vips_maplut(c, &lin, x->decode, NULL)) == NULL ||
            MADE(&pool, m, vips_recomb(lin, &m, x->matrix, NULL)) == NULL ||
            MADE(&pool, mc, vips_cast(m, &mc, deep ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR, NULL)) == NULL ||
            MADE(&pool, enc, vips_maplut(mc, &enc, x->encode, NULL)) == NULL)
            r = NULL;
        else
            r = enc;
    }
    return extra_finish(&pool, x, r);
}
static int op_extra_blur24(void) { return extra_op(0, 0); }
static int op_extra_clarity24(void) { return extra_op(0, 1); }
static int op_extra_soft24(void) { return extra_op(0, 2); }
static int op_extra_vignette24(void) { return extra_op(0, 3); }
static int op_extra_all24(void) { return extra_op(0, 4); }
static int op_extra_blur64(void) { return extra_op(1, 0); }
static int op_extra_clarity64(void) { return extra_op(1, 1); }
static int op_extra_soft64(void) { return extra_op(1, 2); }
static int op_extra_vignette64(void) { return extra_op(1, 3); }
static int op_extra_all64(void) { return extra_op(1, 4); }

/* peer: the name printed for the operation's time when it is not libvips (NULL: "vips"). */
/* The layer built-ins' peers on the 8-bit RGBA image: composite2 for the blends (the base the
 * image mirrored and made opaque; libvips has no hue mode, so hue has no vips peer), gaussblur of
 * the alpha band for the shadow, the rank filter for the dilate, conv for the 3 x 3 edge kernel,
 * maplut for the table, and affine for the transforms. */
static int op_layer_blend(VipsBlendMode mode) { return composite_images() ? -1 : composite(g_base32, g_bgra8, mode); }
static int op_layer_multiply(void) { return op_layer_blend(VIPS_BLEND_MODE_MULTIPLY); }
static int op_layer_overlay(void) { return op_layer_blend(VIPS_BLEND_MODE_OVERLAY); }
static int op_layer_softlight(void) { return op_layer_blend(VIPS_BLEND_MODE_SOFT_LIGHT); }
static int op_layer_over(void) { return op_layer_blend(VIPS_BLEND_MODE_OVER); }
static int op_layer_shadow15(void)
{
    VipsImage *alpha, *out;
    if (vips_extract_band(g_bgra8, &alpha, 3, NULL))
        return -1;
    if (vips_gaussblur(alpha, &out, 15.0, NULL)) {
        g_object_unref(alpha);
        return -1;
    }
    g_object_unref(alpha);
    return sink(out);
}
static int op_layer_dilate31(void)
{
    VipsImage *out;
    if (vips_rank(g_bgra8, &out, 31, 31, 31 * 31 - 1, NULL))
        return -1;
    return sink(out);
}
static int op_layer_convolve3(void)
{
    VipsImage *mask = vips_image_new_matrixv(3, 3, -1.0, -1.0, -1.0, -1.0, 8.0, -1.0, -1.0, -1.0, -1.0), *out;
    int failed = vips_conv(g_bgra8, &out, mask, "precision", VIPS_PRECISION_INTEGER, NULL);
    g_object_unref(mask);
    return failed ? -1 : sink(out);
}
static int op_layer_table256(void)
{
    VipsImage *lut, *out;
    unsigned char table[256];
    int i, failed;
    for (i = 0; i < 256; ++i)
        table[i] = (unsigned char)(255.0 * pow(i / 255.0, 0.6) + 0.5);
    lut = vips_image_new_from_memory_copy(table, 256, 256, 1, 1, VIPS_FORMAT_UCHAR);
    if (!lut)
        return -1;
    failed = vips_maplut(g_bgra8, &out, lut, NULL);
    g_object_unref(lut);
    return failed ? -1 : sink(out);
}
static int layer_affine(double a, double b, double c, double d, double dx, double dy)
{
    VipsImage *out;
    VipsInterpolate *bilinear = vips_interpolate_new("bilinear");
    VipsArrayInt *area = vips_array_int_newv(4, 0, 0, g_width, g_height);
    int failed = vips_affine(g_bgra8, &out, a, b, c, d, "interpolate", bilinear, "odx", dx, "ody", dy, "oarea", area,
                             NULL);
    vips_area_unref(VIPS_AREA(area));
    g_object_unref(bilinear);
    return failed ? -1 : sink(out);
}
static int op_layer_translate(void) { return layer_affine(1, 0, 0, 1, 25, 25); }
static int op_layer_rotate10(void)
{
    const double t = 10 * 3.14159265358979323846 / 180, cx = g_width / 2.0, cy = g_height / 2.0;
    const double c = cos(t), s = sin(t);
    return layer_affine(c, -s, s, c, cx - cx * c + cy * s, cy - cx * s - cy * c);
}
/* The develop gamma tables: every sample of the 16-bit image through a four-band table of 65536
 * entries (one table per band), made once. */
static VipsImage *g_lut16;
static int op_maplut16(void)
{
    VipsImage *out;
    if (!g_lut16) {
        unsigned short *data = malloc(sizeof(unsigned short) * 65536 * 4);
        int i, k;
        if (!data)
            return -1;
        for (i = 0; i < 65536; ++i)
            for (k = 0; k < 4; ++k)
                data[i * 4 + k] = (unsigned short)(pow(i / 65535.0, k == 3 ? 1.0 : 0.5555555555555556) * 65535.0 + 0.5);
        g_lut16 = vips_image_new_from_memory_copy(data, sizeof(unsigned short) * 65536 * 4, 65536, 1, 4,
                                                  VIPS_FORMAT_USHORT);
        free(data);
        if (!g_lut16)
            return -1;
    }
    if (vips_maplut(g_rgba16, &out, g_lut16, NULL))
        return -1;
    return sink(out);
}

/* Text layers: libvips' text operation (Pango) sets the same characters in Liberation Sans at
   132 px (132 points at 72 dpi) into one band. libvips has no text along a path: the path
   operation sets the paragraph as one line. */
static const char *text_paragraph(void)
{
    static char text[401];
    const char *sentence = "The quick brown fox jumps over the lazy dog. ";
    size_t i;
    for (i = 0; i < 400; ++i)
        text[i] = sentence[i % strlen(sentence)];
    text[400] = 0;
    return text;
}
static int set_text(const char *text, int width)
{
    VipsImage *out;
    int failed = width > 0 ? vips_text(&out, text, "font", "Liberation Sans 132", "width", width, "dpi", 72, NULL)
                           : vips_text(&out, text, "font", "Liberation Sans 132", "dpi", 72, NULL);
    if (failed)
        return -1;
    failed = vips_image_wio_input(out);
    g_object_unref(out);
    return failed ? -1 : 0;
}
static int op_text_paragraph(void) { return set_text(text_paragraph(), 3000); }
static int op_text_path(void) { return set_text(text_paragraph(), 0); }
static int op_text_labels(void)
{
    int i;
    for (i = 0; i < 1000; ++i)
        if (set_text("Twenty letters label", 0))
            return -1;
    return 0;
}
/* The develop vignette: the image times a one-band gain mask made once (1 at the centre rising to
 * 1.6 in the corners), cast back to the image's format. */
static VipsImage *g_vignette_mask;
static int vignette(VipsImage *in, VipsBandFormat format)
{
    VipsImage *product, *out;
    if (!g_vignette_mask) {
        float *data = malloc(sizeof(float) * (size_t)g_width * g_height);
        int x, y;
        if (!data)
            return -1;
        for (y = 0; y < g_height; ++y)
            for (x = 0; x < g_width; ++x) {
                const float dx = x - g_width / 2.0f, dy = y - g_height / 2.0f;
                const float r2 = (dx * dx + dy * dy) / ((g_width / 2.0f) * (g_width / 2.0f) + (g_height / 2.0f) * (g_height / 2.0f));
                data[(size_t)y * g_width + x] = 1.0f + 0.6f * r2 * r2;
            }
        g_vignette_mask = vips_image_new_from_memory_copy(data, sizeof(float) * (size_t)g_width * g_height, g_width,
                                                          g_height, 1, VIPS_FORMAT_FLOAT);
        free(data);
        if (!g_vignette_mask)
            return -1;
    }
    if (vips_multiply(in, g_vignette_mask, &product, NULL))
        return -1;
    if (cast(product, format, &out))
        return -1;
    return sink(out);
}
static int op_vignette24(void) { return vignette(g_bgr8, VIPS_FORMAT_UCHAR); }
static int op_vignette64(void) { return vignette(g_rgba16, VIPS_FORMAT_USHORT); }

/* The RGB tone stage's per-channel work (rgbtone_bench) as a libvips chain: maplut through the
 * exposure and the fill-light tables, linear for the white-balance gains, maplut through the tone
 * curve, on the 24-bit image and on the 64-bit image's R, G, B; the tables made once. */
static VipsImage *g_tone_tables[2][3];
static VipsImage *tone_table(int top, int which)
{
    const int n = top + 1;
    VipsImage *t;
    int i;
    if (top == 255) {
        unsigned char *d = malloc(n);
        if (!d)
            return NULL;
        for (i = 0; i < n; ++i) {
            const double x = (double)i / top;
            d[i] = (unsigned char)(which == 0 ? fmin(pow(x, 0.8) * top + 0.5, top)
                                   : which == 1 ? log1p(5.0 * x) / log(6.0) * top + 0.5
                                                : (0.5 - 0.5 * cos(3.141592653589793 * x)) * top + 0.5);
        }
        t = vips_image_new_from_memory_copy(d, n, n, 1, 1, VIPS_FORMAT_UCHAR);
        free(d);
    } else {
        unsigned short *d = malloc(sizeof(unsigned short) * n);
        if (!d)
            return NULL;
        for (i = 0; i < n; ++i) {
            const double x = (double)i / top;
            d[i] = (unsigned short)(which == 0 ? fmin(pow(x, 0.8) * top + 0.5, top)
                                    : which == 1 ? log1p(5.0 * x) / log(6.0) * top + 0.5
                                                 : (0.5 - 0.5 * cos(3.141592653589793 * x)) * top + 0.5);
        }
        t = vips_image_new_from_memory_copy(d, sizeof(unsigned short) * n, n, 1, 1, VIPS_FORMAT_USHORT);
        free(d);
    }
    return t;
}
static int rgb_tone(int sixteen)
{
    const int top = sixteen ? 65535 : 255;
    const VipsBandFormat format = sixteen ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
    double gains[3] = {0.92, 1.0, 1.08}, offsets[3] = {0.0, 0.0, 0.0};
    VipsImage *in, *e, *f, *g, *h, *out;
    int k;
    for (k = 0; k < 3; ++k)
        if (!g_tone_tables[sixteen][k] && !(g_tone_tables[sixteen][k] = tone_table(top, k)))
            return -1;
    if (sixteen) {
        gains[0] = 1.08;
        gains[2] = 0.92;
        if (vips_extract_band(g_rgba16, &in, 0, "n", 3, NULL))
            return -1;
    } else {
        in = g_bgr8;
        g_object_ref(in);
    }
    if (vips_maplut(in, &e, g_tone_tables[sixteen][0], NULL)) {
        g_object_unref(in);
        return -1;
    }
    g_object_unref(in);
    if (vips_maplut(e, &f, g_tone_tables[sixteen][1], NULL)) {
        g_object_unref(e);
        return -1;
    }
    g_object_unref(e);
    if (vips_linear(f, &g, gains, offsets, 3, NULL)) {
        g_object_unref(f);
        return -1;
    }
    g_object_unref(f);
    if (cast(g, format, &h))
        return -1;
    if (vips_maplut(h, &out, g_tone_tables[sixteen][2], NULL)) {
        g_object_unref(h);
        return -1;
    }
    g_object_unref(h);
    return sink(out);
}
static int op_rgb_tone8(void) { return rgb_tone(0); }
static int op_rgb_tone16(void) { return rgb_tone(1); }
/* The develop grain: Gaussian noise about grey 128 at the texture size of grain size 20, blurred
 * at the grain's softness, resized to the image and laid over it in Overlay mode at 50 %. */
static int op_grain(void)
{
    const double f = 1.0 / (19 * 0.02020202 + 1.0);
    VipsImage *noise, *grey, *soft, *large, *layer, *base, *top, *out;
    int failed;
    if (vips_gaussnoise(&noise, (int)(g_width * f), (int)(g_height * f), "mean", 128.0, "sigma", 64.0, NULL))
        return -1;
    failed = vips_cast(noise, &grey, VIPS_FORMAT_UCHAR, NULL);
    g_object_unref(noise);
    if (failed)
        return -1;
    failed = vips_gaussblur(grey, &soft, 30 / 15.0 / 3.0, NULL); /* radius 2, as the blur benchmark maps radii */
    g_object_unref(grey);
    if (failed)
        return -1;
    failed = vips_resize(soft, &large, (double)g_width / soft->Xsize, "vscale", (double)g_height / soft->Ysize,
                         "kernel", VIPS_KERNEL_LANCZOS3, NULL);
    g_object_unref(soft);
    if (failed)
        return -1;
    {
        VipsImage *bands[3] = {large, large, large}, *colour;
        failed = vips_bandjoin(bands, &colour, 3, NULL);
        g_object_unref(large);
        if (failed)
            return -1;
        failed = vips_bandjoin_const1(colour, &layer, 128.0, NULL);
        g_object_unref(colour);
        if (failed)
            return -1;
    }
    if (vips_copy(g_bgr8, &base, "interpretation", VIPS_INTERPRETATION_sRGB, NULL)) {
        g_object_unref(layer);
        return -1;
    }
    failed = vips_copy(layer, &top, "interpretation", VIPS_INTERPRETATION_sRGB, NULL);
    g_object_unref(layer);
    if (failed) {
        g_object_unref(base);
        return -1;
    }
    failed = vips_composite2(base, top, &out, VIPS_BLEND_MODE_OVERLAY, NULL);
    g_object_unref(base);
    g_object_unref(top);
    return failed ? -1 : sink(out);
}

static const struct {
    const char *name;
    int (*run)(void);
    const char *peer;
} kOperations[] = {
    {"premultiply8", op_premultiply8},     {"premultiply16", op_premultiply16},
    {"unpremultiply8", op_unpremultiply8}, {"unpremultiply16", op_unpremultiply16},
    {"boundingrect8", op_boundingrect8},   {"boundingrect16", op_boundingrect16},
    {"hsltable8", op_hsltable8},
    {"blur-int-r2", op_blur2},   {"blur-frac-r2", op_blur2},   {"blur-int-r10", op_blur10},
    {"blur-frac-r10", op_blur10}, {"blur-int-r50", op_blur50}, {"blur-frac-r50", op_blur50},
    {"median3", op_median3},     {"convolve3", op_convolve3},
    {"d2d-blur25", op_d2d_blur25},
    {"over100", op_over100},     {"over60", op_over60},       {"multiply24", op_multiply24},
    {"screen24", op_screen24},   {"masked24", op_masked24},
    {"histogram24", op_histogram24}, {"histogram32", op_histogram32}, {"histogram64", op_histogram64},
    {"hybrid-r10", op_median5},  {"hmblend5", op_median5_y},
    {"lens-cubic-ca", op_lens_cubic}, {"lens-linear-ca", op_lens_linear}, {"lens-cubic-defringe", op_lens_cubic},
    {"rotate7.5-bilinear-24", op_rotate_bilinear24}, {"rotate7.5-bicubic-24", op_rotate_bicubic24},
    {"rotate7.5-bilinear-32", op_rotate_bilinear32}, {"rotate7.5-bicubic-32", op_rotate_bicubic32},
    {"downscale0.25-24", op_shrink4},
    {"levels24", op_hist_local}, {"levels64", op_hist_local},
    {"resample24-x0.25", op_resample24_4}, {"resample24-x0.5", op_resample24_2}, {"resample24-x2", op_resample24_x2},
    {"resample32-x0.25", op_resample32_4}, {"resample32-x0.5", op_resample32_2}, {"resample32-x2", op_resample32_x2},
    {"resample64-x0.25", op_resample64_4}, {"resample64-x0.5", op_resample64_2}, {"resample64-x2", op_resample64_x2},
    {"bandscale-x0.25", op_shrink4},       {"bandscale-x0.125", op_shrink8},
    {"usm24-r1", op_usm24_r1},   {"usm24-r1-edges", op_usm24_r1}, {"usm24-r4", op_usm24_r4},
    {"usm24-r4-edges", op_usm24_r4}, {"usm24-r10", op_usm24_r10}, {"usm24-r10-edges", op_usm24_r10},
    {"usm64-fast-r4", op_usm64_r4}, {"usm64-r4", op_usm64_r4},
    {"adjust-unsharp8", op_adjust_unsharp8}, {"adjust-unsharp16", op_adjust_unsharp16},
    {"transform-rotate10-bicubic-32-cpu", op_turn_bicubic32}, {"transform-rotate10-bicubic-32-d2d", op_turn_bicubic32},
    {"transform-rotate10-bilinear-32-cpu", op_turn_bilinear32}, {"transform-rotate10-nearest-32-cpu", op_turn_nearest32},
    {"transform-rotate10-bicubic-64-cpu", op_turn_bicubic64}, {"transform-rotate10-bicubic-64-d2d", op_turn_bicubic64},
    {"transform-rotate10-bilinear-64-cpu", op_turn_bilinear64}, {"transform-rotate10-nearest-64-cpu", op_turn_nearest64},
    {"scaled-display-quarter-64", op_display_quarter64},
    {"archive-save-load-32", op_archive_stdio, "c-stdio"},
    {"stack-addlayer-conform-24-into-32", op_stack_conform},
    {"stack-apply-transforms-8-oversize-cut", op_stack_cut},
    {"imagedecode-64to24-half-gamma", op_imagedecode},
    {"layer-blend-multiply", op_layer_multiply}, {"layer-blend-overlay", op_layer_overlay},
    {"layer-blend-softlight", op_layer_softlight}, {"layer-composite-over", op_layer_over},
    {"layer-shadow15", op_layer_shadow15}, {"layer-dilate31", op_layer_dilate31},
    {"layer-convolve3", op_layer_convolve3}, {"layer-table256", op_layer_table256},
    {"layer-affine-translate", op_layer_translate}, {"layer-affine-rotate10", op_layer_rotate10},
    {"gammatables64", op_maplut16}, {"gammatables64-inplace", op_maplut16},
    {"textlayer-paragraph", op_text_paragraph}, {"textlayer-path", op_text_path},
    {"textlayer-labels", op_text_labels},
    {"layerpass-over", op_layerpass_over},       {"layerpass-multiply", op_layerpass_multiply},
    {"layerpass-dropshadow", op_layerpass_shadow}, {"layerpass-outline", op_layerpass_outline},
    {"layerpass-exposure", op_layerpass_exposure},
    {"grain", op_grain},
    {"extrapass-blur144-24", op_extra_blur24}, {"extrapass-clarity-24", op_extra_clarity24},
    {"extrapass-softfocus-24", op_extra_soft24}, {"extrapass-vignette-24", op_extra_vignette24},
    {"extrapass-all-matrix-24", op_extra_all24},
    {"extrapass-blur144-64", op_extra_blur64}, {"extrapass-clarity-64", op_extra_clarity64},
    {"extrapass-softfocus-64", op_extra_soft64}, {"extrapass-vignette-64", op_extra_vignette64},
    {"extrapass-all-matrix-64", op_extra_all64},
    {"rgb-tone-24", op_rgb_tone8, "vips-maplut-linear"}, {"rgb-tone-local-24", op_rgb_tone8, "vips-maplut-linear"},
    {"rgb-tone-stats-24", op_rgb_tone8, "vips-maplut-linear"},
    {"rgb-tone-64", op_rgb_tone16, "vips-maplut-linear"}, {"rgb-tone-local-64", op_rgb_tone16, "vips-maplut-linear"},
    {"rgb-tone-stats-64", op_rgb_tone16, "vips-maplut-linear"},
    {"vignette24", op_vignette24}, {"vignette64", op_vignette64}, {"vignette64-linear", op_vignette64},
    {"flatten-10-layers-32", op_flatten10},
};

int main(int argc, char **argv)
{
    const char *folder;
    int threads, runs, i, k;
    FILE *size;
    if (argc < 4 || VIPS_INIT(argv[0])) {
        fprintf(stderr, "usage: vips_peer FOLDER THREADS RUNS OPERATION...\n");
        return 2;
    }
    folder = argv[1];
    threads = atoi(argv[2]);
    runs = atoi(argv[3]) > 0 ? atoi(argv[3]) : 1;
    vips_concurrency_set(threads > 0 ? threads : 1);
    vips_cache_set_max(0);
    {
        char path[4096];
        snprintf(path, sizeof path, "%s/size.txt", folder);
        size = fopen(path, "r");
        if (!size || fscanf(size, "%d %d", &g_width, &g_height) != 2) {
            fprintf(stderr, "vips_peer: no size.txt in %s\n", folder);
            return 1;
        }
        fclose(size);
    }
    g_bgr8 = load(folder, "bgr8.raw", 3, VIPS_FORMAT_UCHAR);
    g_bgra8 = load(folder, "bgra8.raw", 4, VIPS_FORMAT_UCHAR);
    g_rgba16 = load(folder, "rgba16.raw", 4, VIPS_FORMAT_USHORT);
    if (!g_bgr8 || !g_bgra8 || !g_rgba16) {
        fprintf(stderr, "vips_peer: cannot read the images: %s\n", vips_error_buffer());
        return 1;
    }
    {
        VipsImage *t, *u;
        if (vips_premultiply(g_bgra8, &t, NULL) || cast(t, VIPS_FORMAT_UCHAR, &u))
            return 1;
        g_pre8 = vips_image_copy_memory(u);
        g_object_unref(u);
        if (vips_premultiply(g_rgba16, &t, "max_alpha", 65535.0, NULL) || cast(t, VIPS_FORMAT_USHORT, &u))
            return 1;
        g_pre16 = vips_image_copy_memory(u);
        g_object_unref(u);
    }
    if (make_y8()) {
        fprintf(stderr, "vips_peer: cannot make the Y plane: %s\n", vips_error_buffer());
        return 1;
    }
    for (i = 4; i < argc; ++i) {
        for (k = 0; k < (int)(sizeof kOperations / sizeof kOperations[0]); ++k) {
            double *times;
            int r, ok = 1;
            if (strcmp(argv[i], kOperations[k].name) != 0)
                continue;
            times = malloc(sizeof(double) * runs);
            for (r = 0; r < runs && ok; ++r) {
                double start = now_ms();
                ok = kOperations[k].run() == 0;
                times[r] = now_ms() - start;
            }
            if (ok) {
                qsort(times, runs, sizeof(double), compare);
                printf("time %s %s %.2f\n", argv[i], kOperations[k].peer ? kOperations[k].peer : "vips",
                       times[runs / 2]);
            } else {
                printf("failed %s vips: %s\n", argv[i], vips_error_buffer());
            }
            fflush(stdout);
            free(times);
        }
    }
    return 0;
}
