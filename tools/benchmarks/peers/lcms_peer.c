/* Native Little CMS peer of the advanced colour benchmark, timed in process on images already in
 * memory, each result written to a memory buffer. Prints "time <operation> lcms <median ms>" for
 * each operation it knows; unknown names are skipped.
 *
 *   advcolour-table24, advcolour-table64  cmsDoTransform through a device link holding one
 *                                         28 x 28 x 28 16-bit table (tetrahedral, not optimised
 *                                         away), B,G,R bytes and R,G,B,A words, rows split among
 *                                         the threads
 *   advcolour-apply1mp                    per pixel of the first megapixel: sRGB decoding, CIECAM02
 *                                         forward and reverse (average surround, La 4, Yb 20,
 *                                         D 1.0) and sRGB encoding
 *
 *   lcms_peer FOLDER THREADS RUNS OPERATION... */
#include <lcms2.h>
#include <math.h>
#include <omp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int g_width, g_height;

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

static void *load(const char *folder, const char *name, size_t bytes)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE *file = fopen(path, "rb");
    void *data = malloc(bytes);
    if (!file || !data || fread(data, 1, bytes, file) != bytes) {
        free(data);
        data = NULL;
    }
    if (file)
        fclose(file);
    return data;
}

/* A device link from RGB to RGB whose only stage is a 28-node table with smooth content. */
static cmsHTRANSFORM table_transform(cmsUInt32Number format)
{
    static uint16_t table[28 * 28 * 28 * 3];
    for (int r = 0; r < 28; ++r)
        for (int g = 0; g < 28; ++g)
            for (int b = 0; b < 28; ++b) {
                uint16_t *node = &table[(r * 784 + g * 28 + b) * 3];
                node[0] = (uint16_t)((r * 2 + g) * 65535 / 81);
                node[1] = (uint16_t)((g * 2 + b) * 65535 / 81);
                node[2] = (uint16_t)((b * 2 + r) * 65535 / 81);
            }
    cmsPipeline *lut = cmsPipelineAlloc(NULL, 3, 3);
    cmsStage *stage = cmsStageAllocCLut16bit(NULL, 28, 3, 3, table);
    if (!lut || !stage || !cmsPipelineInsertStage(lut, cmsAT_END, stage))
        return NULL;
    cmsHPROFILE link = cmsCreateProfilePlaceholder(NULL);
    cmsSetProfileVersion(link, 4.3);
    cmsSetDeviceClass(link, cmsSigLinkClass);
    cmsSetColorSpace(link, cmsSigRgbData);
    cmsSetPCS(link, cmsSigRgbData);
    if (!cmsWriteTag(link, cmsSigAToB0Tag, lut))
        return NULL;
    cmsPipelineFree(lut);
    cmsHTRANSFORM t = cmsCreateTransform(link, format, NULL, format, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsCloseProfile(link);
    return t;
}

static int run_table(cmsHTRANSFORM t, const uint8_t *src, uint8_t *dst, size_t pixel_bytes)
{
    const size_t row = (size_t)g_width * pixel_bytes;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < g_height; ++y)
        cmsDoTransform(t, src + row * y, dst + row * y, (cmsUInt32Number)g_width);
    return 0;
}

static double decode(double c)
{
    return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

static double encode(double c)
{
    c = c < 0 ? 0 : c > 1 ? 1 : c;
    return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1 / 2.4) - 0.055;
}

static int run_cam(cmsHANDLE model, const uint8_t *src, uint8_t *dst, int pixels)
{
#pragma omp parallel for schedule(static)
    for (int i = 0; i < pixels; ++i) {
        const uint8_t *s = src + (size_t)i * 3;
        uint8_t *d = dst + (size_t)i * 3;
        const double r = decode(s[2] / 255.0), g = decode(s[1] / 255.0), b = decode(s[0] / 255.0);
        cmsCIEXYZ xyz = {0.4124 * r + 0.3576 * g + 0.1805 * b, 0.2126 * r + 0.7152 * g + 0.0722 * b,
                         0.0193 * r + 0.1192 * g + 0.9505 * b};
        cmsJCh jch;
        cmsCIECAM02Forward(model, &xyz, &jch);
        jch.C *= 1.1;
        cmsCIECAM02Reverse(model, &jch, &xyz);
        const double o[3] = {3.2406 * xyz.X - 1.5372 * xyz.Y - 0.4986 * xyz.Z,
                             -0.9689 * xyz.X + 1.8758 * xyz.Y + 0.0415 * xyz.Z,
                             0.0557 * xyz.X - 0.204 * xyz.Y + 1.057 * xyz.Z};
        d[2] = (uint8_t)(encode(o[0]) * 255 + 0.5);
        d[1] = (uint8_t)(encode(o[1]) * 255 + 0.5);
        d[0] = (uint8_t)(encode(o[2]) * 255 + 0.5);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const char *folder = argv[1];
    const int threads = atoi(argv[2]) > 0 ? atoi(argv[2]) : 1;
    const int runs = atoi(argv[3]) > 0 ? atoi(argv[3]) : 1;
    char path[4096];
    snprintf(path, sizeof path, "%s/size.txt", folder);
    FILE *size = fopen(path, "r");
    if (!size || fscanf(size, "%d %d", &g_width, &g_height) != 2)
        return 1;
    fclose(size);
    omp_set_num_threads(threads);
    const size_t pixels = (size_t)g_width * g_height;
    uint8_t *bgr8 = load(folder, "bgr8.raw", pixels * 3);
    uint8_t *rgba16 = load(folder, "rgba16.raw", pixels * 8);
    uint8_t *out = malloc(pixels * 8);
    if (!bgr8 || !rgba16 || !out)
        return 1;
    cmsViewingConditions vc = {{95.047, 100.0, 108.883}, 20.0, 4.0, AVG_SURROUND, 1.0};
    cmsHANDLE model = cmsCIECAM02Init(NULL, &vc);
    cmsHTRANSFORM t24 = table_transform(TYPE_BGR_8);
    cmsHTRANSFORM t64 = table_transform(TYPE_RGBA_16);
    if (!model || !t24 || !t64)
        return 1;
    double *times = malloc(sizeof(double) * runs);
    for (int i = 4; i < argc; ++i) {
        const char *op = argv[i];
        int known = 1;
        for (int k = 0; k < runs && known; ++k) {
            const double start = now_ms();
            if (strcmp(op, "advcolour-table24") == 0)
                run_table(t24, bgr8, out, 3);
            else if (strcmp(op, "advcolour-table64") == 0)
                run_table(t64, rgba16, out, 8);
            else if (strcmp(op, "advcolour-apply1mp") == 0)
                run_cam(model, bgr8, out, pixels < 1000000 ? (int)pixels : 1000000);
            else
                known = 0;
            times[k] = now_ms() - start;
        }
        if (known) {
            qsort(times, runs, sizeof(double), compare);
            printf("time %s lcms %.2f\n", op, times[runs / 2]);
            fflush(stdout);
        }
    }
    return 0;
}
