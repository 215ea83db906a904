#include "LayerD2DSupport.h"

#include <cwchar>
#include <map>
#include <regex>

#include "RefusingLayerObjects.h"
#include "platform/d2d/DeviceContext.h"

namespace layertest {

std::string Hex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string HexOfFloats(std::initializer_list<float> values)
{
    return Hex(values.begin(), values.size() * sizeof(float));
}

std::string HexOfFloats(const std::vector<float>& values)
{
    return Hex(values.data(), values.size() * sizeof(float));
}

bool ParseErrorLine(const std::wstring& text, ErrorLine& out)
{
    static const std::wregex pattern(
        L"   \\*\\*\\* D2D ERROR \\*\\*\\* 0x([0-9A-F]+) occurred in (.*) at line (-?[0-9]+) in function (.*)\n");
    std::wsmatch match;
    if (!std::regex_match(text, match, pattern))
        return false;
    out.hr = static_cast<HRESULT>(std::wcstoul(match[1].str().c_str(), nullptr, 16));
    out.file = match[2].str();
    out.line = std::stoi(match[3].str());
    out.function = match[4].str();
    return true;
}

void LayerD2DTest::SetUp()
{
    std::string error;
    ASSERT_TRUE(d2dtest::MakeLayer(layer, error)) << error;
    ComPtr<ID3D11Device1> none;
    wrapper = std::make_shared<CDirect2DContextWrapper>(layer.factory.Get(), layer.dc.Get(), none.Get());
}

void LayerD2DTest::TearDown()
{
    RestoreRefusingObjects();
}

d2d::Recorder& LayerD2DTest::Recorder()
{
    return *d2d::RecorderOf(layer.dc.Get());
}

namespace {

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The text between the prefix and " -> " of a line, split at blanks.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    const std::string body = line.substr(0, line.rfind(" -> "));
    size_t start = 0;
    while (start <= body.size()) {
        const size_t end = body.find(' ', start);
        fields.push_back(body.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return fields;
}

}  // namespace

std::vector<EffectRecord> LayerD2DTest::RecordEffects(const std::function<void()>& run,
                                                      const std::function<std::vector<ID2D1Effect*>()>& effects)
{
    d2d::Recorder& recorder = Recorder();
    recorder.Start(true);
    run();
    std::vector<std::string> names;
    for (ID2D1Effect* effect : effects())
        names.push_back(recorder.Name("effect", effect));
    const std::vector<std::string> lines = recorder.Stop();
    std::vector<EffectRecord> records(names.size());
    for (const std::string& line : lines) {
        const std::vector<std::string> f = Fields(line);
        for (size_t i = 0; i < names.size(); ++i) {
            if (f.size() == 3 && f[0] == "CreateEffect" && f[2] == names[i])
                records[i].clsid = f[1];
            else if (f.size() == 4 && f[0] == "SetValue" && f[1] == names[i])
                records[i].values.emplace_back(static_cast<UINT32>(std::stoul(f[2])), f[3]);
            else if (f.size() == 4 && f[0] == "SetInput" && f[1] == names[i])
                records[i].inputs.emplace_back(static_cast<UINT32>(std::stoul(f[2])), f[3]);
        }
    }
    return records;
}

std::vector<std::string> LayerD2DTest::RecordLines(const std::function<void()>& run,
                                                   const std::vector<std::string>& prefixes)
{
    d2d::Recorder& recorder = Recorder();
    recorder.Start(true);
    run();
    std::vector<std::string> kept;
    for (const std::string& line : recorder.Stop()) {
        for (const std::string& prefix : prefixes) {
            if (StartsWith(line, prefix)) {
                kept.push_back(line);
                break;
            }
        }
    }
    return kept;
}

std::vector<std::string> LayerD2DTest::RecordGraph(const std::function<void()>& run)
{
    std::vector<std::string> lines =
        RecordLines(run, {"CreateEffect ", "SetInput ", "SetValue ", "Clear ", "DrawImage "});
    std::map<std::string, std::string> names;
    int next = 1;
    for (std::string& line : lines) {
        if (StartsWith(line, "DrawImage "))
            line = line.substr(0, line.find(" at ("));
        static const std::regex token("([a-z]+)#([0-9]+)");
        std::string renamed;
        auto from = line.cbegin();
        for (std::sregex_iterator it(line.begin(), line.end(), token), end; it != end; ++it) {
            renamed.append(from, line.cbegin() + it->position());
            auto found = names.find(it->str());
            if (found == names.end())
                found = names.emplace(it->str(), (*it)[1].str() + "#" + std::to_string(next++)).first;
            renamed += found->second;
            from = line.cbegin() + it->position() + it->length();
        }
        renamed.append(from, line.cend());
        line = renamed;
    }
    return lines;
}

}  // namespace layertest
