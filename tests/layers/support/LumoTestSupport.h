// Shared pieces of the Lumo page tests: a scratch folder and the bitmap factory per test, layers
// made directly, the styles of a stack by class, and parsed page elements.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/DIBFactory.h"
#include "core/RefPtr.h"
#include "imaging/develop/xml/XMLParser.h"
#include "imaging/layers/stack/EMLayer.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "layers/support/LayerStackTestSupport.h"

namespace lumotest {

using layerstacktest::Coded;
using layerstacktest::Opaque32;
using layerstacktest::Sample;

// An 8-bit grey bitmap whose samples code the column and the memory row.
inline CDIBPtr Grey8(int width, int height, int seed = 0)
{
    return Coded(width, height, 8, [seed](int x, int r, int) { return (x * 5 + r * 9 + seed + 1) & 255; });
}

// A layer (not in any stack) holding the bitmap.
inline CRefPtr<CEMLayer> MakeLayer(const std::wstring& folder, const CDIBPtr& bitmap,
                                   std::shared_ptr<CameraSettings> camera)
{
    CRefPtr<CEMLayer> layer(new CEMLayer(folder, std::move(camera)));
    if (!bitmap.IsNull())
        layer->SetBitmap(bitmap);
    return layer;
}

// The style of the class Style in the stack (at the index of its type).
template <class Style>
Style& StyleAt(CLayerEffectStack& stack)
{
    Style* style = dynamic_cast<Style*>(stack.effects.at(Style::kType).get());
    if (style == nullptr)
        throw std::runtime_error("the stack holds another style at that index");
    return *style;
}

// A parsed page text and its "LumoPageProperties" element (the root, or the root's child after a
// declaration).
class PageText {
public:
    explicit PageText(const std::wstring& text)
    {
        m_parser.Parse(text.c_str());
    }
    ostra::CXMLNode* Element() const
    {
        ostra::CXMLNode* root = m_parser.GetRoot();
        if (root == nullptr)
            return nullptr;
        if (root->IsProcessingInstruction())
            return root->FindChild(L"LumoPageProperties");
        return root;
    }

private:
    ostra::CXMLParser m_parser;
};

class LumoLayerTest : public ::testing::Test {
protected:
    void SetUp() override { InitDIBFactory(); }
    const std::wstring& Folder() const { return m_scratch.Path(); }

    layerstacktest::ScratchFolder m_scratch;
};

}  // namespace lumotest
