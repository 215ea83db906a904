// Reading settings and effect documents: the read time per megabyte and the heap a reader holds at
// its worst beyond the result it leaves, for five documents built here:
// - doc-lut33: a develop-settings document with a colour table of edge 33 (107,811 values);
// - doc-curves256: a develop-settings document with the five 256-value curves of the lighting and
//   HSL groups, each followed by 200,000 characters of text;
// - doc-names50k: a develop-settings document of 50,000 parameters with names of their own;
// - effect-props100k: an effect registration description with 100,000 properties;
// - doc-brushes1000: a develop-settings document with 1,000 local adjustments, every key of each.
// Not a test. Per document it prints "size <operation> <characters> <MB>" (the text as UTF-16,
// the form the readers are handed), "time <operation> ours <median ms>" for
// tools/benchmarks/peers.sh, "rate <operation> ours <MB/s>", "heap <operation> ours <MB>" (the
// most this thread held on the heap during one read, counted by a replaced operator new, less
// what the read left behind as its result), "heapratio <operation> ours <heap / size>" and "peak
// <operation> ours <MB>" (the process's peak working set so far). The goal for every reader is at
// least 20 MB/s and a heap ratio of at most 4: the first is printed as the goal against
// "rate-20MB/s", the time a reader at exactly that rate takes, the second as a "memory" line.
//
//   tools/benchmarks/peers.sh documentread [THREADS] [RUNS]
//   documentread_bench.exe FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "core/support/HeapProbe.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/develop/settings/DevelopSettingsReader.h"
#include "platform/d2d/EffectXml.h"
#include "tools/benchmarks/BenchmarkImages.h"

using namespace BenchmarkImages;

namespace {

// A develop-settings document written parameter by parameter.
class Document {
public:
    Document& Int(const std::wstring& key, long long value) { return Add(L"int", key, std::to_wstring(value)); }
    Document& Float(const std::wstring& key, double value) { return Add(L"float", key, Number(value)); }
    Document& String(const std::wstring& key, const std::wstring& text) { return Add(L"string", key, text); }
    Document& Add(const std::wstring& type, const std::wstring& key, const std::wstring& text)
    {
        m_body += L"<" + type + L" id=\"" + key + L"\">" + text + L"</" + type + L">";
        return *this;
    }
    Document& Raw(const std::wstring& element)
    {
        m_body += element;
        return *this;
    }
    std::wstring Text() const
    {
        return L"<?xml version=\"1.0\" encoding=\"utf-8\"?><command><parameters>" + m_body +
               L"</parameters></command>";
    }

    static std::wstring Number(double value)
    {
        wchar_t text[64];
        std::swprintf(text, 64, L"%.6f", value);
        return text;
    }

private:
    std::wstring m_body;
};

std::wstring ColourTable()
{
    constexpr int kEdge = 33;
    constexpr int kValues = kEdge * kEdge * kEdge * 3;
    std::wstring data = std::to_wstring(kValues);
    for (int i = 0; i < kValues; ++i)
        data += L" " + Document::Number(static_cast<double>((i * 7919) % 1000 + 1) / 1001.0);
    return Document()
        .Int(L"LUT.Active", 1)
        .String(L"LUT.Title", L"Benchmark table")
        .Add(L"int-array", L"LUT.Extents", L"3 33 33 33")
        .Add(L"floatingPoint-array", L"LUT.Data", data)
        .Int(L"LUT.Opacity", 80)
        .Text();
}

std::wstring Curves()
{
    const std::wstring tail = L" " + std::wstring(200000, L'x');
    std::wstring doubles = L"256", ints = L"256";
    for (int i = 0; i < 256; ++i) {
        doubles += L" " + Document::Number(1.0 + i / 512.0);
        ints += L" " + std::to_wstring(i - 128);
    }
    return Document()
        .Int(L"Lighting.Active", 1)
        .Int(L"Lighting.Mode", 2)
        .Add(L"float-array", L"Lighting.BrighteningCurve", doubles + tail)
        .Add(L"float-array", L"Lighting.DarkeningCurve", doubles + tail)
        .Int(L"AdvancedHSL.Active", 1)
        .Add(L"int-array", L"AdvancedHSL.SaturationCurve", ints + tail)
        .Add(L"int-array", L"AdvancedHSL.BrightnessCurve", ints + tail)
        .Add(L"int-array", L"AdvancedHSL.HueCurve", ints + tail)
        .Text();
}

std::wstring Names()
{
    Document doc;
    doc.Int(L"Exposure.Exposure", 1);
    for (int i = 0; i < 50000; ++i)
        doc.Raw(L"<n" + std::to_wstring(i) + L"/>");
    return doc.Text();
}

std::wstring EffectProperties()
{
    std::wstring xml = L"<?xml version='1.0'?><Effect><Property name='DisplayName' type='string' value='Many'/>"
                       L"<Inputs><Input name='Source'/></Inputs>";
    for (int i = 0; i < 100000; ++i)
        xml += L"<Property name='P" + std::to_wstring(i) + L"' type='float' value='" + std::to_wstring(i % 100) +
               L".5'/>";
    return xml + L"</Effect>";
}

std::wstring Brushes()
{
    constexpr int kBrushes = 1000;
    Document doc;
    doc.Int(L"TuningBrushes.Active", 1).Int(L"TuningBrushes.Version", 10).Int(L"TuningBrushes.NumBrushes", kBrushes);
    static const wchar_t* const kChannels[4] = {L"RGB", L"R", L"G", L"B"};
    static const wchar_t* const kBands[4] = {L"Sat", L"Bri", L"Hue", L"Contrast"};
    static const wchar_t* const kTargeting[] = {L"Skin",       L"UseLuma",   L"Luma0",         L"Luma1",
                                                L"Luma2",      L"Luma3",     L"LumaInvert",    L"LumaRadius",
                                                L"LumaSensitivity", L"ColorWheel.IsActive"};
    for (int i = 0; i < kBrushes; ++i) {
        const std::wstring s = L"TuningBrushes.[" + std::to_wstring(i) + L"].";
        doc.Int(s + L"Enabled", 1).Int(s + L"Type", 2).Int(s + L"Active", 1);
        doc.Float(s + L"Exposure", 0.25).Int(s + L"Saturation", 10).Int(s + L"Contrast", -5);
        doc.Float(s + L"FillLight", 0.1).Int(s + L"Clarity", 3).Int(s + L"Temp", 7).Int(s + L"Tint", -2);
        doc.Float(s + L"OverlaySaturation", 0.5).Float(s + L"OverlayHue", 0.3).Int(s + L"Vibrance", 4);
        for (const wchar_t* band : kBands)
            for (int n = 0; n < 8; ++n)
                doc.Int(s + band + std::to_wstring(n), n - 4);
        for (const wchar_t* c : kChannels) {
            doc.Int(s + L"Curves." + c + L"NodeCount", 3);
            doc.Add(L"floatingPoint-array", s + L"Curves." + c + L"NodesX", L"3 0.0 0.5 1.0");
            doc.Add(L"floatingPoint-array", s + L"Curves." + c + L"NodesY", L"3 0.0 0.6 1.0");
        }
        for (const wchar_t* t : kTargeting)
            doc.Int(s + L"PixelTargeting-" + t, 1);
        doc.Int(s + L"PixelTargeting-ColorWheel.NumSelections", 1);
        const std::wstring sel = s + L"PixelTargeting-ColorWheel.";
        doc.Int(sel + L"Smoothness.[0]", 20)
            .Float(sel + L"HueRangeX.[0]", 0.1)
            .Float(sel + L"HueRangeY.[0]", 0.2)
            .Float(sel + L"SatRangeLow.[0]", 0.0)
            .Float(sel + L"SatRangeHigh.[0]", 1.0);
        doc.Int(s + L"Feathering", 8).Int(s + L"Shifting", 0).Int(s + L"NumStrokes", 2);
        for (int k = 0; k < 2; ++k)
            doc.String(L"TuningBrushes.[" + std::to_wstring(i) + L"][" + std::to_wstring(k) + L"]",
                       L"3, 0.100000000000,0.200000000000, 0.300000000000,0.400000000000, 0.500000000000,"
                       L"0.600000000000, 25.000000000000, 10.000000000000, 0, 1, 0, 1, 0, 100,4,30");
    }
    return doc.Text();
}

struct Operation {
    const char* name;
    std::wstring text;
    // One read of the text; false when it fails. The result lives until the next read.
    std::function<bool(const std::wstring&)> read;
};

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "documentread_bench", args))
        return 2;

    std::unique_ptr<CDevelopParams> params;
    std::unique_ptr<d2d::EffectDescription> description;
    const auto readSettings = [&](const std::wstring& text) {
        params.reset();
        params = std::make_unique<CDevelopParams>(false);
        DevelopGroupFlags found;
        return ReadDevelopSettingsXml(text.c_str(), *params, found) == 1;
    };
    const auto readEffect = [&](const std::wstring& text) {
        description.reset();
        description = std::make_unique<d2d::EffectDescription>();
        return SUCCEEDED(d2d::ParseEffectXml(text.c_str(), *description));
    };
    std::vector<Operation> operations = {
        {"doc-lut33", ColourTable(), readSettings},
        {"doc-curves256", Curves(), readSettings},
        {"doc-names50k", Names(), readSettings},
        {"effect-props100k", EffectProperties(), readEffect},
        {"doc-brushes1000", Brushes(), readSettings},
    };
    Headline(args, "doc-brushes1000");
    for (const Operation& op : operations) {
        if (!Wanted(args, op.name))
            continue;
        const double megabytes = static_cast<double>(op.text.size() * sizeof(wchar_t)) / 1e6;
        std::printf("size %s %zu %.2f\n", op.name, op.text.size(), megabytes);
        // The goal is a rate, not a peer: every reader at 20 MB/s or more, which for this document
        // is the time of a reader at exactly that rate.
        std::printf("time %s rate-20MB/s %.2f\n", op.name, megabytes / 20.0 * 1000.0);
        Goal(args, op.name, "rate-20MB/s", 1.0);
        const double ms = Median(args.runs, [&] { return op.read(op.text); });
        Report(op.name, ms);
        if (ms < 0)
            continue;
        std::printf("rate %s ours %.1f\n", op.name, megabytes / (ms / 1000.0));

        // One more read under the heap count. The previous result is released first, outside the
        // count; the new one is what the read leaves held at its end.
        params.reset();
        description.reset();
        size_t peak = 0;
        long long held = 0;
        {
            testsupport::HeapProbe probe;
            op.read(op.text);
            peak = probe.Peak();
            held = probe.Held();
        }
        const double beyond = (static_cast<double>(peak) - static_cast<double>(held > 0 ? held : 0)) / 1e6;
        std::printf("heap %s ours %.2f\n", op.name, beyond);
        std::printf("heapratio %s ours %.2f\n", op.name, beyond / megabytes);
        // And at most four times the document's size held beyond the result.
        std::printf("memory %s ours %.2f MB beyond the result, limit %.2f MB: %s\n", op.name, beyond, 4.0 * megabytes,
                    beyond <= 4.0 * megabytes ? "within" : "over");
        const PeakMemory memory = ReadPeakMemory();
        std::printf("peak %s ours %.0f\n", op.name, memory.workingSetMB);
        std::fflush(stdout);
    }
    return 0;
}
