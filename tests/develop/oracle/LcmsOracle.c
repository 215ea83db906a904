/* Native reference program of the colour-appearance and colour-table tests, built and run on the
 * build machine with Little CMS 2. It writes two files into the folder given as its argument:
 *
 *   lcms-ciecam02.txt  one colour per line: X Y Z (0 .. 1 scale), then J C h of the forward
 *                      transform and X Y Z of the reverse transform of that J C h, under the
 *                      colour processor's viewing conditions (white 95.047, 100, 108.883; La 4;
 *                      Yb 20; average surround; D 1.0)
 *   lcms-clut16.bin    a random 28 x 28 x 28 table of three 16-bit outputs (first input slowest),
 *                      then sample inputs and the outputs of the 16-bit tetrahedral evaluation:
 *                      uint32 node count, uint32 sample count, the table, then per sample three
 *                      inputs and three outputs, all little-endian
 */
#include <lcms2.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t state = 12345u;

static uint32_t Next(void)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

static FILE* OpenIn(const char* folder, const char* name, const char* mode)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE* f = fopen(path, mode);
    if (!f) {
        perror(path);
        exit(1);
    }
    return f;
}

static void WriteColour(FILE* out, cmsHANDLE model, double r, double g, double b)
{
    /* sRGB-like mix of the three primaries into XYZ on the 0 .. 1 scale. */
    cmsCIEXYZ xyz = {0.4124 * r + 0.3576 * g + 0.1805 * b, 0.2126 * r + 0.7152 * g + 0.0722 * b,
                     0.0193 * r + 0.1192 * g + 0.9505 * b};
    cmsJCh jch;
    cmsCIEXYZ back;
    cmsCIECAM02Forward(model, &xyz, &jch);
    cmsCIECAM02Reverse(model, &jch, &back);
    fprintf(out, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", xyz.X, xyz.Y, xyz.Z, jch.J, jch.C, jch.h,
            back.X, back.Y, back.Z);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const char* folder = argv[1];

    cmsViewingConditions vc;
    vc.whitePoint.X = 95.047;
    vc.whitePoint.Y = 100.0;
    vc.whitePoint.Z = 108.883;
    vc.Yb = 20.0;
    vc.La = 4.0;
    vc.surround = AVG_SURROUND;
    vc.D_value = 1.0;
    cmsHANDLE model = cmsCIECAM02Init(NULL, &vc);
    if (!model)
        return 1;
    FILE* cam = OpenIn(folder, "lcms-ciecam02.txt", "w");
    static const double levels[] = {0.02, 0.1, 0.25, 0.5, 0.75, 1.0};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
                WriteColour(cam, model, levels[i], levels[j], levels[k]);
    WriteColour(cam, model, 0.95047 / 0.9505, 0.0, 0.0);
    fclose(cam);
    cmsCIECAM02Done(model);

    enum { kNodes = 28, kEntries = kNodes * kNodes * kNodes * 3, kSamples = 40000 };
    static uint16_t table[kEntries];
    for (int i = 0; i < kEntries; ++i)
        table[i] = (uint16_t)Next();
    cmsStage* stage = cmsStageAllocCLut16bit(NULL, kNodes, 3, 3, table);
    cmsPipeline* lut = cmsPipelineAlloc(NULL, 3, 3);
    if (!stage || !lut || !cmsPipelineInsertStage(lut, cmsAT_END, stage))
        return 1;
    FILE* bin = OpenIn(folder, "lcms-clut16.bin", "wb");
    const uint32_t header[2] = {kNodes, kSamples};
    fwrite(header, sizeof header, 1, bin);
    fwrite(table, sizeof table, 1, bin);
    static const uint16_t edges[] = {0, 1, 2427, 2428, 32767, 32768, 63107, 65534, 65535};
    for (int i = 0; i < kSamples; ++i) {
        uint16_t in[3];
        uint16_t out[3];
        for (int c = 0; c < 3; ++c)
            in[c] = i < 729 ? edges[(i / (c == 0 ? 81 : c == 1 ? 9 : 1)) % 9] : (uint16_t)Next();
        cmsPipelineEval16(in, out, lut);
        fwrite(in, sizeof in, 1, bin);
        fwrite(out, sizeof out, 1, bin);
    }
    fclose(bin);
    cmsPipelineFree(lut);
    return 0;
}
