// The XML document model: parsing (with its odd but relied-upon readings), writing, deep trees,
// Base64 node texts, cloning and the small free helpers.
#include "imaging/develop/xml/XMLParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/support/HeapProbe.h"

using ostra::CXMLAttribute;
using ostra::CXMLNode;
using ostra::CXMLParser;

namespace {

// The tree as an S-expression written here, independently of the model's writer:
// (name attr="value" ... 'text' (child) ...), "?" before the name of a processing instruction,
// "<null>" for a missing name.
std::wstring Dump(const CXMLNode* node)
{
    std::wstring out;
    struct Frame {
        const CXMLNode* node;
        size_t next;
    };
    std::vector<Frame> stack;
    auto open = [&](const CXMLNode* n) {
        out += L'(';
        if (n->IsProcessingInstruction())
            out += L'?';
        out += n->GetName() ? n->GetName() : L"<null>";
        for (size_t i = 0; i < n->GetAttributeCount(); ++i) {
            out += L' ';
            out += n->GetAttribute(i)->GetName();
            out += L"=\"";
            out += n->GetAttribute(i)->GetValue();
            out += L'"';
        }
        if (n->GetText()) {
            out += L" '";
            out += n->GetText();
            out += L'\'';
        }
        stack.push_back({n, 0});
    };
    if (node == nullptr)
        return L"<none>";
    open(node);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.node->GetChildCount()) {
            const CXMLNode* child = top.node->GetChild(top.next++);
            out += L' ';
            open(child);
        } else {
            out += L')';
            stack.pop_back();
        }
    }
    return out;
}

std::wstring Written(const CXMLParser& parser)
{
    CStringW out;
    parser.Write(out);
    return out.str();
}

struct DocumentCase {
    const wchar_t* text;
    int result;
    const wchar_t* tree;     // for result 1
    const wchar_t* written;  // for result 1
};

TEST(XmlParser, DocumentsReadAndWriteAsTheModelDefines)
{
    const DocumentCase cases[] = {
        // Attributes with white space around "=" and none between them; closing names are not
        // compared; the later text segment replaces the earlier.
        {L"<a  b = \"1\"c=\"2\">t1<x/>t2</zz>", 1, L"(a b=\"1\" c=\"2\" 't2' (x))", L"<a b=\"1\" c=\"2\">t2<x /></a>"},
        // Only the three entities are decoded in text; writing escapes every & < >.
        {L"<a>&lt;&amp;&quot;</a>", 1, L"(a '<&&quot;')", L"<a>&lt;&amp;&amp;quot;</a>"},
        {L"<a>&gt;&amp;lt;</a>", 1, L"(a '>&lt;')", L"<a>&gt;&amp;lt;</a>"},
        // A comment is an element named by its text; it stays open and takes the next element.
        {L"<!-- note --><a/>", 1, L"(!-- note -- (a))", L"<!-- note --><a /></!-- note -->"},
        // A second top-level element is dropped.
        {L"<a/><b/>", 1, L"(a)", L"<a />"},
        {L"<a></a><b>x</b>", 1, L"(a)", L"<a />"},
        // Failures.
        {L"</a>", 0, nullptr, nullptr},
        {L"x<a/>", 0, nullptr, nullptr},
        {L"<a/>x<b/>", 0, nullptr, nullptr},
        {L"<>", 0, nullptr, nullptr},
        {L"<a b='1'>", 0, nullptr, nullptr},
        {L"<a b=\"1>\">", 0, nullptr, nullptr},
        {L"<a b=\"1\"", 0, nullptr, nullptr},
        {L"<a><b></b></a></a>", 0, nullptr, nullptr},
        // Text after the last tag is not examined; open elements at the end are accepted.
        {L"<a/>x", 1, L"(a)", L"<a />"},
        {L"<a><b>t", 1, L"(a (b))", L"<a><b /></a>"},
        {L"<a><b></a>", 1, L"(a (b))", L"<a><b /></a>"},
        // Declarations: a processing instruction is never closed.
        {L"<?xml version=\"1.0\" encoding=\"utf-8\"?>", 1, L"(?xml version=\"1.0\" encoding=\"utf-8\")",
         L"<?xml version=\"1.0\" encoding=\"utf-8\"? />"},
        {L"<?xml version=\"1.0\"?>\r\n<command><parameters/></command>", 1,
         L"(?xml version=\"1.0\" (command (parameters)))", L"<?xml version=\"1.0\"?><command><parameters /></command>"},
        {L"<?xml?><a/><b/>", 1, L"(?xml (a) (b))", L"<?xml?><a /><b />"},
        // A processing instruction without children is written "<?name? />" and read back so.
        {L"<?pi? />", 1, L"(?pi)", L"<?pi? />"},
        {L"<?pi?/>", 1, L"(?pi)", L"<?pi? />"},
        {L"<?pi ? />", 1, L"(?pi )", L"<?pi ? />"},
        {L"<?pi a=\"1\"? />", 1, L"(?pi a=\"1\")", L"<?pi a=\"1\"? />"},
        {L"<?pi /?>", 1, L"(?pi)", L"<?pi? />"},
        {L"<?" L"?/>", 0, nullptr, nullptr},  // still a closing tag, with nothing open
        // Names: a tag without "=" is named by all of it; an empty-element tag is trimmed.
        {L"<a >t</a>", 1, L"(a  't')", L"<a >t</a >"},
        {L"<a b>", 1, L"(a b)", L"<a b />"},
        {L"<a />", 1, L"(a)", L"<a />"},
        {L"<a\tb=\"1\"/>", 1, L"(a b=\"1\")", L"<a b=\"1\" />"},
        // Values: verbatim except the two texts the writer makes.
        {L"<a b=\"x<y\"/>", 1, L"(a b=\"x<y\")", L"<a b=\"x<y\" />"},
        {L"<a b=\"&amp;\"/>", 1, L"(a b=\"&amp;\")", L"<a b=\"&amp;\" />"},
        {L"<a b=\"&quot;q&quot; &gt; &lt;\"/>", 1, L"(a b=\"\"q\" > &lt;\")", L"<a b=\"&quot;q&quot; &gt; &lt;\" />"},
        {L"<a b=\"\" b=\"2\"/>", 1, L"(a b=\"\" b=\"2\")", L"<a b=\"\" b=\"2\" />"},
        // Text is trimmed of " \r\n\t"; a blank segment changes nothing.
        {L"<a>\r\n\t t u \n</a>", 1, L"(a 't u')", L"<a>t u</a>"},
        {L"<a>t1<x/>  \r\n</a>", 1, L"(a 't1' (x))", L"<a>t1<x /></a>"},
        // A tag with "=" but no white space after its name would be nameless: refused.
        {L"<a=\"1\">", 0, nullptr, nullptr},
        {L"<r><a=\"1\"/></r>", 0, nullptr, nullptr},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "document " << std::string(c.text, c.text + std::wcslen(c.text)));
        CXMLParser parser;
        ASSERT_EQ(parser.Parse(c.text), c.result);
        if (c.result != 1) {
            EXPECT_EQ(parser.GetRoot(), nullptr);
            continue;
        }
        EXPECT_EQ(Dump(parser.GetRoot()), c.tree);
        EXPECT_EQ(Written(parser), c.written);
    }
}

TEST(XmlParser, FailureKeepsTheOldTreeAndATextWithoutElementsReleasesIt)
{
    CXMLParser parser;
    ASSERT_EQ(parser.Parse(L"<old><kept/></old>"), 1);
    CXMLNode* old = parser.GetRoot();
    for (const wchar_t* bad : {L"x<a/>", L"<a><b></b></a></a>", L"<a b='1'/>", L"<a=\"1\"/>", L"<a b=\"1>\"/>"}) {
        EXPECT_EQ(parser.Parse(bad), 0);
        EXPECT_EQ(parser.GetRoot(), old);
        EXPECT_EQ(Dump(parser.GetRoot()), L"(old (kept))");
    }
    EXPECT_EQ(parser.Parse(L"  just text, no element  "), 0);
    EXPECT_EQ(parser.GetRoot(), nullptr);
    EXPECT_EQ(Written(parser), L"");

    ASSERT_EQ(parser.Parse(L"<a/>"), 1);
    EXPECT_EQ(parser.Parse(L""), 0);
    EXPECT_EQ(parser.GetRoot(), nullptr);
}

class UpperCaseParser : public CXMLParser {
public:
    std::vector<std::wstring> offered;
    bool TransformText(const wchar_t* text, CStringW& out) override
    {
        offered.emplace_back(text);
        if (std::wcscmp(text, L"keep") == 0)
            return false;
        std::wstring upper(text);
        for (wchar_t& c : upper)
            c = static_cast<wchar_t>(towupper(c));
        out = CStringW(upper);
        return true;
    }
};

TEST(XmlParser, TransformTextSeesTheDecodedTextAndMayReplaceIt)
{
    UpperCaseParser parser;
    ASSERT_EQ(parser.Parse(L"<a> x&amp;y <b>keep</b>\n</a>"), 1);
    EXPECT_EQ(Dump(parser.GetRoot()), L"(a 'X&Y' (b 'keep'))");
    ASSERT_EQ(parser.offered.size(), 2u);  // blank segments are never offered
    EXPECT_EQ(parser.offered[0], L"x&y");
    EXPECT_EQ(parser.offered[1], L"keep");
}

TEST(XmlParser, OpenElementLimit)
{
    auto nested = [](size_t depth) {
        std::wstring text;
        for (size_t i = 0; i < depth; ++i)
            text += L"<e>";
        text += L"<leaf/>";
        return text;
    };
    CXMLParser parser;
    ASSERT_EQ(parser.Parse(nested(CXMLParser::kMaxOpenElements).c_str()), 1);
    size_t depth = 0;
    for (const CXMLNode* n = parser.GetRoot(); n->GetChildCount() != 0; n = n->GetChild(0))
        ++depth;
    EXPECT_EQ(depth, CXMLParser::kMaxOpenElements);

    ASSERT_EQ(parser.Parse(L"<old/>"), 1);
    EXPECT_EQ(parser.Parse(nested(CXMLParser::kMaxOpenElements + 1).c_str()), 0);
    EXPECT_EQ(parser.Parse(nested(200000).c_str()), 0);
    EXPECT_EQ(Dump(parser.GetRoot()), L"(old)");
    // Closed elements do not count: many siblings in sequence are fine.
    std::wstring wide = L"<r>";
    for (int i = 0; i < 5000; ++i)
        wide += L"<e></e>";
    wide += L"</r>";
    ASSERT_EQ(parser.Parse(wide.c_str()), 1);
    EXPECT_EQ(parser.GetRoot()->GetChildCount(), 5000u);
}

TEST(XmlParser, DeepTreesBuiltByCodeWriteCloneAndDestroyWithoutRecursion)
{
    const size_t depth = 200000;
    auto parser = std::make_unique<CXMLParser>();
    parser->SetRoot(new CXMLNode(L"n"));
    CXMLNode* tip = parser->GetRoot();
    for (size_t i = 1; i < depth; ++i) {
        CXMLNode* child = new CXMLNode(L"n");
        tip->AddChild(child);
        tip = child;
    }
    tip->SetText(L"end");

    CStringW written;
    parser->Write(written);
    // depth - 1 levels of "<n>" ... "</n>" around the innermost "<n>end</n>".
    const size_t expected = (depth - 1) * 7 + 10;
    ASSERT_EQ(static_cast<size_t>(written.GetLength()), expected);
    EXPECT_EQ(written.str().substr(0, 6), L"<n><n>");
    EXPECT_EQ(written.str().substr(expected - 20), L"</n></n></n></n></n>");
    EXPECT_NE(written.str().find(L"<n>end</n>"), std::wstring::npos);

    std::unique_ptr<CXMLNode> copy = parser->GetRoot()->Clone();
    size_t copyDepth = 1;
    const CXMLNode* n = copy.get();
    for (; n->GetChildCount() == 1; n = n->GetChild(0))
        ++copyDepth;
    EXPECT_EQ(copyDepth, depth);
    EXPECT_STREQ(n->GetText(), L"end");

    copy.reset();
    parser.reset();  // both trees destroyed here
    SUCCEED();
}

TEST(XmlParser, WriteSkipsNamelessNodesWithTheirSubtrees)
{
    CXMLParser parser;
    auto* root = new CXMLNode(L"r");
    root->AddChild(new CXMLNode(L"a"));
    auto* nameless = new CXMLNode(nullptr);
    nameless->AddChild(new CXMLNode(L"hidden"));
    nameless->SetText(L"lost");
    root->AddChild(nameless);
    root->AddChild(new CXMLNode(L"b"));
    parser.SetRoot(root);
    EXPECT_EQ(Written(parser), L"<r><a /><b /></r>");

    parser.SetRoot(new CXMLNode(nullptr));
    EXPECT_EQ(Written(parser), L"");
}

TEST(XmlParser, EmptyTextIsWrittenSelfClosingAndAttributeQuotesAndBracketsAreEscaped)
{
    CXMLParser parser;
    auto* root = new CXMLNode(L"r");
    root->SetText(L"");
    root->AddAttribute(L"v", L"say \"hi\" > & <");
    parser.SetRoot(root);
    const std::wstring text = Written(parser);
    EXPECT_EQ(text, L"<r v=\"say &quot;hi&quot; &gt; & <\" />");
    CXMLParser back;
    ASSERT_EQ(back.Parse(text.c_str()), 1);
    EXPECT_EQ(Dump(back.GetRoot()), L"(r v=\"say \"hi\" > & <\")");
}

// ---------------------------------------------------------------------------------------------
// Random trees and mutated documents

bool SameTree(const CXMLNode* a, const CXMLNode* b, std::wstring& why)
{
    std::vector<std::pair<const CXMLNode*, const CXMLNode*>> pending{{a, b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        auto same = [](const wchar_t* p, const wchar_t* q) {
            return (p == nullptr) == (q == nullptr) && (p == nullptr || std::wcscmp(p, q) == 0);
        };
        if (!same(x->GetName(), y->GetName()) || !same(x->GetText(), y->GetText()) ||
            x->IsProcessingInstruction() != y->IsProcessingInstruction() ||
            x->GetAttributeCount() != y->GetAttributeCount() || x->GetChildCount() != y->GetChildCount()) {
            why = Dump(x) + L"\n  versus\n" + Dump(y);
            return false;
        }
        for (size_t i = 0; i < x->GetAttributeCount(); ++i) {
            if (std::wcscmp(x->GetAttribute(i)->GetName(), y->GetAttribute(i)->GetName()) != 0 ||
                std::wcscmp(x->GetAttribute(i)->GetValue(), y->GetAttribute(i)->GetValue()) != 0) {
                why = std::wstring(L"attribute of ") + x->GetName();
                return false;
            }
        }
        for (size_t i = 0; i < x->GetChildCount(); ++i)
            pending.emplace_back(x->GetChild(i), y->GetChild(i));
    }
    return true;
}

class TreeMaker {
public:
    explicit TreeMaker(uint32_t seed) : m_random(seed) {}

    std::unique_ptr<CXMLNode> Make(int depth)
    {
        auto node = std::make_unique<CXMLNode>(Name().c_str());
        const int attributes = Pick(0, 3);
        for (int i = 0; i < attributes; ++i)
            node->AddAttribute(Name().c_str(), Value().c_str());
        if (Pick(0, 2) != 0)
            node->SetText(Text().c_str());
        if (depth > 0) {
            const int children = Pick(0, 4);
            for (int i = 0; i < children; ++i)
                node->AddChild(Make(depth - 1));
        }
        return node;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    wchar_t Printable()
    {
        // Printable ASCII, now and then a character beyond it.
        static const wchar_t extra[] = {L'\u00e9', L'\u20ac', L'\u4e2d', L'\u00a0'};
        if (Pick(0, 15) == 0)
            return extra[Pick(0, 3)];
        return static_cast<wchar_t>(Pick(0x20, 0x7E));
    }
    std::wstring Name()
    {
        static const wchar_t first[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
        static const wchar_t rest[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789.-";
        std::wstring name(1, first[Pick(0, 52)]);
        const int length = Pick(0, 6);
        for (int i = 0; i < length; ++i)
            name += rest[Pick(0, 64)];
        return name;
    }
    std::wstring Value()
    {
        for (;;) {
            std::wstring value;
            const int length = Pick(0, 12);
            for (int i = 0; i < length; ++i) {
                // Lean on the characters that matter to the syntax.
                static const wchar_t special[] = L"\"<>&=/? ;";
                value += Pick(0, 2) == 0 ? special[Pick(0, 8)] : Printable();
            }
            if (value.find(L"&quot;") == std::wstring::npos && value.find(L"&gt;") == std::wstring::npos)
                return value;
        }
    }
    std::wstring Text()
    {
        for (;;) {
            std::wstring text;
            const int length = Pick(1, 12);
            for (int i = 0; i < length; ++i) {
                static const wchar_t special[] = L"<>&;\"= \t";
                text += Pick(0, 2) == 0 ? special[Pick(0, 7)] : Printable();
            }
            const size_t first = text.find_first_not_of(L" \r\n\t");
            if (first == 0 && text.find_last_not_of(L" \r\n\t") == text.size() - 1)
                return text;
        }
    }

    std::mt19937 m_random;
};

TEST(XmlParser, RandomTreesWriteAndReadBackUnchanged)
{
    TreeMaker maker(20261228u);
    for (int round = 0; round < 300; ++round) {
        CXMLParser original;
        original.SetRoot(maker.Make(4).release());
        const std::wstring text = Written(original);
        CXMLParser back;
        ASSERT_EQ(back.Parse(text.c_str()), 1) << "round " << round;
        std::wstring why;
        ASSERT_TRUE(SameTree(original.GetRoot(), back.GetRoot(), why))
            << "round " << round << ": " << std::string(why.begin(), why.end());
        EXPECT_EQ(Written(back), text);
    }
}

TEST(XmlParser, ProcessingInstructionsReadBackAsWritten)
{
    // Processing instructions with and without attributes and children: each writes and reads back
    // to the same tree, and writes the same text again. One with children can only be the root (a
    // processing instruction is never closed, so what follows it becomes its children); one without
    // is also tried between two elements.
    const struct {
        const wchar_t* name;
        int attributes;
        int children;
    } cases[] = {{L"pi", 0, 0}, {L"pi", 1, 0}, {L"pi", 0, 1}, {L"pi", 2, 2}, {L"a b", 0, 0}, {L"x-y.z", 0, 0}};
    for (const auto& c : cases) {
        for (bool asRoot : {true, false}) {
            if (!asRoot && c.children != 0)
                continue;
            auto pi = std::make_unique<CXMLNode>(c.name);
            pi->SetProcessingInstruction(true);
            for (int a = 0; a < c.attributes; ++a)
                pi->AddAttribute((L"k" + std::to_wstring(a)).c_str(), L"v");
            for (int k = 0; k < c.children; ++k)
                pi->AddChild(new CXMLNode((L"c" + std::to_wstring(k)).c_str()));
            CXMLParser original;
            if (asRoot) {
                original.SetRoot(pi.release());
            } else {
                auto* root = new CXMLNode(L"r");
                root->AddChild(std::move(pi));
                root->AddChild(new CXMLNode(L"after"));
                original.SetRoot(root);
            }
            const std::wstring text = Written(original);
            SCOPED_TRACE(testing::Message() << std::string(text.begin(), text.end()));
            CXMLParser back;
            ASSERT_EQ(back.Parse(text.c_str()), 1);
            std::wstring why;
            EXPECT_TRUE(SameTree(original.GetRoot(), back.GetRoot(), why)) << std::string(why.begin(), why.end());
            EXPECT_EQ(Written(back), text);
        }
    }
    // The declaration the library writes before its documents keeps its text.
    CXMLParser declared;
    auto* declaration = new CXMLNode(L"xml");
    declaration->SetProcessingInstruction(true);
    declaration->AddAttribute(L"version", L"1.0");
    declaration->AddAttribute(L"encoding", L"utf-8");
    declaration->AddChild(new CXMLNode(L"command"));
    declared.SetRoot(declaration);
    EXPECT_EQ(Written(declared), L"<?xml version=\"1.0\" encoding=\"utf-8\"?><command />");
}

TEST(XmlParser, MutatedDocumentsNeverCrashAndFailuresKeepTheTree)
{
    const std::wstring seeds[] = {
        L"<?xml version=\"1.0\" encoding=\"utf-8\"?><command><parameters><int id=\"A\">5</int>"
        L"<string id=\"s\">a &amp; b</string></parameters></command>",
        L"<a  b = \"1\"c=\"2\">t1<x/>t2</zz>",
        L"<r><!-- c --><e k=\"v\"/><e>&lt;&gt;</e></r>",
    };
    static const wchar_t pieces[] = L"<>/=\"'?!& \r\n\tax1;";
    std::mt19937 random(4242u);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    CXMLParser parser;
    ASSERT_EQ(parser.Parse(L"<sentinel/>"), 1);
    for (int round = 0; round < 3000; ++round) {
        std::wstring text = seeds[pick(3)];
        const size_t edits = 1 + pick(6);
        for (size_t e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = pick(text.size());
            switch (pick(4)) {
            case 0: text.erase(at, 1); break;
            case 1: text.insert(at, 1, pieces[pick(std::size(pieces) - 1)]); break;
            case 2: text[at] = pieces[pick(std::size(pieces) - 1)]; break;
            default: text.insert(at, text.substr(pick(text.size()), pick(8))); break;
            }
        }
        CXMLNode* before = parser.GetRoot();
        const std::wstring beforeText = before ? Written(parser) : L"";
        const int result = parser.Parse(text.c_str());
        if (result == 1) {
            ASSERT_NE(parser.GetRoot(), nullptr);
            CStringW written;
            parser.Write(written);
            std::unique_ptr<CXMLNode> copy = parser.GetRoot()->Clone();
            ASSERT_NE(copy, nullptr);
        } else if (parser.GetRoot() != nullptr) {
            ASSERT_EQ(parser.GetRoot(), before);
            ASSERT_EQ(Written(parser), beforeText);
        }
        if (parser.GetRoot() == nullptr) {
            ASSERT_EQ(parser.Parse(L"<sentinel/>"), 1);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Base64 texts

std::vector<BYTE> DecodedBytes(CXMLNode& node, size_t count)
{
    const BYTE* bytes = node.GetDecodedBytes();
    return bytes ? std::vector<BYTE>(bytes, bytes + count) : std::vector<BYTE>();
}

TEST(XmlBase64, TextOfUtf16StringRoundTripsWithTwoZeroBytes)
{
    CXMLNode node(L"Text");
    const wchar_t hi[] = L"hi";
    ASSERT_EQ(node.SetTextBase64(hi, 4), 1);
    EXPECT_STREQ(node.GetText(), L"aABpAA==");
    ASSERT_EQ(node.GetTextBase64(), 4u);
    EXPECT_EQ(DecodedBytes(node, 6), (std::vector<BYTE>{'h', 0, 'i', 0, 0, 0}));
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(node.GetDecodedBytes()), L"hi");
}

TEST(XmlBase64, EncodesTheRfcVectors)
{
    const std::pair<const char*, const wchar_t*> vectors[] = {
        {"", L""},         {"f", L"Zg=="},         {"fo", L"Zm8="},        {"foo", L"Zm9v"},
        {"foob", L"Zm9vYg=="}, {"fooba", L"Zm9vYmE="}, {"foobar", L"Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        CXMLNode node(L"b");
        ASSERT_EQ(node.SetTextBase64(plain, std::strlen(plain)), 1);
        EXPECT_STREQ(node.GetText(), encoded);
        const size_t length = std::strlen(plain);
        ASSERT_EQ(node.GetTextBase64(), length);
        if (length != 0) {
            std::vector<BYTE> expected(plain, plain + length);
            expected.push_back(0);
            expected.push_back(0);
            EXPECT_EQ(DecodedBytes(node, length + 2), expected);
        }
    }
    CXMLNode node(L"b");
    node.SetText(L"old");
    EXPECT_EQ(node.SetTextBase64(nullptr, 3), 0);
    EXPECT_EQ(node.GetText(), nullptr);
}

TEST(XmlBase64, EveryByteValueRoundTrips)
{
    std::vector<BYTE> data(1000);
    std::mt19937 random(7u);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = i < 256 ? static_cast<BYTE>(i) : static_cast<BYTE>(random());
    for (size_t length : {1u, 2u, 3u, 256u, 999u, 1000u}) {
        CXMLNode node(L"b");
        node.SetTextBase64(data.data(), length);
        EXPECT_EQ(node.GetText() ? std::wcslen(node.GetText()) : 0u, (length + 2) / 3 * 4);
        ASSERT_EQ(node.GetTextBase64(), length);
        EXPECT_EQ(DecodedBytes(node, length), std::vector<BYTE>(data.begin(), data.begin() + length));
    }
}

TEST(XmlBase64, DecodingFailuresLeaveTheBytesAsTheyWere)
{
    struct Case {
        const wchar_t* text;
        size_t bytes;
    };
    const Case cases[] = {
        {L"QQ==", 1},          {L"QQ=", 1},        {L"QUI=", 2},          {L"QUJD", 3},
        {L"QQ==\r\n", 1},      {L"QQ==garbage", 1}, {L"QQ", 0},           {L"QUJDQQ", 0},
        {L"QUJD\nQQ==", 0},    {L"Q===", 0},        {L"====", 0},         {L" QQ==", 0},
        {L"QQ-=", 0},          {L"\u00e9QQ==", 0},  {L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text of " << std::wcslen(c.text) << " characters, case "
                                        << (&c - cases));
        CXMLNode node(L"b");
        node.SetText(L"WFla");  // "XYZ"
        ASSERT_EQ(node.GetTextBase64(), 3u);
        const BYTE* before = node.GetDecodedBytes();
        node.SetText(c.text);
        EXPECT_EQ(node.GetTextBase64(), c.bytes);
        if (c.bytes == 0) {
            EXPECT_EQ(node.GetDecodedBytes(), before);
            EXPECT_EQ(DecodedBytes(node, 5), (std::vector<BYTE>{'X', 'Y', 'Z', 0, 0}));
        } else {
            EXPECT_EQ(node.GetDecodedBytes()[0], 'A');
            EXPECT_EQ(node.GetDecodedBytes()[c.bytes], 0);
            EXPECT_EQ(node.GetDecodedBytes()[c.bytes + 1], 0);
        }
    }
    CXMLNode empty(L"b");
    EXPECT_EQ(empty.GetTextBase64(), 0u);
    EXPECT_EQ(empty.GetDecodedBytes(), nullptr);
}

TEST(XmlBase64, DecoderResultsAndItsCapacity)
{
    BYTE out[8];
    size_t length = 99;
    EXPECT_EQ(Base64Decode(nullptr, 8, &length, "QQ==", 4), E_POINTER);
    EXPECT_EQ(Base64Decode(out, 8, &length, nullptr, 4), E_POINTER);
    EXPECT_EQ(Base64Decode(out, 8, &length, "QQ==", 0), E_POINTER);
    EXPECT_EQ(Base64Decode(out, 8, nullptr, "QQ==", 4), E_POINTER);
    EXPECT_EQ(static_cast<uint32_t>(E_POINTER), 0x80004003u);
    EXPECT_EQ(static_cast<uint32_t>(E_UNEXPECTED), 0x8000FFFFu);
    EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);

    // Bytes decoded before an error stay counted.
    EXPECT_EQ(Base64Decode(out, 8, &length, "QUJD*UJD", 8), E_UNEXPECTED);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(out, "ABC", 3), 0);

    // "ABCDEF" needs six bytes: with room for four the decoder stops after the first group and
    // never touches the bytes beyond its capacity.
    std::memset(out, 0xEE, sizeof(out));
    EXPECT_EQ(Base64Decode(out, 4, &length, "QUJDREVG", 8), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(out[3], 0xEE);
    EXPECT_EQ(out[4], 0xEE);
    EXPECT_EQ(Base64Decode(out, 6, &length, "QUJDREVG", 8), S_OK);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(std::memcmp(out, "ABCDEF", 6), 0);
    EXPECT_EQ(out[6], 0xEE);
    EXPECT_EQ(Base64Decode(out, 0, &length, "QQ==", 4), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 0u);
}

TEST(XmlBase64, EncodeGroupArguments)
{
    char group[5] = {};
    const BYTE bytes[3] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(Base64EncodeGroup(group, bytes, 0), E_INVALIDARG);
    EXPECT_EQ(Base64EncodeGroup(group, bytes, 4), E_INVALIDARG);
    EXPECT_EQ(Base64EncodeGroup(nullptr, bytes, 3), E_POINTER);
    EXPECT_EQ(Base64EncodeGroup(group, nullptr, 3), E_POINTER);
    ASSERT_EQ(Base64EncodeGroup(group, bytes, 3), S_OK);
    EXPECT_STREQ(group, "+/+/");
    ASSERT_EQ(Base64EncodeGroup(group, bytes, 1), S_OK);
    EXPECT_STREQ(group, "+w==");
}

// ---------------------------------------------------------------------------------------------
// Clone, cursors and free helpers

TEST(XmlNode, CloneCopiesTheTreeButNotTheDecodedBytes)
{
    CXMLNode source(L"s");
    source.SetProcessingInstruction(true);
    source.AddAttribute(L"a", L"1");
    source.AddAttribute(L"b", L"2");
    source.SetText(L"QQ==");
    ASSERT_EQ(source.GetTextBase64(), 1u);
    auto* empty = new CXMLNode(L"empty");
    empty->SetText(L"");
    source.AddChild(empty);
    auto* full = new CXMLNode(L"full");
    full->SetText(L"t");
    full->AddChild(new CXMLNode(L"leaf"));
    source.AddChild(full);

    std::unique_ptr<CXMLNode> copy = source.Clone();
    EXPECT_EQ(Dump(copy.get()), L"(?s a=\"1\" b=\"2\" 'QQ==' (empty) (full 't' (leaf)))");
    EXPECT_EQ(copy->GetChild(0)->GetText(), nullptr);
    EXPECT_TRUE(copy->IsProcessingInstruction());
    EXPECT_FALSE(copy->GetChild(1)->IsProcessingInstruction());
    EXPECT_EQ(copy->GetDecodedBytes(), nullptr);

    copy->GetChild(1)->SetText(L"changed");
    copy->GetChild(1)->AddChild(new CXMLNode(L"more"));
    EXPECT_EQ(Dump(&source), L"(?s a=\"1\" b=\"2\" 'QQ==' (empty '') (full 't' (leaf)))");
}

TEST(XmlNode, CursorWalksASnapshot)
{
    CXMLNode node(L"n");
    for (const wchar_t* name : {L"a", L"b", L"c"})
        node.AddChild(new CXMLNode(name));
    ostra::CXMLNodeList<CXMLNode> walk = node.ResetChildCursor();
    node.AddChild(new CXMLNode(L"d"));  // not in the snapshot
    std::wstring seen;
    for (CXMLNode* child = walk.GetFirst(); child != nullptr; child = walk.GetNext())
        seen += child->GetName();
    EXPECT_EQ(seen, L"abc");
    EXPECT_EQ(walk.GetPosition(), 2);
    EXPECT_EQ(walk.GetNext(), nullptr);
    EXPECT_EQ(walk.GetFirst()->GetName(), std::wstring(L"a"));
    EXPECT_EQ(walk.GetPosition(), 0);

    ostra::CXMLNodeList<CXMLAttribute> none = node.ResetAttributeCursor();
    EXPECT_EQ(none.GetFirst(), nullptr);
    EXPECT_EQ(none.GetNext(), nullptr);
}

TEST(XmlNode, AttributesAndChildrenInAnyOrderKeepTheirPlacesAndAddresses)
{
    // Attributes added after children go before them in the node's one list; every element
    // handed out earlier stays where it was.
    CXMLNode node(L"n");
    CXMLNode* first = new CXMLNode(L"c0");
    node.AddChild(first);
    CXMLAttribute* a = node.AddAttribute(L"a", L"1");
    std::vector<CXMLNode*> children{first};
    std::vector<CXMLAttribute*> attributes{a};
    for (int i = 1; i < 40; ++i) {
        auto* child = new CXMLNode((L"c" + std::to_wstring(i)).c_str());
        node.AddChild(child);
        children.push_back(child);
        if (i % 3 == 0)
            attributes.push_back(node.AddAttribute((L"a" + std::to_wstring(i)).c_str(), nullptr));
    }
    a->SetValue(L"changed");
    ASSERT_EQ(node.GetChildCount(), children.size());
    ASSERT_EQ(node.GetAttributeCount(), attributes.size());
    for (size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(node.GetChild(i), children[i]);
        EXPECT_EQ(node.GetChild(i)->GetName(), L"c" + std::to_wstring(i));
    }
    for (size_t i = 0; i < attributes.size(); ++i)
        EXPECT_EQ(node.GetAttribute(i), attributes[i]);
    EXPECT_STREQ(node.GetAttribute(0)->GetValue(), L"changed");
    EXPECT_STREQ(node.GetAttribute(1)->GetName(), L"a3");
    EXPECT_STREQ(node.GetAttribute(1)->GetValue(), L"");
    EXPECT_EQ(node.FindChild(L"c39"), children.back());
    EXPECT_EQ(node.ResetAttributeCursor().GetCount(), attributes.size());
    EXPECT_EQ(node.ResetChildCursor().GetCount(), children.size());

    // Destroy releases everything but the processing-instruction flag; the node can be filled
    // again.
    node.SetProcessingInstruction(true);
    node.Destroy();
    EXPECT_EQ(node.GetName(), nullptr);
    EXPECT_EQ(node.GetChildCount(), 0u);
    EXPECT_EQ(node.GetAttributeCount(), 0u);
    EXPECT_TRUE(node.IsProcessingInstruction());
    node.AddAttribute(L"x", L"y");
    node.AddChild(new CXMLNode(L"again"));
    EXPECT_EQ(Dump(&node), L"(?<null> x=\"y\" (again))");
    node.SetProcessingInstruction(false);
    EXPECT_FALSE(node.IsProcessingInstruction());
}

TEST(XmlParser, ATreeHoldsAFewTimesTheTextItWasReadFrom)
{
    // Wide documents of small elements: the tree, and the most the parse holds on its way, stay
    // within four times the document's UTF-16 size, and the tree is the document's.
    struct Case {
        const wchar_t* what;
        std::wstring (*element)(int);
    };
    const Case cases[] = {
        {L"leaves with names of their own", [](int i) { return L"<n" + std::to_wstring(i) + L"/>"; }},
        {L"typed parameters",
         [](int i) { return L"<int id=\"Key" + std::to_wstring(i) + L"\">" + std::to_wstring(i) + L"</int>"; }},
    };
    constexpr int kElements = 50000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.what, c.what + std::wcslen(c.what)));
        std::wstring text = L"<?xml version=\"1.0\"?><command><parameters>";
        for (int i = 0; i < kElements; ++i)
            text += c.element(i);
        text += L"</parameters></command>";
        const double bytes = static_cast<double>(text.size() * sizeof(wchar_t));

        CXMLParser parser;
        size_t peak = 0;
        long long held = 0;
        {
            testsupport::HeapProbe probe;
            ASSERT_EQ(parser.Parse(text.c_str()), 1);
            peak = probe.Peak();
            held = probe.Held();
        }
        EXPECT_LE(static_cast<double>(held), 4.0 * bytes);
        EXPECT_LE(static_cast<double>(peak), 4.0 * bytes);

        const CXMLNode* parameters = parser.GetRoot()->GetChild(0)->GetChild(0);
        ASSERT_EQ(parameters->GetChildCount(), static_cast<size_t>(kElements));
        for (int i : {0, 1, 12345, kElements - 1}) {
            CXMLParser one;
            ASSERT_EQ(one.Parse(c.element(i).c_str()), 1);
            EXPECT_EQ(Dump(parameters->GetChild(static_cast<size_t>(i))), Dump(one.GetRoot()));
        }
        // Releasing the tree gives back what it held.
        testsupport::HeapProbe probe;
        parser.SetRoot(nullptr);
        EXPECT_EQ(probe.Held(), -held);
    }
}

TEST(XmlNode, FindChildComparesWholeNamesExactly)
{
    CXMLNode node(L"n");
    node.AddChild(new CXMLNode(nullptr));
    node.AddChild(new CXMLNode(L"Value"));
    node.AddChild(new CXMLNode(L"value"));
    auto* second = new CXMLNode(L"value");
    node.AddChild(second);
    EXPECT_EQ(node.FindChild(L"value"), node.GetChild(2));
    EXPECT_EQ(node.FindChild(L"Value"), node.GetChild(1));
    EXPECT_EQ(node.FindChild(L"valu"), nullptr);
    EXPECT_EQ(node.FindChild(nullptr), nullptr);
}

TEST(XmlFreeFunctions, TrimCharsWorksInPlace)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* set;
        const wchar_t* result;
    };
    const Case cases[] = {
        {L" \t a b \r\n", L" \r\n\t", L"a b"}, {L"xxaxx", L"x", L"a"}, {L"xxxx", L"x", L""},
        {L"abc", L"", L"abc"},                 {L"", L"x", L""},      {L"?xml?", L"?", L"xml"},
    };
    for (const Case& c : cases) {
        wchar_t buffer[32];
        std::wcscpy(buffer, c.text);
        TrimChars(buffer, c.set);
        EXPECT_STREQ(buffer, c.result);
    }
}

TEST(XmlFreeFunctions, LayerArchivePathAppendsWithoutASeparator)
{
    EXPECT_EQ(MakeLayerArchivePath(L"C:\\Swap\\"), L"C:\\Swap\\LayerArchive\\");
    EXPECT_EQ(MakeLayerArchivePath(L"C:\\Swap"), L"C:\\SwapLayerArchive\\");
    EXPECT_EQ(MakeLayerArchivePath(L""), L"LayerArchive\\");
}

}  // namespace
