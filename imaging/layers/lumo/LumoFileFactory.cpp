/*
 * Turns the pages of an image into a layer stack and layers back into pages. Reading parses a
 * page's property text, looks up its type in the registry, and lets the new page's CheckVersion
 * both validate the element and read its records. LoadDocument then separates the root page from
 * the layer pages, adds the group pages from the root's tree and passes the result to the manager.
 * Writing chooses page types by the kind of layer and brings the bitmaps into their stored form.
 * Reading reports problems as return values, while writing throws the integer -1.
 */
#include "imaging/layers/lumo/LumoFileFactory.h"

#include <new>
#include <utility>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/DIBUtils.h"
#include "core/PixelFormat.h"
#include "core/PixelFormatConversion.h"
#include "core/WinUtils.h"
#include "imaging/filters/framework/AlphaChannel.h"
#include "imaging/layers/adjustments/AdjustmentLayerSettings.h"
#include "imaging/layers/lumo/LumoLayerRecords.h"
#include "imaging/layers/lumo/LumoLegacyDocument.h"
#include "imaging/layers/stack/EMLayer.h"
#include "imaging/layers/stack/EMLayerArchive.h"
#include "imaging/metadata/image/Image.h"

namespace {

// The page element of a parsed page text: the first direct child of the root of that name.
ostra::CXMLNode* PageElementOf(const ostra::CXMLParser& parser)
{
    // BuildXml makes the xml declaration the root node and hangs the page element below it, so the
    // page is looked up one level down.
    return lumovalue::Find(parser.GetRoot(), lumoname::kPageElement);
}

// The nested page elements of a page element (the layer pages the root page's text copies), then
// the page element itself.
std::vector<ostra::CXMLNode*> ElementsToCheck(ostra::CXMLNode* pageElement)
{
    std::vector<ostra::CXMLNode*> elements;
    // The root page's records are children too, so the name decides which children are layer
    // pages; AppendToParent puts their copies at this level.
    for (size_t i = 0; i < pageElement->GetChildCount(); ++i) {
        ostra::CXMLNode* child = pageElement->GetChild(i);
        if (child->GetName() != nullptr && std::wstring_view(child->GetName()) == lumoname::kPageElement)
            elements.push_back(child);
    }
    elements.push_back(pageElement);
    return elements;
}

std::wstring TypeOf(ostra::CXMLNode* pageElement)
{
    // A std::wstring must not be built from a null pointer, hence the fallback when the attribute
    // is missing.
    const wchar_t* type = lumovalue::AttributeValue(pageElement, lumoname::kType);
    return type != nullptr ? type : L"";
}

// Page 0's page-property text, or null when it has none.
const wchar_t* PageText(Image& image, int32_t page)
{
    const wchar_t* text = image.GetPagePropertiesXml(page);
    // Works for whichever page index is passed, as LoadDocument goes through the pages in turn.
    // Empty text counts the same as no text.
    return text != nullptr && text[0] != 0 ? text : nullptr;
}

// Drops the archive's in-memory copies when the call ends, whichever way it ends.
class ArchiveReset {
public:
    explicit ArchiveReset(CEMLayerArchive* archive) : m_archive(archive) {}
    // The loaded state is tested at the end of the call, so an archive that was already loaded on
    // entry is reset as well. A null archive is allowed, for layers without one.
    ~ArchiveReset()
    {
        if (m_archive != nullptr && m_archive->IsLoaded() != 0)
            m_archive->Reset();
    }
    // A copy would reset the same archive a second time.
    ArchiveReset(const ArchiveReset&) = delete;
    ArchiveReset& operator=(const ArchiveReset&) = delete;

private:
    // Borrowed from the layer, which must outlive this object.
    CEMLayerArchive* m_archive;
};

// Inserts the group pages the layer tree names: node k that is a group becomes a group page at
// position k of the list. Positions ascend, so each group lands where its node index says, the
// layer pages filling the places between in their order. kLumoFailed when a group's position lies
// beyond the pages as they stand when it is inserted, or the count differs from the nodes'.
int32_t InsertGroupPages(const std::vector<LayerTreeNodeRecord>& nodes, std::vector<LumoPagePair>& pages)
{
    // For the nodes group, layer, group, layer and the pages A and B, the list grows as G0, then
    // A, then G2, and B is added at the end: four pages for four nodes.
    std::vector<LumoPagePair> merged;
    merged.reserve(nodes.size());
    size_t nextLayerPage = 0;
    for (size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].isGroup == 0)
            continue;
        // Before this insertion the list holds the groups inserted so far and every layer page.
        const size_t standing = merged.size() + (pages.size() - nextLayerPage);
        // This test also keeps the loop below from reading past the end of pages. With the nodes
        // layer, layer, group and a single page, k is 2 but one page stands, so it fails. Pages
        // may already have been moved out by then, so the caller must not use the list after a
        // failure.
        if (k > standing)
            return kLumoFailed;
        while (merged.size() < k)
            merged.push_back(std::move(pages[nextLayerPage++]));
        // A group has no pixels of its own, so its pair carries an empty bitmap.
        merged.emplace_back(CDIBPtr(), MakeLayerGroupPage(nodes[k], static_cast<uint32_t>(k)));
    }
    while (nextLayerPage < pages.size())
        merged.push_back(std::move(pages[nextLayerPage++]));
    pages = std::move(merged);
    // Catches a tree that names more or fewer layers than the document has pages, which the
    // position test alone can miss.
    return pages.size() == nodes.size() ? kLumoOk : kLumoFailed;
}

}  // namespace

CLumoFileFactory::CLumoFileFactory()
{
    // The key is the type name found in the file. A page type without an entry here makes
    // CreatePage return null, which LoadDocument reports as kLumoUnknownType.
    m_registry.emplace(lumoname::kRootPage, std::make_unique<CLumoFileClassFactory<CLumoFileRootPage>>());
    m_registry.emplace(lumoname::kRGBImagePage, std::make_unique<CLumoFileClassFactory<CLumoFileRGBImagePage>>());
    m_registry.emplace(lumoname::kMaskPage, std::make_unique<CLumoFileClassFactory<CLumoFileMaskPage>>());
    m_registry.emplace(lumoname::kAdjustmentLayerPage,
                       std::make_unique<CLumoFileClassFactory<CLumoFileAdjustmentLayerPage>>());
    m_registry.emplace(lumoname::kTextPage, std::make_unique<CLumoFileClassFactory<CLumoFileTextPage>>());
}

CLumoFileFactory::~CLumoFileFactory() = default;

std::unique_ptr<CLumoFilePage> CLumoFileFactory::CreatePage(const std::wstring& typeName) const
{
    const auto found = m_registry.find(typeName);
    // Each call makes a new page, because CheckVersion reads the file's values into the records of
    // that page.
    return found != m_registry.end() ? found->second->CreatePage() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading

int32_t CLumoFileFactory::QuickVersionCheckFile(std::shared_ptr<Image> image)
{
    CDeltaTimer timer(L"QuickVersionCheckFile");
    try {
        if (!image)
            return 0;
        const wchar_t* text = PageText(*image, 0);
        if (text == nullptr)
            return 1;
        ostra::CXMLParser parser;
        if (parser.Parse(text) == 0 || parser.GetRoot() == nullptr)
            return 0;
        ostra::CXMLNode* pageElement = PageElementOf(parser);
        // No page element means the older per-layer form, which LoadDocument can hand on, so it
        // counts as readable.
        if (pageElement == nullptr)
            return 1;
        for (ostra::CXMLNode* element : ElementsToCheck(pageElement)) {
            std::unique_ptr<CLumoFilePage> page = CreatePage(TypeOf(element));
            // One unregistered type is enough to refuse the document here, whereas
            // ReadPageProperties skips such an element.
            if (!page || page->CheckVersion(element) != kLumoOk)
                return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t CLumoFileFactory::ReadPageProperties(std::shared_ptr<Image> image, std::shared_ptr<std::vector<int32_t>> kinds)
{
    if (!kinds)
        return kLumoFailed;
    try {
        // Cleared before the first check, so that an early return leaves no kinds from a previous
        // call.
        kinds->clear();
        if (!image)
            return kLumoFailed;
        const wchar_t* text = PageText(*image, 0);
        // An image without page properties is reported as a single bitmap layer.
        if (text == nullptr) {
            kinds->push_back(kLumoBitmapLayerKind);
            return kLumoOk;
        }
        ostra::CXMLParser parser;
        if (parser.Parse(text) == 0 || parser.GetRoot() == nullptr)
            return kLumoFailed;
        ostra::CXMLNode* pageElement = PageElementOf(parser);
        if (pageElement == nullptr)
            return kLumoOlderForm;
        bool anyRegistered = false;
        for (ostra::CXMLNode* element : ElementsToCheck(pageElement)) {
            const std::wstring type = TypeOf(element);
            std::unique_ptr<CLumoFilePage> page = CreatePage(type);
            // Skipped elements do not fail the call by themselves; it fails at the end if no
            // element had a registered type.
            if (!page)
                continue;
            anyRegistered = true;
            // Nonzero is a failure code. The call must come before the records are looked at
            // below, since it is what reads them from the element.
            if (const int32_t result = page->CheckVersion(element)) {
                kinds->clear();
                return result;
            }
            // An adjustment counts only with its layer record and its settings present; otherwise
            // it adds no kind. Root and mask pages add none either, so the list can be shorter
            // than the list of elements.
            if (type == lumoname::kAdjustmentLayerPage) {
                const auto adjustment = page->FindRecord<CLumoFileAdjustmentPageProperties>();
                if (page->FindRecord<CLumoFileLayerPageProps>() && adjustment && adjustment->settings)
                    kinds->push_back(adjustment->settings->GetType());
            } else if (type == lumoname::kTextPage) {
                kinds->push_back(kLumoTextLayerKind);
            } else if (type == lumoname::kRGBImagePage) {
                kinds->push_back(kLumoBitmapLayerKind);
            }
        }
        return anyRegistered ? kLumoOk : kLumoFailed;
    } catch (...) {
        kinds->clear();
        return kLumoFailed;
    }
}

int32_t CLumoFileFactory::LoadDocument(std::shared_ptr<Image> image, std::shared_ptr<CEMLayerManager> manager,
                                       CDIBPtr& flattened)
{
    try {
        if (!image || !manager)
            return kLumoFailed;
        int32_t result = kLumoOk;
        std::unique_ptr<CLumoFilePage> root;
        std::vector<LumoPagePair> pages;
        const int32_t count = image->GetPageCount();
        for (int32_t i = 0; i < count; ++i) {
            // A page without properties ends the loop, so pages behind it are not read.
            const wchar_t* text = PageText(*image, i);
            if (text == nullptr) {
                // A page without properties: a plain bitmap layer, and the last page read.
                CDIBPtr bitmap = image->GetPageDIB(i);
                if (bitmap.IsNull()) {
                    result = kLumoFailed;
                    break;
                }
                // Assigned before the move on the next line, which takes the bitmap out of this
                // variable.
                flattened = bitmap;
                pages.emplace_back(std::move(bitmap), MakeRGBImagePage());
                result = kLumoOk;
                break;
            }
            ostra::CXMLParser parser;
            if (parser.Parse(text) == 0 || parser.GetRoot() == nullptr) {
                result = kLumoFailed;
                break;
            }
            ostra::CXMLNode* pageElement = PageElementOf(parser);
            if (pageElement == nullptr) {
                // Ends the loop, and the code after it passes the whole image to the legacy
                // loader; pages gathered so far are dropped.
                result = kLumoOlderForm;
                break;
            }
            std::unique_ptr<CLumoFilePage> page = CreatePage(TypeOf(pageElement));
            if (!page) {
                result = kLumoUnknownType;
                break;
            }
            // Validates the element and reads its records before the bitmap is fetched. The
            // records are needed later, such as the layer tree on the root page.
            result = page->CheckVersion(pageElement);
            if (result != kLumoOk)
                break;
            CDIBPtr bitmap = image->GetPageDIB(i);
            if (bitmap.IsNull()) {
                result = kLumoFailed;
                break;
            }
            // A page that is not a layer page is taken as the root, and its bitmap as the
            // flattened image. Should a second one follow, it replaces both.
            if (dynamic_cast<CLumoFileLayerPage*>(page.get()) != nullptr) {
                pages.emplace_back(std::move(bitmap), std::move(page));
            } else {
                root = std::move(page);
                flattened = bitmap;
            }
        }

        // A plain image has no root page and skips this step. With a root but no tree, the layer
        // pages go to the manager as they were read.
        if (result == kLumoOk && root) {
            const auto tree = root->FindRecord<CLumoLayerTreePageProperties>();
            if (tree && !tree->nodes.empty())
                result = InsertGroupPages(tree->nodes, pages);
        }
        // The manager takes over the root and the pages. Its zero answer becomes kLumoRefused,
        // which keeps a refusal apart from a document that could not be read.
        if (result == kLumoOk)
            return manager->LoadFromPages(std::move(root), std::move(pages)) != 0 ? kLumoOk : kLumoRefused;
        if (result == kLumoOlderForm)
            return LoadLegacyDocument(image, manager, flattened);
        return result;
    } catch (...) {
        return kLumoFailed;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

std::unique_ptr<CLumoFilePage> CLumoFileFactory::CreateRootPage(std::wstring applicationName,
                                                                std::wstring applicationVersion,
                                                                const std::vector<LayerTreeNodeRecord>&,
                                                                std::vector<Guideline> guidelines)
{
    try {
        return std::make_unique<CLumoFileRootPage>(std::move(applicationName), std::move(applicationVersion),
                                                   std::move(guidelines));
    } catch (const std::bad_alloc&) {
        // Running out of memory is turned into the integer -1 too, so callers on the write side
        // have one thing to catch.
        throw -1;
    }
}

CDIBPtr CLumoFileFactory::GetLayerPageBitmap(CEMLayer& layer, bool mask, uint32_t keepDeepBitmaps)
{
    CDIBPtr bitmap = mask ? layer.GetMask() : layer.GetBitmap(false);
    // An adjustment layer without a mask ends here, because CreateLayerPage asks for its mask
    // without testing first. For text and bitmap layers addMaskPage tests beforehand.
    if (bitmap.IsNull())
        throw -1;
    if (keepDeepBitmaps == 0 && bitmap->GetFormat() == kPixelFormatRGBA64)
        bitmap = ConvertDIBFormat(bitmap, kPixelFormatBGRA32, nullptr, nullptr);
    else if (mask)
        bitmap = ConvertDIBFormat(bitmap, kPixelFormatGray8, nullptr, nullptr);
    if (bitmap.IsNull())
        throw -1;
    // Done before the alpha steps, so that they and the caller get one contiguous block.
    if (bitmap->IsChunked()) {
        bitmap = MakeContiguousDIB(bitmap);
        if (bitmap.IsNull())
            throw -1;
    }
    // Premultiplying leaves opaque pixels unchanged, so that work is skipped. With alpha zero
    // throughout it would turn every colour to black, so such a bitmap keeps its colours. In
    // between, a value of 200 at alpha 128 becomes about 100.
    if (bitmap->HasAlpha() && !IsAlphaChannelOpaque(bitmap) && !IsAlphaChannelEmpty(bitmap)) {
        bitmap = PremultiplyAlpha(bitmap);
        if (bitmap.IsNull())
            throw -1;
    }
    return bitmap;
}

std::vector<LumoPagePair> CLumoFileFactory::CreateLayerPage(CRefPtr<CEMLayer> layer, uint32_t layerIndex,
                                                            uint32_t keepDeepBitmaps)
{
    std::vector<LumoPagePair> pairs;
    CEMLayer* source = layer.Get();
    if (source == nullptr)
        throw -1;
    CEMLayerArchive* archive = source->GetArchive();
    // Must come before the bitmaps and the mask are asked for below.
    if (archive != nullptr && archive->IsLoaded() == 0)
        archive->Load();
    // Declared outside the try block so that the archive stays loaded until the pairs are
    // complete, and is still reset when a step throws.
    const ArchiveReset reset(archive);
    try {
        const auto addMaskPage = [&] {
            if (!source->GetMask().IsNull())
                pairs.emplace_back(GetLayerPageBitmap(*source, true, keepDeepBitmaps), MakeMaskPage(layer, layerIndex));
        };
        // The mask is the adjustment page's own bitmap, so no separate mask page follows. This
        // kind has to be handled apart from the others, which store their mask as a second page.
        if (source->IsAdjustmentLayer()) {
            pairs.emplace_back(GetLayerPageBitmap(*source, true, keepDeepBitmaps),
                               std::make_unique<CLumoFileAdjustmentLayerPage>(layer, layerIndex));
        } else if (source->IsTextLayer()) {
            pairs.emplace_back(GetLayerPageBitmap(*source, false, keepDeepBitmaps),
                               std::make_unique<CLumoFileTextPage>(layer, layerIndex));
            // The mask page follows its layer's page directly and carries the same layer index.
            addMaskPage();
        } else if (source->m_isGroup == 0) {
            pairs.emplace_back(GetLayerPageBitmap(*source, false, keepDeepBitmaps),
                               std::make_unique<CLumoFileRGBImagePage>(layer, layerIndex));
            addMaskPage();
        }
    } catch (const std::bad_alloc&) {
        throw -1;
    }
    // Still empty for a group, which matches none of the branches above.
    return pairs;
}
