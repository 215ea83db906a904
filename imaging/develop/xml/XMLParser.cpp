#include "imaging/develop/xml/XMLParser.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/WinUtils.h"

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

namespace ostra {

namespace {

constexpr std::wstring_view kBlank = L" \r\n\t";

std::wstring_view Trim(std::wstring_view text, std::wstring_view set)
{
    size_t first = text.find_first_not_of(set);
    if (first == std::wstring_view::npos)
        return std::wstring_view();
    size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

bool StartsWithAt(std::wstring_view text, size_t at, std::wstring_view what)
{
    return text.size() - at >= what.size() && text.compare(at, what.size(), what) == 0;
}

struct Entity {
    std::wstring_view text;
    wchar_t character;
};

// Text content knows "&amp;", "&lt;" and "&gt;"; attribute values exactly the two texts the writer
// makes there, "&quot;" and "&gt;". Any other "&" stays.
constexpr Entity kTextEntities[] = {{L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}};
constexpr Entity kValueEntities[] = {{L"&quot;", L'"'}, {L"&gt;", L'>'}};

// Replaces the entities of the table from left to right; a replaced character is never read again.
template <size_t N>
std::wstring DecodeEntities(std::wstring_view text, const Entity (&entities)[N])
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Entity* match = nullptr;
        if (text[i] == L'&') {
            for (const Entity& entity : entities) {
                if (StartsWithAt(text, i, entity.text)) {
                    match = &entity;
                    break;
                }
            }
        }
        if (match != nullptr) {
            out += match->character;
            i += match->text.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

void AppendEscapedText(std::wstring& out, const std::wstring& text)
{
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        default: out += c; break;
        }
    }
}

void AppendEscapedValue(std::wstring& out, const wchar_t* value)
{
    for (const wchar_t* p = value; *p != 0; ++p) {
        if (*p == L'"')
            out += L"&quot;";
        else if (*p == L'>')
            out += L"&gt;";
        else
            out += *p;
    }
}

bool HasNonEmptyText(const CXMLNode& node)
{
    const wchar_t* text = node.GetText();
    return text != nullptr && text[0] != 0;
}

void WriteOpening(std::wstring& out, const CXMLNode& node)
{
    out += L'<';
    if (node.IsProcessingInstruction())
        out += L'?';
    out += node.GetName();
    for (size_t i = 0; i < node.GetAttributeCount(); ++i) {
        const CXMLAttribute* attribute = node.GetAttribute(i);
        out += L' ';
        out += attribute->GetName();
        out += L"=\"";
        AppendEscapedValue(out, attribute->GetValue());
        out += L'"';
    }
    if (node.IsProcessingInstruction())
        out += L'?';
    if (node.GetChildCount() == 0 && !HasNonEmptyText(node))
        out += L" /";
    out += L'>';
    if (HasNonEmptyText(node))
        AppendEscapedText(out, node.GetText());
}

void WriteClosing(std::wstring& out, const CXMLNode& node)
{
    if (node.IsProcessingInstruction())
        return;
    if (node.GetChildCount() == 0 && !HasNonEmptyText(node))
        return;
    out += L"</";
    out += node.GetName();
    out += L'>';
}

// A copy of the length characters at text and a terminator.
wchar_t* NewText(const wchar_t* text, size_t length)
{
    wchar_t* copy = new wchar_t[length + 1];
    if (length != 0)
        std::wmemcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

wchar_t* NewText(const wchar_t* text) { return NewText(text, std::wcslen(text)); }

// The names that the library's documents give element after element (the typed parameter
// documents' elements and "id", the value lists' elements and attributes): a name equal to one
// of them points to the entry here instead of a copy of its own.
constexpr std::wstring_view kCommonNames[] = {L"id",         L"int",       L"float",      L"string",
                                              L"float-array", L"int-array", L"floatingPoint-array",
                                              L"parameters", L"command",   L"Value",      L"Index", L"Size"};

bool IsCommonName(const wchar_t* name)
{
    for (std::wstring_view common : kCommonNames)
        if (name == common.data())
            return true;
    return false;
}

// The shared entry for the length characters at text, or a copy of them.
const wchar_t* NewName(const wchar_t* text, size_t length)
{
    for (std::wstring_view common : kCommonNames)
        if (common.size() == length && std::wmemcmp(common.data(), text, length) == 0)
            return common.data();
    return NewText(text, length);
}

void ReleaseName(const wchar_t*& name)
{
    if (!IsCommonName(name))
        delete[] name;
    name = nullptr;
}

// Puts fresh in the place of the text at slot, which is released.
void ReplaceText(wchar_t*& slot, wchar_t* fresh)
{
    delete[] slot;
    slot = fresh;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CXMLAttribute

CXMLAttribute::CXMLAttribute(const wchar_t* name, const wchar_t* value)
    : m_name(nullptr), m_value(nullptr)
{
    name = name != nullptr ? name : L"";
    m_name = NewName(name, std::wcslen(name));
    try {
        m_value = NewText(value ? value : L"");
    } catch (...) {
        ReleaseName(m_name);
        throw;
    }
}

CXMLAttribute::CXMLAttribute(std::wstring_view name, std::wstring_view value)
    : m_name(NewName(name.data(), name.size())), m_value(nullptr)
{
    try {
        m_value = NewText(value.data(), value.size());
    } catch (...) {
        ReleaseName(m_name);
        throw;
    }
}

CXMLAttribute::~CXMLAttribute()
{
    ReleaseName(m_name);
    delete[] m_value;
}

void CXMLAttribute::SetValue(const wchar_t* value) { ReplaceText(m_value, NewText(value ? value : L"")); }

// ---------------------------------------------------------------------------------------------
// CXMLNode

// What a node needs only once it is searched with a cursor or its text decoded.
struct CXMLNode::Extras {
    std::unique_ptr<BYTE[]> decoded;
    CXMLNodeList<CXMLAttribute> attributeCursor;
    CXMLNodeList<CXMLNode> childCursor;
};

CXMLNode::CXMLNode(const wchar_t* name) : m_name(name != nullptr ? NewName(name, std::wcslen(name)) : nullptr) {}

CXMLNode::CXMLNode(const wchar_t* name, size_t length) : m_name(NewName(name, length)) {}

CXMLNode::~CXMLNode()
{
    TakeApartSubtree();
    ReleaseOwn(false);
}

CXMLNode::Items& CXMLNode::Reserve(size_t extra)
{
    const size_t used = m_items != nullptr ? size_t{m_items->attributeCount} + m_items->childCount : 0;
    const size_t capacity = m_items != nullptr ? m_items->capacity : 0;
    if (m_items != nullptr && extra <= capacity - used)
        return *m_items;
    constexpr size_t kMaxSlots = UINT32_MAX;
    if (extra > kMaxSlots - used)
        throw std::bad_alloc();
    // Growth by half again keeps the unused room of a long list (and the moment of a move, when
    // old and new blocks are both held) small; a first block is exact.
    size_t grown = used + extra;
    if (m_items != nullptr && capacity + capacity / 2 + 1 > grown)
        grown = capacity + capacity / 2 + 1 <= kMaxSlots ? capacity + capacity / 2 + 1 : kMaxSlots;
    Items* items = new (::operator new(sizeof(Items) + grown * sizeof(void*))) Items{};
    if (m_items != nullptr) {
        *items = *m_items;
        std::memcpy(items->Slots(), m_items->Slots(), used * sizeof(void*));
        ::operator delete(m_items);
    }
    items->capacity = static_cast<uint32_t>(grown);
    m_items = items;
    return *m_items;
}

CXMLNode::Extras& CXMLNode::EnsureExtras()
{
    Items& items = EnsureItems();
    if (items.extras == nullptr)
        items.extras = new Extras();
    return *items.extras;
}

void CXMLNode::ReleaseOwn(bool keepFlag)
{
    if (m_items != nullptr) {
        for (uint32_t i = 0; i < m_items->attributeCount; ++i)
            delete static_cast<CXMLAttribute*>(m_items->Slots()[i]);
        m_items->attributeCount = 0;
        delete m_items->extras;
        m_items->extras = nullptr;
        if (!keepFlag || m_items->processingInstruction == 0) {
            ::operator delete(m_items);
            m_items = nullptr;
        }
    }
    ReleaseName(m_name);
    ReplaceText(m_text, nullptr);
}

void CXMLNode::TakeApartSubtree()
{
    // The subtree is taken apart along one path from this node: the deepest node on it gives up
    // its last child, which joins the path, until a node without children is reached and deleted.
    // The path is as long as the tree is deep, however wide it is.
    if (GetChildCount() != 0) {
        std::vector<CXMLNode*> path{this};
        while (!path.empty()) {
            CXMLNode* node = path.back();
            if (node->GetChildCount() != 0) {
                Items& items = *node->m_items;
                path.push_back(static_cast<CXMLNode*>(items.Slots()[items.attributeCount + items.childCount - 1]));
                --items.childCount;
            } else {
                path.pop_back();
                if (node != this)
                    delete node;
            }
        }
    }
}

void CXMLNode::Destroy()
{
    TakeApartSubtree();
    // The processing-instruction flag is not part of what is released.
    ReleaseOwn(true);
}

void CXMLNode::SetText(const wchar_t* text) { ReplaceText(m_text, text != nullptr ? NewText(text) : nullptr); }

void CXMLNode::SetProcessingInstruction(bool on)
{
    if (on)
        EnsureItems().processingInstruction = 1;
    else if (m_items != nullptr)
        m_items->processingInstruction = 0;
}

void CXMLNode::AdoptAttribute(CXMLAttribute* attribute)
{
    Items& items = *m_items;
    void** slots = items.Slots();
    std::memmove(slots + items.attributeCount + 1, slots + items.attributeCount, items.childCount * sizeof(void*));
    slots[items.attributeCount++] = attribute;
}

CXMLAttribute* CXMLNode::AddAttribute(const wchar_t* name, const wchar_t* value)
{
    auto attribute = std::make_unique<CXMLAttribute>(name, value);
    Reserve(1);
    AdoptAttribute(attribute.get());
    return attribute.release();
}

CXMLNode* CXMLNode::FindChild(const wchar_t* name) const
{
    if (name == nullptr)
        return nullptr;
    for (size_t i = 0; i < GetChildCount(); ++i) {
        const wchar_t* childName = GetChild(i)->GetName();
        if (childName != nullptr && std::wcscmp(childName, name) == 0)
            return GetChild(i);
    }
    return nullptr;
}

void CXMLNode::AddChild(CXMLNode* node) { AddChild(std::unique_ptr<CXMLNode>(node)); }

void CXMLNode::AddChild(std::unique_ptr<CXMLNode> node)
{
    if (node == nullptr)
        return;
    Items& items = Reserve(1);
    items.Slots()[items.attributeCount + items.childCount++] = node.release();
}

std::unique_ptr<CXMLNode> CXMLNode::Clone()
{
    // The copy of one node without its children; a cursor the source has is reset, as a walk of
    // the source would.
    const auto copyNode = [](CXMLNode& source) {
        auto copy = std::make_unique<CXMLNode>(source.GetName());
        if (HasNonEmptyText(source))
            copy->SetText(source.GetText());
        if (source.m_items != nullptr && source.m_items->extras != nullptr)
            source.ResetAttributeCursor();
        if (source.GetAttributeCount() != 0) {
            copy->Reserve(source.GetAttributeCount());
            for (size_t i = 0; i < source.GetAttributeCount(); ++i) {
                auto attribute = std::make_unique<CXMLAttribute>(source.GetAttribute(i)->GetName(),
                                                                 source.GetAttribute(i)->GetValue());
                copy->AdoptAttribute(attribute.release());
            }
        }
        copy->SetProcessingInstruction(source.IsProcessingInstruction());
        return copy;
    };
    std::unique_ptr<CXMLNode> root = copyNode(*this);
    std::vector<std::pair<CXMLNode*, CXMLNode*>> pending{{this, root.get()}};
    while (!pending.empty()) {
        auto [source, copy] = pending.back();
        pending.pop_back();
        if (source->m_items != nullptr && source->m_items->extras != nullptr)
            source->ResetChildCursor();
        if (source->GetChildCount() != 0)
            copy->Reserve(source->GetChildCount());
        for (size_t i = 0; i < source->GetChildCount(); ++i) {
            std::unique_ptr<CXMLNode> childCopy = copyNode(*source->GetChild(i));
            pending.emplace_back(source->GetChild(i), childCopy.get());
            copy->AddChild(std::move(childCopy));
        }
    }
    return root;
}

int CXMLNode::SetTextBase64(const void* data, size_t size)
{
    ReplaceText(m_text, nullptr);
    if (data == nullptr)
        return 0;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // The alphabet is ASCII: each character widens to one UTF-16 unit.
    const size_t length = (size + 2) / 3 * 4;
    wchar_t* text = new wchar_t[length + 1];
    char group[4];
    for (size_t i = 0, at = 0; i < size; i += 3, at += 4) {
        int count = size - i >= 3 ? 3 : static_cast<int>(size - i);
        Base64EncodeGroup(group, bytes + i, count);
        for (int k = 0; k < 4; ++k)
            text[at + k] = static_cast<wchar_t>(static_cast<unsigned char>(group[k]));
    }
    text[length] = 0;
    m_text = text;
    return 1;
}

size_t CXMLNode::GetTextBase64()
{
    if (m_text == nullptr || m_text[0] == 0)
        return 0;
    std::string source = WideToUtf8(m_text, std::wcslen(m_text));
    // Every four characters give at most three bytes.
    const size_t capacity = source.size() / 4 * 3 + 3;
    auto bytes = std::make_unique<BYTE[]>(capacity + 2);
    size_t count = 0;
    if (FAILED(Base64Decode(bytes.get(), capacity, &count, source.data(), source.size())) || count == 0)
        return 0;
    bytes[count] = 0;
    bytes[count + 1] = 0;
    EnsureExtras().decoded = std::move(bytes);
    return count;
}

const BYTE* CXMLNode::GetDecodedBytes() const
{
    return m_items != nullptr && m_items->extras != nullptr ? m_items->extras->decoded.get() : nullptr;
}

const CXMLNodeList<CXMLNode>& CXMLNode::ResetChildCursor()
{
    Extras& extras = EnsureExtras();
    extras.childCursor.Reset(m_items->Slots() + m_items->attributeCount, m_items->childCount);
    return extras.childCursor;
}

const CXMLNodeList<CXMLAttribute>& CXMLNode::ResetAttributeCursor()
{
    Extras& extras = EnsureExtras();
    extras.attributeCursor.Reset(m_items->Slots(), m_items->attributeCount);
    return extras.attributeCursor;
}

// ---------------------------------------------------------------------------------------------
// CXMLParser

CXMLParser::~CXMLParser() = default;

bool CXMLParser::TransformText(const wchar_t*, CStringW&) { return false; }

void CXMLParser::SetRoot(CXMLNode* root)
{
    m_root.reset(root);
    ++m_generation;
}

int CXMLParser::Parse(const wchar_t* text)
{
    if (text == nullptr)
        return 0;
    const std::wstring_view document(text);

    // The first element created becomes the root; a later top-level element is kept here only
    // until the next one starts (the last until the parse ends), so that every node built is
    // released on every path and dropped elements never add up.
    std::unique_ptr<CXMLNode> first;
    std::unique_ptr<CXMLNode> dropped;
    std::vector<CXMLNode*> open;
    std::vector<std::unique_ptr<CXMLAttribute>> attributes;
    size_t position = 0;

    for (;;) {
        const size_t lt = document.find(L'<', position);
        if (lt == std::wstring_view::npos)
            break;

        std::wstring_view segment = Trim(document.substr(position, lt - position), kBlank);
        if (!segment.empty()) {
            if (open.empty())
                return 0;
            std::wstring decoded = DecodeEntities(segment, kTextEntities);
            CStringW transformed;
            if (TransformText(decoded.c_str(), transformed))
                open.back()->SetText(transformed.GetString());
            else
                open.back()->SetText(decoded.c_str());
        }

        const size_t gt = document.find(L'>', lt + 1);
        if (gt == std::wstring_view::npos || gt == lt + 1)
            return 0;
        std::wstring_view tag = document.substr(lt + 1, gt - lt - 1);
        position = gt + 1;

        // An empty-element tag ends in "/": the "/" is removed and the tag trimmed.
        bool empty = false;
        const auto takeEmptyMark = [&] {
            if (empty || tag.empty() || tag.back() != L'/')
                return;
            empty = true;
            tag.remove_suffix(1);
            tag = Trim(tag, kBlank);
        };

        bool processingInstruction = false;
        if (tag.front() == L'?') {
            processingInstruction = true;
            size_t firstKept = tag.find_first_not_of(L'?');
            if (firstKept == std::wstring_view::npos) {
                tag = std::wstring_view();
            } else {
                tag.remove_prefix(firstKept);
                // The writer puts the "/" of a processing instruction without children after its
                // closing "?" ("<?name? />"): the "/" is taken first, so that the "?" before it
                // goes too and the name reads back as written.
                if (tag.front() != L'/')
                    takeEmptyMark();
                const size_t lastKept = tag.find_last_not_of(L'?');
                tag.remove_suffix(lastKept == std::wstring_view::npos ? tag.size() : tag.size() - 1 - lastKept);
            }
        }

        if (!tag.empty() && tag.front() == L'/') {
            if (open.empty())
                return 0;
            open.pop_back();
            continue;
        }

        takeEmptyMark();

        std::unique_ptr<CXMLNode> node;
        const size_t equals = tag.find(L'=');
        if (equals == std::wstring_view::npos) {
            node.reset(new CXMLNode(tag.data(), tag.size()));
        } else {
            const size_t blank = tag.find_first_of(kBlank);
            // A tag with attributes but no white space after its name would give a nameless
            // element, which no reader can find and the writer cannot write: refused.
            if (blank == std::wstring_view::npos)
                return 0;
            node.reset(new CXMLNode(tag.data(), blank));
            // The attributes are gathered first, so that the element's block is made to their
            // number at once.
            attributes.clear();
            size_t at = blank;
            for (;;) {
                const size_t eq = tag.find(L'=', at);
                if (eq == std::wstring_view::npos)
                    break;
                const size_t open1 = tag.find(L'"', eq + 1);
                if (open1 == std::wstring_view::npos)
                    return 0;
                const size_t close1 = tag.find(L'"', open1 + 1);
                if (close1 == std::wstring_view::npos)
                    return 0;
                const std::wstring_view name = Trim(tag.substr(at, eq - at), kBlank);
                const std::wstring value = DecodeEntities(tag.substr(open1 + 1, close1 - open1 - 1), kValueEntities);
                std::unique_ptr<CXMLAttribute> attribute(new CXMLAttribute(name, std::wstring_view(value)));
                attributes.push_back(std::move(attribute));
                at = close1 + 1;
            }
            if (!attributes.empty()) {
                node->Reserve(attributes.size());
                for (std::unique_ptr<CXMLAttribute>& attribute : attributes)
                    node->AdoptAttribute(attribute.release());
                attributes.clear();
            }
        }
        node->SetProcessingInstruction(processingInstruction);

        CXMLNode* created = node.get();
        if (!empty && open.size() >= kMaxOpenElements)
            return 0;
        if (!open.empty())
            open.back()->AddChild(std::move(node));
        else if (!first)
            first = std::move(node);
        else
            dropped = std::move(node);
        if (!empty)
            open.push_back(created);
    }

    // The end of the text: whatever follows the last tag is not examined.
    m_root = std::move(first);
    ++m_generation;
    return m_root ? 1 : 0;
}

void CXMLParser::Write(CStringW& out) const
{
    std::wstring buffer;
    buffer.reserve(1024);
    // Depth first with an explicit stack of (node, next child); nameless nodes are skipped with
    // their subtrees.
    std::vector<std::pair<const CXMLNode*, size_t>> stack;
    if (m_root && m_root->GetName() != nullptr) {
        WriteOpening(buffer, *m_root);
        stack.emplace_back(m_root.get(), 0);
    }
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < node->GetChildCount()) {
            const CXMLNode* child = node->GetChild(next++);
            if (child->GetName() == nullptr)
                continue;
            WriteOpening(buffer, *child);
            stack.emplace_back(child, 0);
            continue;
        }
        WriteClosing(buffer, *node);
        stack.pop_back();
    }
    out = CStringW(std::move(buffer));
}

}  // namespace ostra

// ---------------------------------------------------------------------------------------------
// Free functions of the model

void TrimChars(wchar_t* text, const wchar_t* set)
{
    if (text == nullptr || set == nullptr || set[0] == 0)
        return;
    size_t length = std::wcslen(text);
    size_t first = 0;
    while (first < length && std::wcschr(set, text[first]) != nullptr)
        ++first;
    size_t last = length;
    while (last > first && std::wcschr(set, text[last - 1]) != nullptr)
        --last;
    std::memmove(text, text + first, (last - first) * sizeof(wchar_t));
    text[last - first] = 0;
}

HRESULT Base64Decode(BYTE* destination, size_t capacity, size_t* outputLength, const char* source, size_t sourceLength)
{
    if (destination == nullptr || outputLength == nullptr || source == nullptr || sourceLength == 0)
        return E_POINTER;
    *outputLength = 0;
    size_t consumed = 0;
    while (consumed < sourceLength) {
        int values[4];
        int taken = 0;
        while (taken < 4) {
            if (consumed >= sourceLength)
                return E_UNEXPECTED;
            char c = source[consumed];
            if (c == '=')
                break;
            int v = Base64Value(c);
            if (v < 0)
                return E_UNEXPECTED;
            values[taken++] = v;
            ++consumed;
        }
        if (taken < 2)
            return E_UNEXPECTED;
        BYTE bytes[3];
        bytes[0] = static_cast<BYTE>((values[0] << 2) | (values[1] >> 4));
        if (taken >= 3)
            bytes[1] = static_cast<BYTE>(((values[1] & 0x0F) << 4) | (values[2] >> 2));
        if (taken == 4)
            bytes[2] = static_cast<BYTE>(((values[2] & 0x03) << 6) | values[3]);
        const size_t count = static_cast<size_t>(taken - 1);
        if (capacity - *outputLength < count)
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(destination + *outputLength, bytes, count);
        *outputLength += count;
        if (taken < 4)
            break;
    }
    return S_OK;
}

HRESULT Base64EncodeGroup(char* destination, const BYTE* source, int count)
{
    if (count < 1 || count > 3)
        return E_INVALIDARG;
    if (destination == nullptr || source == nullptr)
        return E_POINTER;
    const unsigned b0 = source[0];
    const unsigned b1 = count > 1 ? source[1] : 0;
    const unsigned b2 = count > 2 ? source[2] : 0;
    destination[0] = kBase64Alphabet[b0 >> 2];
    destination[1] = kBase64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    destination[2] = count > 1 ? kBase64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
    destination[3] = count > 2 ? kBase64Alphabet[b2 & 0x3F] : '=';
    return S_OK;
}

CStringW MakeLayerArchivePath(const wchar_t* folder)
{
    CStringW path(folder);
    path += L"LayerArchive\\";
    return path;
}
