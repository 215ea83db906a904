// The Lumo page model: one page of a layered document with its page-property XML.
//
// A layered document is a multi-page image of the Lumo format: page 0 holds the flattened
// composite, every further page the bitmap or the mask of one layer. Each page carries an XML text
// that describes it:
//
//   <?xml version="1.0" encoding="utf-8"?><LumoPageProperties Type="RGBImagePage" MajorVersion="2"
//   MinorVersion="0"><LayerPageProperties MajorVersion="1" MinorVersion="0"><Position>0</Position>
//   </LayerPageProperties>...</LumoPageProperties>
//
// one element per property record, in the page type's record order, each record holding one child
// element per value (no white space anywhere). The root page's text also holds a copy of every
// layer page's element after its own records (AppendToParent).
//
// CLumoFilePage is the page: its type name, its major version (minor versions are always 0 and
// never read), its records (at most one per record class, kept in the page type's order) and the
// document it builds once. CLumoFilePageProperties is the base of the records. The write side
// throws the integer -1 when a document cannot be built; the read side (CheckVersion, ReadXml)
// answers the result codes below and never throws.
//
// Value forms: integers "%d", colours "%u" (read with the base taken from the text), reals "%.12f"
// (32-bit fields widened first), all in the C conventions whatever the process locale; texts as
// they are (the writer escapes them); names that may hold any character as Base64 of their UTF-16LE
// code units. Values and records are found among the direct children of their parent by exact
// name, the first of that name counting; a value element without text counts as missing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/DIBPtr.h"
#include "imaging/develop/xml/XMLParser.h"

// The result codes of the Lumo readers.
enum LumoResult : int32_t {
    kLumoOk = 0,
    kLumoOlderForm = 1,      // no "LumoPageProperties" element: the older per-layer form
    kLumoBadVersion = 2,     // a version too new, or a version attribute missing or invalid
    kLumoUnknownType = 3,    // the page type is not registered
    kLumoRefused = 4,        // the layer-stack manager did not accept the pages
    kLumoMissingRecord = 5,  // a record element is missing from the page element
    kLumoFailed = 6,         // anything else: no image or manager, unreadable XML, a value or bitmap missing
};

// The element and attribute names shared by the pages and records.
namespace lumoname {
inline constexpr wchar_t kPageElement[] = L"LumoPageProperties";
inline constexpr wchar_t kType[] = L"Type";
inline constexpr wchar_t kMajorVersion[] = L"MajorVersion";
inline constexpr wchar_t kMinorVersion[] = L"MinorVersion";

inline constexpr wchar_t kRootPage[] = L"RootPage";
inline constexpr wchar_t kRGBImagePage[] = L"RGBImagePage";
inline constexpr wchar_t kTextPage[] = L"TextPage";
inline constexpr wchar_t kAdjustmentLayerPage[] = L"AdjustmentLayerPage";
inline constexpr wchar_t kMaskPage[] = L"MaskPage";
inline constexpr wchar_t kLayerGroupPage[] = L"FileLayerGroupPage";

inline constexpr wchar_t kFlattenedRecord[] = L"FlattenedPageProperties";
inline constexpr wchar_t kGuidelineRecord[] = L"GuidelinePageProperties";
inline constexpr wchar_t kLayerTreeRecord[] = L"LayerTreePageProperties";
inline constexpr wchar_t kLayerPageRecord[] = L"LayerPageProperties";
inline constexpr wchar_t kRGBImageRecord[] = L"RGBImagePageProperties";
inline constexpr wchar_t kLayerStyleRecord[] = L"LayerStyleProperties";
inline constexpr wchar_t kTextRecord[] = L"TextLayerSetting";
inline constexpr wchar_t kAdjustmentRecord[] = L"AdjustmentLayerSetting";
inline constexpr wchar_t kMaskRecord[] = L"LayerMaskProperties";
inline constexpr wchar_t kLayerGroupRecord[] = L"LayerGroupPageProperties";
}  // namespace lumoname

// Writing and reading the value forms.
namespace lumovalue {

// A new child named name holding text, appended to parent; returns it.
ostra::CXMLNode* AddText(ostra::CXMLNode* parent, const wchar_t* name, const std::wstring& text);
ostra::CXMLNode* AddInt(ostra::CXMLNode* parent, const wchar_t* name, int32_t value);
ostra::CXMLNode* AddColour(ostra::CXMLNode* parent, const wchar_t* name, uint32_t value);
ostra::CXMLNode* AddReal(ostra::CXMLNode* parent, const wchar_t* name, double value);
// The Base64 text of the string's UTF-16LE code units (no terminator).
ostra::CXMLNode* AddBase64Text(ostra::CXMLNode* parent, const wchar_t* name, const std::wstring& text);

// The first direct child of that name, or null.
ostra::CXMLNode* Find(ostra::CXMLNode* parent, const wchar_t* name);
// The node's text when it has a non-empty one, else null.
const wchar_t* TextOf(const ostra::CXMLNode* node);
// The text of the first child of that name when it has one (the value is present), else null.
const wchar_t* ValueText(ostra::CXMLNode* parent, const wchar_t* name);

// Signed decimal (leading blanks, a sign, digits up to the first other character; no digits: 0).
int32_t ReadInt(const wchar_t* text);
// Unsigned, with the base taken from the text (decimal, "0x" hexadecimal, leading 0 octal).
uint32_t ReadColour(const wchar_t* text);
double ReadReal(const wchar_t* text);
// The node's text decoded from Base64 and taken as UTF-16LE code units; empty for a node without
// text or a text that does not decode.
std::wstring ReadBase64Text(ostra::CXMLNode* node);

// The attribute's value, or null when the node has no attribute of that name.
const wchar_t* AttributeValue(ostra::CXMLNode* node, const wchar_t* name);
// The "MajorVersion" attribute read as signed decimal; false when it is missing or empty.
bool ReadMajorVersion(ostra::CXMLNode* element, int32_t& major);

}  // namespace lumovalue

// The base of the property records: the element name and the version the record writes.
class CLumoFilePageProperties {
public:
    CLumoFilePageProperties(const wchar_t* name, uint32_t majorVersion, uint32_t minorVersion)
        : m_name(name), m_majorVersion(majorVersion), m_minorVersion(minorVersion)
    {
    }

    // The virtual operations keep this order.
    //
    // A new record element, attached to nothing: the name, "MajorVersion" and "MinorVersion", an
    // empty text and (in derived records) the value children.
    virtual std::unique_ptr<ostra::CXMLNode> ToXml() const;
    // Finds the record's element among the children of the page element and checks its version
    // (derived records then read their values): a result code.
    virtual int32_t ReadXml(ostra::CXMLNode* pageElement);

    const std::wstring& GetName() const { return m_name; }
    uint32_t GetMajorVersion() const { return m_majorVersion; }
    uint32_t GetMinorVersion() const { return m_minorVersion; }

protected:
    // Records are made by shared pointers for their own class and destroyed through them.
    ~CLumoFilePageProperties() = default;
    CLumoFilePageProperties(const CLumoFilePageProperties&) = default;
    CLumoFilePageProperties& operator=(const CLumoFilePageProperties&) = default;

    // The record element with its version attributes and no values.
    std::unique_ptr<ostra::CXMLNode> MakeRecordElement() const;
    // The base reading: the record element found (5 when missing) and its "MajorVersion" not above
    // the record's (2 when missing, empty or above); on 0, *element is the record element.
    int32_t FindRecordElement(ostra::CXMLNode* pageElement, ostra::CXMLNode** element) const;

private:
    std::wstring m_name;
    uint32_t m_majorVersion;
    uint32_t m_minorVersion;
};

class CLumoFilePage {
public:
    virtual ~CLumoFilePage();
    CLumoFilePage(const CLumoFilePage&) = delete;
    CLumoFilePage& operator=(const CLumoFilePage&) = delete;

    // The virtual operations keep this order (after the destructor).
    //
    // The root node of the page document (the declaration), built on the first call: the page
    // element with "Type", "MajorVersion", "MinorVersion" and one element per record. Throws the
    // integer -1 when the page holds no record or a record gives no element. Later calls return the
    // document as it then stands.
    virtual ostra::CXMLNode* BuildXml();
    // Appends a deep copy of this page's "LumoPageProperties" element as the last child of the
    // "LumoPageProperties" element of another page's document (the first child of parentRoot).
    // Throws the integer -1 when this page's document cannot be built or parentRoot holds no page
    // element.
    virtual void AppendToParent(ostra::CXMLNode* parentRoot);
    // The version check of a page element read from a file, with the records' own checks and
    // readings in page order: a result code.
    virtual int32_t CheckVersion(ostra::CXMLNode* pageElement);
    virtual std::wstring GetTypeName() const { return m_typeName; }

    // BuildXml, then the document as one line of text. Throws as BuildXml does.
    std::wstring GetXmlString();

    uint32_t GetMajorVersion() const { return m_majorVersion; }
    uint32_t GetMinorVersion() const { return 0; }
    const std::vector<std::shared_ptr<CLumoFilePageProperties>>& GetRecords() const { return m_records; }
    // The record of that class, or empty.
    template <class Record>
    std::shared_ptr<Record> FindRecord() const
    {
        for (const std::shared_ptr<CLumoFilePageProperties>& record : m_records) {
            if (std::shared_ptr<Record> found = std::dynamic_pointer_cast<Record>(record))
                return found;
        }
        return nullptr;
    }

    // Places the record at its place in the page order. A record of a class the page already holds,
    // or one the page type does not hold, leaves the page unchanged (false).
    bool AddRecord(std::shared_ptr<CLumoFilePageProperties> record);

protected:
    // recordOrder: the element names of the records the page type may hold, in page order (each
    // record class has its own element name).
    CLumoFilePage(const wchar_t* typeName, uint32_t majorVersion, std::vector<const wchar_t*> recordOrder);
    // The version check in which a missing element of the record named optionalRecord passes when
    // the page element's "MajorVersion" is below belowMajor (pages older than that lack it).
    int32_t CheckVersionAllowing(ostra::CXMLNode* pageElement, const wchar_t* optionalRecord, int32_t belowMajor);

private:
    ostra::CXMLParser m_document;
    uint32_t m_majorVersion;
    std::wstring m_typeName;
    std::vector<const wchar_t*> m_recordOrder;
    std::vector<std::shared_ptr<CLumoFilePageProperties>> m_records;
};

// A page with the bitmap stored for it (empty for a group page).
using LumoPagePair = std::pair<CDIBPtr, std::unique_ptr<CLumoFilePage>>;
