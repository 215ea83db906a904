// The imaging library's small XML document model: ostra::CXMLParser reads a UTF-16 text into a
// tree of ostra::CXMLNode elements with ostra::CXMLAttribute attributes and writes a tree back as
// one line of UTF-16 text; a node's text can carry raw bytes as Base64.
//
// This is not a general XML reader. It knows elements, attributes in double quotes, text,
// processing instructions ("<?name ...?>", never closed, so a leading declaration becomes the root
// and the document element its child) and the entities "&amp;", "&lt;" and "&gt;" in text. Other
// constructs are read as odd elements rather than refused, and the settings readers of the library
// depend on that: a comment becomes an open element, closing names are not compared, elements
// still open at the end are accepted, a second top-level element is dropped, a later text segment
// of an element replaces an earlier one.
//
// Attribute values are verbatim, except that the writer writes a double quote as "&quot;" and ">"
// as "&gt;" and the reader turns exactly those two texts back; every other "&" stays as it is both
// ways (stored lens names holding "&amp;" read as those five characters). A value built by code
// therefore reads back as written unless it holds the literal text "&quot;" or "&gt;".
//
// Trees may be arbitrarily deep when built by code: destroying, cloning and writing never recurse.
// Parse refuses a document that would hold more than kMaxOpenElements elements open at once.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/develop/xml/XMLNodeList.h"
#include "platform/afx/AfxString.h"

namespace ostra {

// One attribute, owned by its node. The name is stored trimmed of " \r\n\t" by the parser. Name
// and value are each one block of exactly their length; a name the library's documents repeat in
// every element ("id" and the like) is not copied but shared.
class CXMLAttribute {
public:
    CXMLAttribute(const wchar_t* name, const wchar_t* value);
    ~CXMLAttribute();
    CXMLAttribute(const CXMLAttribute&) = delete;
    CXMLAttribute& operator=(const CXMLAttribute&) = delete;

    const wchar_t* GetName() const { return m_name; }
    const wchar_t* GetValue() const { return m_value; }
    void SetValue(const wchar_t* value);

private:
    friend class CXMLParser;
    // The parser's form: name and value taken from the document's characters.
    CXMLAttribute(std::wstring_view name, std::wstring_view value);

    const wchar_t* m_name;
    wchar_t* m_value;
};

// A node is three pointers: its name, its text and one block that holds its attribute and child
// pointers (attributes first), their counts, the processing-instruction flag and, once a cursor or
// the decoded bytes are asked for, those. A leaf without attributes has no block, so a parsed
// element costs its name and text beside the three pointers and its parent's pointer to it. The
// names the library's documents repeat in every element ("int", "float", "Value" and the like)
// are not copied but shared by all nodes.
class CXMLNode {
public:
    // Copies name; a null name stays null (such a node is skipped by the writer).
    explicit CXMLNode(const wchar_t* name);
    ~CXMLNode();
    CXMLNode(const CXMLNode&) = delete;
    CXMLNode& operator=(const CXMLNode&) = delete;

    // Releases the attributes, the whole subtree, the name, the text and the decoded bytes.
    void Destroy();

    // The name, or null.
    const wchar_t* GetName() const { return m_name; }
    // The text, or null when the node has none.
    const wchar_t* GetText() const { return m_text; }
    // Replaces the text by a copy; null removes it.
    void SetText(const wchar_t* text);

    bool IsProcessingInstruction() const { return m_items != nullptr && m_items->processingInstruction != 0; }
    void SetProcessingInstruction(bool on);

    size_t GetAttributeCount() const { return m_items != nullptr ? m_items->attributeCount : 0; }
    CXMLAttribute* GetAttribute(size_t index) const { return static_cast<CXMLAttribute*>(m_items->Slots()[index]); }
    // Appends an attribute (duplicate names are allowed); a null name or value counts as empty.
    CXMLAttribute* AddAttribute(const wchar_t* name, const wchar_t* value);

    size_t GetChildCount() const { return m_items != nullptr ? m_items->childCount : 0; }
    CXMLNode* GetChild(size_t index) const
    {
        return static_cast<CXMLNode*>(m_items->Slots()[m_items->attributeCount + index]);
    }
    // The first child whose name equals name code unit by code unit; children without a name and
    // a null name never match.
    CXMLNode* FindChild(const wchar_t* name) const;
    // Appends node to the children; the node now belongs to this one. A null node is ignored.
    void AddChild(CXMLNode* node);
    void AddChild(std::unique_ptr<CXMLNode> node);

    // A deep copy: name, text (a non-empty one only), attributes, children and the
    // processing-instruction flag; not the decoded bytes. Resets the cursors of the nodes copied.
    std::unique_ptr<CXMLNode> Clone();

    // Replaces the text by the Base64 form of size bytes at data: 1, or 0 with no text when data
    // is null.
    int SetTextBase64(const void* data, size_t size);
    // Decodes the text as Base64 into the decoded-bytes buffer (the bytes, then two zero bytes)
    // and returns the number of bytes; 0 on any failure, the buffer then left as it was.
    size_t GetTextBase64();
    // The bytes of the last successful GetTextBase64, or null.
    const BYTE* GetDecodedBytes() const;

    // Resets a cursor to position 0 over a fresh snapshot and returns it; callers walk a copy.
    const CXMLNodeList<CXMLNode>& ResetChildCursor();
    const CXMLNodeList<CXMLAttribute>& ResetAttributeCursor();

private:
    friend class CXMLParser;
    struct Extras;
    // The block: this header, then capacity pointers, attributeCount attributes followed by
    // childCount children.
    struct Items {
        uint32_t capacity;
        uint32_t attributeCount;
        uint32_t childCount;
        uint32_t processingInstruction;
        Extras* extras;
        void** Slots() { return reinterpret_cast<void**>(this + 1); }
        void* const* Slots() const { return reinterpret_cast<void* const*>(this + 1); }
    };

    // The parser's form: the length characters of name taken from the document.
    CXMLNode(const wchar_t* name, size_t length);

    // Appends an attribute made by the parser, which the block has room for.
    void AdoptAttribute(CXMLAttribute* attribute);
    // The block with room for extra more pointers (and a header when there was none).
    Items& Reserve(size_t extra);
    Items& EnsureItems() { return Reserve(0); }
    Extras& EnsureExtras();
    // Deletes every node below this one, without recursion; the child list is then empty.
    void TakeApartSubtree();
    // Releases the attributes, the extras, the block (kept for its flag when keepFlag is set and
    // the flag is on) and the strings; the children must have been taken out.
    void ReleaseOwn(bool keepFlag);

    const wchar_t* m_name = nullptr;
    wchar_t* m_text = nullptr;
    Items* m_items = nullptr;
};

class CXMLParser {
public:
    // The most elements a parsed document may hold open at once.
    static constexpr size_t kMaxOpenElements = 1024;

    CXMLParser() = default;
    virtual ~CXMLParser();
    CXMLParser(const CXMLParser&) = delete;
    CXMLParser& operator=(const CXMLParser&) = delete;

    // Offered the trimmed, entity-decoded text of each text segment while parsing; returning true
    // stores out instead of text. The base keeps the text.
    virtual bool TransformText(const wchar_t* text, CStringW& out);

    // Reads a NUL-terminated document. 1 when the text was read to its end and held an element:
    // the new tree replaces the old. 0 on failure, the old tree kept; a text without any element
    // also gives 0 but releases the old tree.
    int Parse(const wchar_t* text);
    // The tree as one line of text (empty without a root).
    void Write(CStringW& out) const;

    CXMLNode* GetRoot() const { return m_root.get(); }
    // Replaces the tree by root, which the parser now owns (null leaves no tree).
    void SetRoot(CXMLNode* root);

protected:
    // Changes whenever the root is replaced, so that derived documents can tell a cached view of
    // the tree from the current one.
    uint32_t GetTreeGeneration() const { return m_generation; }

private:
    std::unique_ptr<CXMLNode> m_root;
    uint32_t m_generation = 0;
};

}  // namespace ostra

// Removes, in place, every leading and trailing character of text that occurs in set.
void TrimChars(wchar_t* text, const wchar_t* set);

// Decodes Base64 (RFC 4648, "=" padding) from sourceLength characters at source into at most
// capacity bytes at destination; *outputLength counts the bytes written, also those written before
// an error. E_POINTER for a null pointer or an empty source, E_UNEXPECTED for a character outside
// the alphabet (white space included) or a short group, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)
// when the bytes would not fit; S_OK otherwise. Decoding stops after a group with padding.
HRESULT Base64Decode(BYTE* destination, size_t capacity, size_t* outputLength, const char* source, size_t sourceLength);
// Encodes count (1 to 3) bytes at source as four characters at destination, with "=" padding.
// E_INVALIDARG for another count, E_POINTER for a null pointer.
HRESULT Base64EncodeGroup(char* destination, const BYTE* source, int count);

// folder followed by "LayerArchive\" (no separator is inserted; nothing is created).
CStringW MakeLayerArchivePath(const wchar_t* folder);
