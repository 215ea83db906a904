#include "imaging/develop/xml/EITCCXMLParser.h"

#include <algorithm>
#include <cwchar>
#include <functional>
#include <new>

#include "core/NumberText.h"

using ostra::CXMLNode;

namespace {

bool NameIs(const CXMLNode* node, const wchar_t* name)
{
    return node->GetName() != nullptr && std::wcscmp(node->GetName(), name) == 0;
}

CXMLNode* FirstChildNamed(const CXMLNode* node, const wchar_t* name)
{
    for (size_t i = 0; i < node->GetChildCount(); ++i) {
        if (NameIs(node->GetChild(i), name))
            return node->GetChild(i);
    }
    return nullptr;
}

}  // namespace

CEITCCXMLParser::~CEITCCXMLParser() = default;

size_t CEITCCXMLParser::IndexKeyHash::operator()(const IndexKey& k) const
{
    const std::hash<std::wstring_view> hash;
    const size_t t = hash(k.type);
    return hash(k.key) ^ (t + 0x9E3779B97F4A7C15ull + (t << 6) + (t >> 2));
}

void CEITCCXMLParser::BuildIndex()
{
    m_index.clear();
    m_parameterCount = 0;
    m_parameters = nullptr;
    m_indexBuilt = true;
    m_indexGeneration = GetTreeGeneration();
    CXMLNode* root = GetRoot();
    if (root == nullptr)
        return;
    CXMLNode* command = NameIs(root, L"command") ? root : FirstChildNamed(root, L"command");
    if (command == nullptr)
        return;
    CXMLNode* parameters = FirstChildNamed(command, L"parameters");
    if (parameters == nullptr)
        return;
    m_parameters = parameters;
    m_parameterCount = parameters->GetChildCount();
    // The table is made for the ids there are, not for every element below "parameters".
    size_t ids = 0;
    for (size_t i = 0; i < parameters->GetChildCount(); ++i) {
        const CXMLNode* parameter = parameters->GetChild(i);
        if (parameter->GetName() == nullptr)
            continue;
        for (size_t a = 0; a < parameter->GetAttributeCount(); ++a)
            ids += std::wcscmp(parameter->GetAttribute(a)->GetName(), L"id") == 0 ? 1 : 0;
    }
    m_index.reserve(ids);
    for (size_t i = 0; i < parameters->GetChildCount(); ++i) {
        CXMLNode* parameter = parameters->GetChild(i);
        if (parameter->GetName() == nullptr)
            continue;
        const std::wstring_view type(parameter->GetName());
        // Every "id" of the element selects it; an earlier element with the same type and key
        // keeps it.
        for (size_t a = 0; a < parameter->GetAttributeCount(); ++a) {
            const ostra::CXMLAttribute* attribute = parameter->GetAttribute(a);
            if (std::wcscmp(attribute->GetName(), L"id") == 0)
                m_index.emplace(IndexKey{type, std::wstring_view(attribute->GetValue())}, parameter);
        }
    }
}

void CEITCCXMLParser::EnsureIndex()
{
    if (!m_indexBuilt || m_indexGeneration != GetTreeGeneration())
        BuildIndex();
}

size_t CEITCCXMLParser::GetParameterCount()
{
    EnsureIndex();
    return m_parameterCount;
}

size_t CEITCCXMLParser::CountParametersWithKeyPrefix(std::wstring_view prefix)
{
    EnsureIndex();
    if (m_parameters == nullptr)
        return 0;
    size_t count = 0;
    const size_t children = std::min(m_parameterCount, m_parameters->GetChildCount());
    for (size_t i = 0; i < children; ++i) {
        const CXMLNode* parameter = m_parameters->GetChild(i);
        for (size_t a = 0; a < parameter->GetAttributeCount(); ++a) {
            const ostra::CXMLAttribute* attribute = parameter->GetAttribute(a);
            if (std::wcscmp(attribute->GetName(), L"id") == 0 &&
                std::wstring_view(attribute->GetValue()).substr(0, prefix.size()) == prefix) {
                ++count;
                break;
            }
        }
    }
    return count;
}

CXMLNode* CEITCCXMLParser::GetParameterNode(const wchar_t* key, const wchar_t* type)
{
    if (key == nullptr || type == nullptr)
        return nullptr;
    EnsureIndex();
    const auto found = m_index.find(IndexKey{std::wstring_view(type), std::wstring_view(key)});
    return found != m_index.end() ? found->second : nullptr;
}

int CEITCCXMLParser::GetInt(const wchar_t* key, int32_t& out)
{
    CXMLNode* node = GetParameterNode(key, L"int");
    if (node == nullptr)
        return 0;
    out = ParseInt32C(node->GetText());
    return 1;
}

int CEITCCXMLParser::GetFloat(const wchar_t* key, float& out)
{
    CXMLNode* node = GetParameterNode(key, L"float");
    if (node == nullptr)
        return 0;
    out = static_cast<float>(ParseDoubleC(node->GetText()));
    return 1;
}

int CEITCCXMLParser::GetFloat(const wchar_t* key, double& out)
{
    CXMLNode* node = GetParameterNode(key, L"float");
    if (node == nullptr)
        return 0;
    out = ParseDoubleC(node->GetText());
    return 1;
}

template <class T, class Convert>
int CEITCCXMLParser::GetArray(const wchar_t* key, const wchar_t* type, T* destination, int capacity, int32_t& count,
                              Convert convert)
{
    CXMLNode* node = GetParameterNode(key, type);
    if (node == nullptr || node->GetText() == nullptr)
        return 0;
    const wchar_t* text = node->GetText();
    const int32_t claimed = ParseInt32C(text);
    if (claimed > 0 && (destination == nullptr || claimed > capacity))
        return 0;
    count = claimed;
    if (claimed < 1)
        return 1;
    const size_t read = ReadArrayValues(text, static_cast<size_t>(claimed), convert,
                                        [destination](size_t i, T value) { destination[i] = value; });
    return read == static_cast<size_t>(claimed) ? 1 : 0;
}

int CEITCCXMLParser::GetDoubleArray(const wchar_t* key, double* destination, int capacity, int32_t& count)
{
    return GetArray(key, L"float-array", destination, capacity, count,
                    [](const wchar_t* text) { return ParseDoubleC(text); });
}

int CEITCCXMLParser::GetFloatArray(const wchar_t* key, float* destination, int capacity, int32_t& count)
{
    return GetArray(key, L"floatingPoint-array", destination, capacity, count,
                    [](const wchar_t* text) { return static_cast<float>(ParseDoubleC(text)); });
}

int CEITCCXMLParser::GetIntArray(const wchar_t* key, int32_t* destination, int capacity, int32_t& count)
{
    return GetArray(key, L"int-array", destination, capacity, count,
                    [](const wchar_t* text) { return ParseInt32C(text); });
}

int CEITCCXMLParser::GetString(const wchar_t* key, wchar_t* buffer, int capacity)
{
    CXMLNode* node = GetParameterNode(key, L"string");
    if (node == nullptr || buffer == nullptr || capacity < 1)
        return 0;
    const wchar_t* text = node->GetText();
    if (text == nullptr)
        return 1;
    const size_t length = std::wcslen(text);
    const size_t kept = length < static_cast<size_t>(capacity) ? length : static_cast<size_t>(capacity) - 1;
    std::wmemcpy(buffer, text, kept);
    buffer[kept] = 0;
    return 1;
}

std::unique_ptr<wchar_t[]> CEITCCXMLParser::GetString(const wchar_t* key)
{
    CXMLNode* node = GetParameterNode(key, L"string");
    if (node == nullptr || node->GetText() == nullptr)
        return nullptr;
    const size_t length = std::wcslen(node->GetText());
    std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[length + 1]);
    if (copy == nullptr)
        return nullptr;
    std::wmemcpy(copy.get(), node->GetText(), length + 1);
    return copy;
}
