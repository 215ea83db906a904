/*
 * Moves page records between memory and XML. The lumovalue helpers handle single values, a record
 * wraps its values in an element with version attributes, and a page keeps its records in a fixed
 * order. Writing goes through BuildXml, which creates the document once and returns the same one
 * afterwards, so records have to be added before the first build. AppendToParent then copies a
 * layer page's element into the root page's document. Reading goes the other way: CheckVersion
 * tests the page's version and has the records read themselves from the element.
 */
#include "imaging/layers/lumo/LumoFilePage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/NumberText.h"

// ---------------------------------------------------------------------------------------------
// Value forms

namespace lumovalue {

ostra::CXMLNode* AddText(ostra::CXMLNode* parent, const wchar_t* name, const std::wstring& text)
{
    auto node = std::make_unique<ostra::CXMLNode>(name);
    node->SetText(text.c_str());
    // Taken before the move, which empties node. The parent owns the element, and the returned
    // pointer is for adding to it further.
    ostra::CXMLNode* added = node.get();
    parent->AddChild(std::move(node));
    return added;
}

ostra::CXMLNode* AddInt(ostra::CXMLNode* parent, const wchar_t* name, int32_t value)
{
    return AddText(parent, name, FormatIntC(value));
}

ostra::CXMLNode* AddColour(ostra::CXMLNode* parent, const wchar_t* name, uint32_t value)
{
    return AddText(parent, name, FormatUIntC(value));
}

ostra::CXMLNode* AddReal(ostra::CXMLNode* parent, const wchar_t* name, double value)
{
    return AddText(parent, name, FormatFixedC(value, 12));
}

ostra::CXMLNode* AddBase64Text(ostra::CXMLNode* parent, const wchar_t* name, const std::wstring& text)
{
    // UTF-16LE code units: the wide characters' own bytes on this platform.
    static_assert(sizeof(wchar_t) == 2);
    auto node = std::make_unique<ostra::CXMLNode>(name);
    // The length is in bytes and leaves out the terminator: three characters are passed as 6.
    node->SetTextBase64(text.c_str(), text.size() * sizeof(wchar_t));
    ostra::CXMLNode* added = node.get();
    parent->AddChild(std::move(node));
    return added;
}

ostra::CXMLNode* Find(ostra::CXMLNode* parent, const wchar_t* name)
{
    // Accepting a null parent lets lookups be chained, as ValueText does, with one null test at
    // the end.
    return parent != nullptr ? parent->FindChild(name) : nullptr;
}

const wchar_t* TextOf(const ostra::CXMLNode* node)
{
    if (node == nullptr)
        return nullptr;
    const wchar_t* text = node->GetText();
    // A missing node, null text and empty text all come back as null, so callers need a single
    // test.
    return text != nullptr && text[0] != 0 ? text : nullptr;
}

const wchar_t* ValueText(ostra::CXMLNode* parent, const wchar_t* name)
{
    return TextOf(Find(parent, name));
}

int32_t ReadInt(const wchar_t* text)
{
    return ParseInt32C(text, 10);
}

uint32_t ReadColour(const wchar_t* text)
{
    return ParseUInt32C(text, 0);
}

double ReadReal(const wchar_t* text)
{
    return ParseDoubleC(text);
}

std::wstring ReadBase64Text(ostra::CXMLNode* node)
{
    if (node == nullptr)
        return std::wstring();
    // Called before GetDecodedBytes, as its byte count bounds the copy below.
    const size_t bytes = node->GetTextBase64();
    if (bytes == 0 || node->GetDecodedBytes() == nullptr)
        return std::wstring();
    // The division drops an odd last byte: 7 bytes give 3 characters, and 6 bytes are copied.
    // Copying by text.size() keeps memcpy inside the string.
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), node->GetDecodedBytes(), text.size() * sizeof(wchar_t));
    return text;
}

const wchar_t* AttributeValue(ostra::CXMLNode* node, const wchar_t* name)
{
    if (node == nullptr)
        return nullptr;
    // Names must match exactly, including case, and the first match wins. The returned pointer is
    // not a copy, so it should not be kept beyond the node.
    for (size_t i = 0; i < node->GetAttributeCount(); ++i) {
        const ostra::CXMLAttribute* attribute = node->GetAttribute(i);
        if (std::wcscmp(attribute->GetName(), name) == 0)
            return attribute->GetValue();
    }
    return nullptr;
}

bool ReadMajorVersion(ostra::CXMLNode* element, int32_t& major)
{
    const wchar_t* value = AttributeValue(element, lumoname::kMajorVersion);
    // On this path major keeps the caller's value, so the return value has to be tested before
    // major is used.
    if (value == nullptr || value[0] == 0)
        return false;
    major = ReadInt(value);
    return true;
}

}  // namespace lumovalue

// ---------------------------------------------------------------------------------------------
// Records

std::unique_ptr<ostra::CXMLNode> CLumoFilePageProperties::MakeRecordElement() const
{
    auto element = std::make_unique<ostra::CXMLNode>(m_name.c_str());
    element->SetText(L"");
    element->AddAttribute(lumoname::kMajorVersion, FormatUIntC(m_majorVersion).c_str());
    element->AddAttribute(lumoname::kMinorVersion, FormatUIntC(m_minorVersion).c_str());
    return element;
}

// The plain form holds just the version attributes; a record with values needs to add them to this
// element.
std::unique_ptr<ostra::CXMLNode> CLumoFilePageProperties::ToXml() const
{
    return MakeRecordElement();
}

int32_t CLumoFilePageProperties::FindRecordElement(ostra::CXMLNode* pageElement, ostra::CXMLNode** element) const
{
    ostra::CXMLNode* found = lumovalue::Find(pageElement, m_name.c_str());
    // Has its own code, apart from a bad version, because CheckVersionAllowing can forgive a
    // missing record but not an unreadable one.
    if (found == nullptr)
        return kLumoMissingRecord;
    int32_t major = 0;
    // The record's major version is at most 2, so the comparison as signed values is exact.
    if (!lumovalue::ReadMajorVersion(found, major) || major > static_cast<int32_t>(m_majorVersion))
        return kLumoBadVersion;
    *element = found;
    return kLumoOk;
}

// Checks presence and version and takes no values from the element.
int32_t CLumoFilePageProperties::ReadXml(ostra::CXMLNode* pageElement)
{
    ostra::CXMLNode* element = nullptr;
    return FindRecordElement(pageElement, &element);
}

// ---------------------------------------------------------------------------------------------
// Pages

CLumoFilePage::CLumoFilePage(const wchar_t* typeName, uint32_t majorVersion, std::vector<const wchar_t*> recordOrder)
    : m_majorVersion(majorVersion), m_typeName(typeName), m_recordOrder(std::move(recordOrder))
{
}

CLumoFilePage::~CLumoFilePage() = default;

bool CLumoFilePage::AddRecord(std::shared_ptr<CLumoFilePageProperties> record)
{
    if (!record)
        return false;
    // The rank is the name's position in m_recordOrder. An unlisted name gets the list's size,
    // which the test below turns into a refusal.
    const auto rankOf = [this](const std::wstring& name) {
        for (size_t i = 0; i < m_recordOrder.size(); ++i) {
            if (name == m_recordOrder[i])
                return i;
        }
        return m_recordOrder.size();
    };
    const size_t rank = rankOf(record->GetName());
    if (rank == m_recordOrder.size())
        return false;
    // The held records are sorted by rank, so a duplicate is met before a higher rank ends the
    // search. With the order A, B, C and A and C held, B passes A, stops at C and goes in before
    // it.
    auto at = m_records.begin();
    for (; at != m_records.end(); ++at) {
        const size_t held = rankOf((*at)->GetName());
        if (held == rank)
            return false;
        if (held > rank)
            break;
    }
    m_records.insert(at, std::move(record));
    return true;
}

ostra::CXMLNode* CLumoFilePage::BuildXml()
{
    // The built document is reused, including elements appended to it since. A record added after
    // the first build would not appear in it.
    if (ostra::CXMLNode* root = m_document.GetRoot())
        return root;
    // A page without records is not written.
    if (m_records.empty())
        throw -1;
    auto declaration = std::make_unique<ostra::CXMLNode>(L"xml");
    declaration->SetProcessingInstruction(true);
    declaration->AddAttribute(L"version", L"1.0");
    declaration->AddAttribute(L"encoding", L"utf-8");

    auto page = std::make_unique<ostra::CXMLNode>(lumoname::kPageElement);
    page->AddAttribute(lumoname::kType, m_typeName.c_str());
    page->AddAttribute(lumoname::kMajorVersion, FormatUIntC(m_majorVersion).c_str());
    page->AddAttribute(lumoname::kMinorVersion, FormatUIntC(GetMinorVersion()).c_str());
    // The records are already in the page's order, so the elements come out in that order however
    // they were added.
    for (const std::shared_ptr<CLumoFilePageProperties>& record : m_records) {
        std::unique_ptr<ostra::CXMLNode> element = record->ToXml();
        if (!element)
            throw -1;
        page->AddChild(std::move(element));
    }
    declaration->AddChild(std::move(page));
    // The document is complete before it becomes the page's: a throw above leaves it unbuilt.
    m_document.SetRoot(declaration.release());
    return m_document.GetRoot();
}

void CLumoFilePage::AppendToParent(ostra::CXMLNode* parentRoot)
{
    ostra::CXMLNode* own = BuildXml();
    // The page element is child 0 of the declaration in both documents, so each must have one. The
    // parent is therefore the root page's built document, not its page element.
    if (parentRoot == nullptr || parentRoot->GetChildCount() == 0 || own->GetChildCount() == 0)
        throw -1;
    ostra::CXMLNode* target = parentRoot->GetChild(0);
    // A clone leaves this page's own document whole, so it can still be serialised for the layer's
    // own image page.
    std::unique_ptr<ostra::CXMLNode> copy = own->GetChild(0)->Clone();
    if (!copy)
        throw -1;
    target->AddChild(std::move(copy));
}

std::wstring CLumoFilePage::GetXmlString()
{
    // Uses the document as it stands, so the root page's text should be taken after the layer
    // pages have been appended, or it will lack them.
    BuildXml();
    CStringW text;
    m_document.Write(text);
    return std::wstring(text.GetString(), static_cast<size_t>(text.GetLength()));
}

int32_t CLumoFilePage::CheckVersionAllowing(ostra::CXMLNode* pageElement, const wchar_t* optionalRecord,
                                            int32_t belowMajor)
{
    int32_t major = 0;
    // A page class at major 2 reads elements from 0 to 2 and rejects 3, a negative number and a
    // missing version.
    if (!lumovalue::ReadMajorVersion(pageElement, major) || major < 0 ||
        major > static_cast<int32_t>(m_majorVersion))
        return kLumoBadVersion;
    for (const std::shared_ptr<CLumoFilePageProperties>& record : m_records) {
        // Records are read one by one, so after a failure the earlier ones already hold the file's
        // values; the page should then be dropped.
        const int32_t result = record->ReadXml(pageElement);
        if (result == kLumoOk)
            continue;
        // Lets one named record be absent from elements older than belowMajor. With belowMajor 2,
        // an element of major 1 may lack it, while one of major 2 may not.
        if (result == kLumoMissingRecord && optionalRecord != nullptr && major < belowMajor &&
            record->GetName() == optionalRecord)
            continue;
        return result;
    }
    return kLumoOk;
}

int32_t CLumoFilePage::CheckVersion(ostra::CXMLNode* pageElement)
{
    // Without an optional name, every record the page holds must be present and readable.
    return CheckVersionAllowing(pageElement, nullptr, 0);
}
