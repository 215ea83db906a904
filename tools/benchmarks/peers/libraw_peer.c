/* Native LibRaw and dcraw peers of the demosaic benchmark. The mosaics are the benchmark's own:
 * each pixel keeps the scene's sample of its colour (rgba16.raw), under the RGGB Bayer pattern or
 * under the benchmark's 6 x 6 pattern. Each is written once into a minimal uncompressed DNG
 * (CFA photometric, 16 bits, white level 65535, identity colour matrix), which both decoders
 * open as a camera file.
 *
 * LibRaw: the file is opened and unpacked once; every timed run is one dcraw_process (copy to the
 * working image, scaling, the interpolation, colour conversion) with the quality asked for. The
 * linear run (quality 0) is the cost of that pipeline with the cheapest interpolation: the floor.
 * dcraw: every timed run is one process "dcraw -c -4 -q Q file" writing to /dev/null, less the
 * median of the same with -d (no interpolation), so that loading and writing are not counted.
 * Neither decoder splits its interpolation over threads; THREADS is only printed.
 *
 * Prints "time <operation> <peer> <median ms>" for each operation it knows:
 *   demosaic-refine   libraw-ppg (quality 2), dcraw-ppg (-q 2)
 *   demosaic-refine5  libraw-ahd (quality 3), dcraw-ahd (-q 3)
 *   demosaic-quick    libraw-linear (quality 0), the floor
 *   demosaic-6x6      libraw-6x6-q0 and libraw-6x6-q1 (quality 0 and 1 on the 6 x 6 file; LibRaw
 *                     0.20 answers an input/output error for higher qualities there),
 *                     dcraw-6x6-q0 and dcraw-6x6-q1 (-q 0 and -q 1)
 *   raw-tone          the RAW tone benchmark's image as demosaiced camera values in a LinearRaw DNG
 *                     (ColorMatrix1 and AsShotNeutral of the benchmark's camera, white level 65535):
 *                     libraw-raw-tone (open and unpack untimed; timed: dcraw_process without
 *                     interpolation, +0.5 EV, sRGB 16-bit, and dcraw_make_mem_image), dcraw_emu-raw-tone
 *                     (dcraw_emu -4 -o 1 -disinterp, its dcraw_process time from -timing; the load and
 *                     the rest of the run, the write among it, are printed as notes)
 *   raw-demosaic-tone dcraw_emu -q 0 -4 -o 1 on the RGGB mosaic DNG, processing time from -timing
 *   develop-raw       dcraw_emu -T -4 -o 1 on the RGGB mosaic DNG (the develop benchmark's whole RAW
 *                     run), processing time from -timing
 *   develop-region    nothing of its own: the LinearRaw DNG above is written for darktable_peer.sh
 * Unknown names are skipped.
 *
 *   libraw_peer FOLDER THREADS RUNS OPERATION... */
#include <libraw/libraw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int g_width, g_height, g_runs;

static const uint8_t kPattern6x6[36] = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                                        1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
static const uint8_t kPatternRGGB[4] = {0, 1, 1, 2};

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

static double median(double *times, int n)
{
    qsort(times, (size_t)n, sizeof(double), compare);
    return times[n / 2];
}

/* TIFF directory entries, written little-endian. */
struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};

static void put16(FILE *f, uint16_t v) { fputc(v & 0xFF, f), fputc(v >> 8, f); }
static void put32(FILE *f, uint32_t v) { put16(f, (uint16_t)(v & 0xFFFF)), put16(f, (uint16_t)(v >> 16)); }

/* Writes the mosaic of the scene under a pattern of side n (2 or 6) as a DNG. */
static int write_dng(const char *path, const uint16_t *scene, const uint8_t *pattern, int n)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return 0;
    enum { kEntries = 21 };
    const char make[] = "Benchmark";
    const char model[] = "Mosaic";
    const char unique[] = "Benchmark Mosaic";
    /* Layout: header, directory, then the out-of-line values, then the samples. */
    const uint32_t dir = 8, dirBytes = 2 + kEntries * 12 + 4;
    uint32_t at = dir + dirBytes;
    const uint32_t makeAt = at; at += sizeof make;
    const uint32_t modelAt = at; at += sizeof model;
    const uint32_t uniqueAt = at; at += sizeof unique;
    at = (at + 3) & ~3u;
    const uint32_t patternAt = at; at += (uint32_t)(n * n);
    at = (at + 3) & ~3u;
    const uint32_t matrixAt = at; at += 9 * 8;
    const uint32_t neutralAt = at; at += 3 * 8;
    const uint32_t samplesAt = (at + 15) & ~15u;
    const uint32_t sampleBytes = (uint32_t)g_width * (uint32_t)g_height * 2;
    const struct Entry entries[kEntries] = {
        {254, 4, 1, 0},                        /* NewSubFileType: the main image */
        {256, 4, 1, (uint32_t)g_width},
        {257, 4, 1, (uint32_t)g_height},
        {258, 3, 1, 16},                       /* BitsPerSample */
        {259, 3, 1, 1},                        /* no compression */
        {262, 3, 1, 32803},                    /* CFA */
        {271, 2, sizeof make, makeAt},
        {272, 2, sizeof model, modelAt},
        {273, 4, 1, samplesAt},                /* one strip */
        {274, 3, 1, 1},                        /* upright */
        {277, 3, 1, 1},
        {278, 4, 1, (uint32_t)g_height},
        {279, 4, 1, sampleBytes},
        {284, 3, 1, 1},
        {33421, 3, 2, (uint32_t)n | ((uint32_t)n << 16)}, /* CFARepeatPatternDim */
        {33422, 1, (uint32_t)(n * n), n * n <= 4 ? (uint32_t)pattern[0] | (uint32_t)pattern[1] << 8 |
                                                          (uint32_t)pattern[2] << 16 | (uint32_t)pattern[3] << 24
                                                    : patternAt},
        {50706, 1, 4, 0x00000401},             /* DNGVersion 1.4.0.0 */
        {50708, 2, sizeof unique, uniqueAt},
        {50717, 4, 1, 65535},                  /* WhiteLevel */
        {50721, 10, 9, matrixAt},              /* ColorMatrix1: identity */
        {50728, 5, 3, neutralAt},              /* AsShotNeutral: 1, 1, 1 */
    };
    fputs("II", f), put16(f, 42), put32(f, dir);
    put16(f, kEntries);
    for (int i = 0; i < kEntries; ++i)
        put16(f, entries[i].tag), put16(f, entries[i].type), put32(f, entries[i].count), put32(f, entries[i].value);
    put32(f, 0);
    fwrite(make, 1, sizeof make, f);
    fwrite(model, 1, sizeof model, f);
    fwrite(unique, 1, sizeof unique, f);
    while ((uint32_t)ftell(f) < patternAt)
        fputc(0, f);
    fwrite(pattern, 1, (size_t)(n * n), f);
    while ((uint32_t)ftell(f) < matrixAt)
        fputc(0, f);
    for (int i = 0; i < 9; ++i)
        put32(f, i % 4 == 0 ? 1 : 0), put32(f, 1);
    for (int i = 0; i < 3; ++i)
        put32(f, 1), put32(f, 1);
    while ((uint32_t)ftell(f) < samplesAt)
        fputc(0, f);
    uint16_t *row = malloc((size_t)g_width * 2);
    if (!row) {
        fclose(f);
        return 0;
    }
    for (int y = 0; y < g_height; ++y) {
        for (int x = 0; x < g_width; ++x) {
            const int c = pattern[(y % n) * n + x % n];
            row[x] = scene[4 * ((size_t)y * g_width + x) + c];
        }
        fwrite(row, 2, (size_t)g_width, f); /* little-endian host */
    }
    free(row);
    return fclose(f) == 0;
}

/* The benchmark camera's colour matrix (XYZ to camera) and its neutral under D65, as the RAW tone
 * benchmark (tools/benchmarks/RawToneBenchmark.cpp) gives them. */
static const double kCameraMatrix[9] = {0.6 * 3.2404542, 0.6 * -1.5371385, 0.6 * -0.4985314,
                                        -0.9692660,      1.8760108,        0.0415560,
                                        0.8 * 0.0556434, 0.8 * -0.2040259, 0.8 * 1.0572252};

static void put_srational(FILE *f, double v)
{
    put32(f, (uint32_t)(int32_t)(v * 1000000.0 + (v < 0 ? -0.5 : 0.5))), put32(f, 1000000);
}

/* The scene's R, G, B as the samples of a LinearRaw DNG (three 16-bit samples a pixel). */
static int write_linear_dng(const char *path, const uint16_t *scene)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return 0;
    enum { kEntries = 21 };
    const char make[] = "Benchmark";
    const char model[] = "Linear";
    const char unique[] = "Benchmark Linear";
    const uint32_t dir = 8, dirBytes = 2 + kEntries * 12 + 4;
    uint32_t at = dir + dirBytes;
    const uint32_t bitsAt = at; at += 6;
    const uint32_t makeAt = at; at += sizeof make;
    const uint32_t modelAt = at; at += sizeof model;
    const uint32_t uniqueAt = at; at += sizeof unique;
    at = (at + 3) & ~3u;
    const uint32_t matrixAt = at; at += 9 * 8;
    const uint32_t neutralAt = at; at += 3 * 8;
    const uint32_t samplesAt = (at + 15) & ~15u;
    const uint32_t sampleBytes = (uint32_t)g_width * (uint32_t)g_height * 6;
    double xyz[3] = {0.3127 / 0.3290, 1.0, (1.0 - 0.3127 - 0.3290) / 0.3290}, neutral[3], top = 0.0;
    for (int r = 0; r < 3; ++r) {
        neutral[r] = kCameraMatrix[3 * r] * xyz[0] + kCameraMatrix[3 * r + 1] * xyz[1] + kCameraMatrix[3 * r + 2] * xyz[2];
        top = neutral[r] > top ? neutral[r] : top;
    }
    const struct Entry entries[kEntries] = {
        {254, 4, 1, 0},
        {256, 4, 1, (uint32_t)g_width},
        {257, 4, 1, (uint32_t)g_height},
        {258, 3, 3, bitsAt},                   /* BitsPerSample 16, 16, 16 */
        {259, 3, 1, 1},
        {262, 3, 1, 34892},                    /* LinearRaw */
        {271, 2, sizeof make, makeAt},
        {272, 2, sizeof model, modelAt},
        {273, 4, 1, samplesAt},
        {274, 3, 1, 1},
        {277, 3, 1, 3},                        /* SamplesPerPixel */
        {278, 4, 1, (uint32_t)g_height},
        {279, 4, 1, sampleBytes},
        {284, 3, 1, 1},
        {50706, 1, 4, 0x00000401},
        {50708, 2, sizeof unique, uniqueAt},
        {50717, 4, 1, 65535},                  /* WhiteLevel */
        {50721, 10, 9, matrixAt},              /* ColorMatrix1 */
        {50728, 5, 3, neutralAt},              /* AsShotNeutral */
        {50778, 3, 1, 21},                     /* CalibrationIlluminant1: D65 */
        {50779, 3, 1, 21},                     /* CalibrationIlluminant2: D65 */
    };
    fputs("II", f), put16(f, 42), put32(f, dir);
    put16(f, kEntries);
    for (int i = 0; i < kEntries; ++i)
        put16(f, entries[i].tag), put16(f, entries[i].type), put32(f, entries[i].count), put32(f, entries[i].value);
    put32(f, 0);
    put16(f, 16), put16(f, 16), put16(f, 16);
    fwrite(make, 1, sizeof make, f);
    fwrite(model, 1, sizeof model, f);
    fwrite(unique, 1, sizeof unique, f);
    while ((uint32_t)ftell(f) < matrixAt)
        fputc(0, f);
    for (int i = 0; i < 9; ++i)
        put_srational(f, kCameraMatrix[i]);
    for (int i = 0; i < 3; ++i)
        put32(f, (uint32_t)(neutral[i] / top * 1000000.0 + 0.5)), put32(f, 1000000);
    while ((uint32_t)ftell(f) < samplesAt)
        fputc(0, f);
    uint16_t *row = malloc((size_t)g_width * 6);
    if (!row) {
        fclose(f);
        return 0;
    }
    for (int y = 0; y < g_height; ++y) {
        for (int x = 0; x < g_width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = scene[4 * ((size_t)y * g_width + x) + c];
        fwrite(row, 2, 3 * (size_t)g_width, f);
    }
    free(row);
    return fclose(f) == 0;
}

/* LibRaw's road of the RAW tone benchmark: dcraw_process without interpolation into 16-bit sRGB,
 * 0.5 EV brighter, as-shot white balance, then the output image. */
static double libraw_tone_run(const char *path)
{
    libraw_data_t *raw = libraw_init(0);
    if (!raw || libraw_open_file(raw, path) != LIBRAW_SUCCESS || libraw_unpack(raw) != LIBRAW_SUCCESS) {
        fprintf(stderr, "libraw_peer: LibRaw cannot open %s\n", path);
        if (raw)
            libraw_close(raw);
        return -1.0;
    }
    raw->params.no_interpolation = 1;
    raw->params.output_color = 1;
    raw->params.output_bps = 16;
    raw->params.no_auto_bright = 1;
    raw->params.use_camera_wb = 1;
    raw->params.exp_correc = 1;
    raw->params.exp_shift = 1.41421356;
    raw->params.exp_preser = 0.5;
    double *times = malloc(sizeof(double) * (size_t)g_runs);
    for (int i = 0; i < g_runs; ++i) {
        const double start = now_ms();
        int error = 0;
        libraw_processed_image_t *image = NULL;
        if (libraw_dcraw_process(raw) != LIBRAW_SUCCESS || !(image = libraw_dcraw_make_mem_image(raw, &error))) {
            free(times);
            libraw_close(raw);
            return -1.0;
        }
        libraw_dcraw_clear_mem(image);
        times[i] = now_ms() - start;
    }
    const double result = median(times, g_runs);
    free(times);
    libraw_close(raw);
    return result;
}

/* One dcraw_emu run with -timing on the file, its image written beside the file: the processing time
 * (the timing report's dcraw_process line), the load (open_file and unpack) and the rest of the
 * process's wall time (the write, start and exit). */
static int dcraw_emu_once(const char *path, const char *const *options, double *process, double *load, double *write)
{
    char output[4200];
    snprintf(output, sizeof output, "%s.dcraw_emu.ppm", path);
    int channel[2];
    if (pipe(channel) != 0)
        return 0;
    const double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        const char *argv[16];
        int n = 0;
        argv[n++] = "dcraw_emu";
        for (int i = 0; options[i]; ++i)
            argv[n++] = options[i];
        argv[n++] = "-timing";
        argv[n++] = "-Z";
        argv[n++] = output;
        argv[n++] = path;
        argv[n] = NULL;
        dup2(channel[1], 1);
        dup2(channel[1], 2);
        close(channel[0]);
        execvp("dcraw_emu", (char *const *)argv);
        _exit(127);
    }
    close(channel[1]);
    FILE *in = fdopen(channel[0], "r");
    char line[4400];
    *process = *load = 0.0;
    int processed = 0;
    while (in && fgets(line, sizeof line, in)) {
        /* "Timing: <file>/LibRaw::<phase>():  <ms> msec" */
        char *ms = strstr(line, " msec");
        char *colon = strstr(line, "():");
        if (!ms || !colon)
            continue;
        const double t = atof(colon + 3);
        if (strstr(line, "dcraw_process")) {
            *process += t;
            processed = 1;
        } else {
            *load += t;
        }
    }
    if (in)
        fclose(in);
    int status = 0;
    const int ok = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && processed;
    *write = now_ms() - start - *process - *load;
    unlink(output);
    return ok;
}

static void dcraw_emu_run(const char *operation, const char *peer, const char *path, const char *const *options);

static double libraw_run(const char *path, int quality)
{
    libraw_data_t *raw = libraw_init(0);
    if (!raw || libraw_open_file(raw, path) != LIBRAW_SUCCESS || libraw_unpack(raw) != LIBRAW_SUCCESS) {
        fprintf(stderr, "libraw_peer: LibRaw cannot open %s\n", path);
        if (raw)
            libraw_close(raw);
        return -1.0;
    }
    raw->params.user_qual = quality;
    raw->params.output_bps = 16;
    raw->params.no_auto_bright = 1;
    double *times = malloc(sizeof(double) * (size_t)g_runs);
    for (int i = 0; i < g_runs; ++i) {
        const double start = now_ms();
        if (libraw_dcraw_process(raw) != LIBRAW_SUCCESS) {
            free(times);
            libraw_close(raw);
            return -1.0;
        }
        times[i] = now_ms() - start;
    }
    const double result = median(times, g_runs);
    free(times);
    libraw_close(raw);
    return result;
}

/* One dcraw process with the given options on the file, its output thrown away. */
static double dcraw_once(const char *path, const char *quality, int documentMode)
{
    const double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        freopen("/dev/null", "wb", stdout);
        if (documentMode)
            execlp("dcraw", "dcraw", "-c", "-4", "-d", path, (char *)NULL);
        else
            execlp("dcraw", "dcraw", "-c", "-4", "-q", quality, path, (char *)NULL);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return now_ms() - start;
}

static double dcraw_run(const char *path, const char *quality)
{
    double *times = malloc(sizeof(double) * (size_t)g_runs);
    double *plain = malloc(sizeof(double) * (size_t)g_runs);
    for (int i = 0; i < g_runs; ++i) {
        times[i] = dcraw_once(path, quality, 0);
        plain[i] = dcraw_once(path, quality, 1);
        if (times[i] < 0 || plain[i] < 0) {
            fprintf(stderr, "libraw_peer: dcraw failed on %s\n", path);
            free(times), free(plain);
            return -1.0;
        }
    }
    const double result = median(times, g_runs) - median(plain, g_runs);
    free(times), free(plain);
    if (result <= 0)
        fprintf(stderr, "libraw_peer: dcraw -q %s on %s is not slower than -d: below the noise\n", quality, path);
    return result > 0 ? result : -1.0;
}

static void report(const char *operation, const char *peer, double ms)
{
    if (ms >= 0)
        printf("time %s %s %.1f\n", operation, peer, ms);
    else
        printf("fail %s %s\n", operation, peer);
    fflush(stdout);
}

/* The medians of RUNS dcraw_emu runs: the processing time as the peer's, load and write as notes. */
static void dcraw_emu_run(const char *operation, const char *peer, const char *path, const char *const *options)
{
    double *process = malloc(sizeof(double) * (size_t)g_runs);
    double *load = malloc(sizeof(double) * (size_t)g_runs);
    double *write = malloc(sizeof(double) * (size_t)g_runs);
    int ok = 1;
    for (int i = 0; i < g_runs && ok; ++i)
        ok = dcraw_emu_once(path, options, &process[i], &load[i], &write[i]);
    if (ok) {
        report(operation, peer, median(process, g_runs));
        printf("note %s %s load %.1f ms, write with start and exit %.1f ms (not counted)\n", operation, peer,
               median(load, g_runs),
               median(write, g_runs));
        fflush(stdout);
    } else {
        fprintf(stderr, "libraw_peer: dcraw_emu failed on %s\n", path);
        report(operation, peer, -1.0);
    }
    free(process), free(load), free(write);
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: libraw_peer FOLDER THREADS RUNS OPERATION...\n");
        return 2;
    }
    const char *folder = argv[1];
    g_runs = atoi(argv[3]);
    if (g_runs < 1)
        g_runs = 1;
    char path[4096];
    snprintf(path, sizeof path, "%s/size.txt", folder);
    FILE *size = fopen(path, "r");
    if (!size || fscanf(size, "%d %d", &g_width, &g_height) != 2) {
        fprintf(stderr, "libraw_peer: no size.txt in %s\n", folder);
        return 1;
    }
    fclose(size);

    int wanted = 0;
    for (int i = 4; i < argc; ++i)
        wanted |= strncmp(argv[i], "demosaic-", 9) == 0 || strncmp(argv[i], "raw-tone", 8) == 0 ||
                  strcmp(argv[i], "raw-demosaic-tone") == 0 || strcmp(argv[i], "develop-raw") == 0 ||
                  strcmp(argv[i], "develop-region") == 0;
    if (!wanted)
        return 0;

    const size_t words = 4 * (size_t)g_width * (size_t)g_height;
    uint16_t *scene = malloc(words * 2);
    snprintf(path, sizeof path, "%s/rgba16.raw", folder);
    FILE *file = fopen(path, "rb");
    if (!scene || !file || fread(scene, 2, words, file) != words) {
        fprintf(stderr, "libraw_peer: cannot read %s\n", path);
        return 1;
    }
    fclose(file);
    char bayer[4096], sixBySix[4096], linear[4096];
    snprintf(bayer, sizeof bayer, "%s/mosaic-rggb.dng", folder);
    snprintf(sixBySix, sizeof sixBySix, "%s/mosaic-6x6.dng", folder);
    snprintf(linear, sizeof linear, "%s/linear-camera.dng", folder);
    if (!write_dng(bayer, scene, kPatternRGGB, 2) || !write_dng(sixBySix, scene, kPattern6x6, 6) ||
        !write_linear_dng(linear, scene)) {
        fprintf(stderr, "libraw_peer: cannot write the mosaics into %s\n", folder);
        return 1;
    }
    free(scene);

    for (int i = 4; i < argc; ++i) {
        const char *op = argv[i];
        if (strcmp(op, "demosaic-refine") == 0) {
            report(op, "libraw-ppg", libraw_run(bayer, 2));
            report(op, "dcraw-ppg", dcraw_run(bayer, "2"));
        } else if (strcmp(op, "demosaic-refine5") == 0) {
            report(op, "libraw-ahd", libraw_run(bayer, 3));
            report(op, "dcraw-ahd", dcraw_run(bayer, "3"));
        } else if (strcmp(op, "demosaic-quick") == 0) {
            report(op, "libraw-linear", libraw_run(bayer, 0));
        } else if (strcmp(op, "demosaic-6x6") == 0) {
            report(op, "libraw-6x6-q0", libraw_run(sixBySix, 0));
            report(op, "libraw-6x6-q1", libraw_run(sixBySix, 1));
            report(op, "dcraw-6x6-q0", dcraw_run(sixBySix, "0"));
            report(op, "dcraw-6x6-q1", dcraw_run(sixBySix, "1"));
        } else if (strcmp(op, "raw-tone") == 0 || strcmp(op, "raw-tone-both") == 0) {
            static const char *const options[] = {"-4", "-o", "1", "-disinterp", NULL};
            report(op, "libraw-raw-tone", libraw_tone_run(linear));
            dcraw_emu_run(op, "dcraw_emu-raw-tone", linear, options);
        } else if (strcmp(op, "raw-demosaic-tone") == 0) {
            static const char *const options[] = {"-q", "0", "-4", "-o", "1", NULL};
            dcraw_emu_run(op, "dcraw_emu-q0", bayer, options);
        } else if (strcmp(op, "develop-raw") == 0) {
            static const char *const options[] = {"-T", "-4", "-o", "1", NULL};
            dcraw_emu_run(op, "dcraw_emu", bayer, options);
        }
    }
    return 0;
}
