// The page-property texts as the export writes them, each compared whole with a text written out
// here by hand: a bitmap layer page, a mask page, a text page, an Exposure adjustment page and a
// root page with two layer pages appended.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/PixelFormat.h"
#include "imaging/layers/adjustments/AdjustmentLayerExposureSettings.h"
#include "imaging/layers/lumo/LumoFileFactory.h"
#include "imaging/layers/stack/CameraSettings.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "layers/support/LayerXmlSupport.h"
#include "layers/support/LumoTestSupport.h"

using namespace lumotest;

namespace {

// Adds no members to its base. The tests below share no layers: each builds its own layer and
// factory, turns the layer into pages and compares the serialised text character by character, so
// element order, number format and escaping are all fixed by them.
class LumoPageGoldenTest : public LumoLayerTest {};

// The bitmap layer of the first golden text: named "Sky" (Base64 of its UTF-16LE units
// "UwBrAHkA"), 60 %, Multiply, clipped, a matrix, camera facts and a drop shadow.
CRefPtr<CEMLayer> SkyLayer(const std::wstring& folder)
{
    // The focal distance is left unset, so the 1000 in the expected text is the default of
    // CameraSettings. A layer made without camera facts writes 0 there instead, as the text page
    // shows.
    auto camera = std::make_shared<CameraSettings>();
    camera->focalLength = 23.5;
    camera->aperture = 2.0;
    camera->lensModel = L"XF23mm F2";
    camera->cameraMake = L"FUJIFILM";
    // The angle brackets and the ampersand are there to exercise escaping: camera texts are
    // written as plain XML text, unlike the name, which is Base64.
    camera->cameraModel = L"X-T3 <A&B>";
    // A float, unlike the focal length: 0.004 has no exact float form, and written with twelve
    // decimals it comes out as 0.004000000190.
    camera->shutterSpeed = 0.004f;
    camera->isoValue = 200;
    camera->fNumber = 2.8;
    CRefPtr<CEMLayer> layer = MakeLayer(folder, Opaque32(4, 3), camera);
    layer->m_name = L"Sky";
    layer->m_opacity = 60;
    // The page holds the blend mode as a word, not a number. Across these tests 0 is written as
    // Normal, 1 as Screen and 2 as Multiply.
    layer->m_blendMode = 2;
    layer->m_clipped = 1;
    // The values run _11, _12, _21, _22, _31, _32, so this scales by 2 and 0.5 and moves by 10 and
    // -3.25. The page writes them in the same order, one element each.
    layer->SetMatrix(D2D1_MATRIX_3X2_F{{{2.0f, 0.0f, 0.0f, 0.5f, 10.0f, -3.25f}}});
    // StyleAt is bound by reference, so the assignments change the effect held in the layer's own
    // stack; a copy here would leave the expected shadow values unwritten.
    auto& shadow = StyleAt<CLayerEffectDropShadow>(*layer->GetEffectStack());
    shadow.active = 1;
    shadow.radius = 7.5f;
    // Written in decimal: 0x11 * 65536 + 0x22 * 256 + 0x33 = 1114112 + 8704 + 51 = 1122867.
    shadow.color = 0x112233;
    // This effect is not switched on, yet its opacity of 40 and distance of 12 appear in the
    // expected text. The values of inactive effects are stored too, not just those of active ones.
    auto& inner = StyleAt<CLayerEffectInnerShadow>(*layer->GetEffectStack());
    inner.opacity = 40.0f;
    inner.distance = 12.0f;
    return layer;
}

// A bitmap layer with a mask gives two pages, the image first and the mask second. Each is a whole
// document of its own with its own XML declaration.
TEST_F(LumoPageGoldenTest, BitmapPageAndItsMaskPage)
{
    CRefPtr<CEMLayer> layer = SkyLayer(Folder());
    layer->SetMask(Grey8(4, 3));
    // Feathering and toggle are set away from the 0 and 1 that the other masked layers here write,
    // so a mask page that wrote fixed defaults would fail.
    layer->m_maskFeathering = 12;
    layer->m_maskToggle = 0;
    CLumoFileFactory factory;
    // The second argument is the position in the stack: the 3 comes back in the Position element
    // of both pages.
    std::vector<LumoPagePair> pairs = factory.CreateLayerPage(layer, 3, 0);
    // Must hold before the pairs are indexed. In each pair the first part is the page's bitmap and
    // the second its properties.
    ASSERT_EQ(pairs.size(), 2u);
    // Fractional values have twelve decimals, while flags, opacity, ISO value and colours are
    // whole numbers. The number text shows the stored type as well: the 3D weight of 0.8 is held
    // as a float and reads 0.800000011921. Unset colours of 16777215 are 0xFFFFFF.
    EXPECT_EQ(pairs[0].second->GetXmlString(),
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<LumoPageProperties Type=\"RGBImagePage\" MajorVersion=\"2\" MinorVersion=\"0\">"
    L"<LayerPageProperties MajorVersion=\"1\" MinorVersion=\"0\"><Position>3</Position>"
    L"</LayerPageProperties><RGBImagePageProperties MajorVersion=\"1\" MinorVersion=\"0\">"
    L"<Name>UwBrAHkA</Name><Opacity>60</Opacity><BlendMode>Multiply</BlendMode>"
    L"<Visibility>1</Visibility><Clipped>1</Clipped><Matrix11>2.000000000000</Matrix11>"
    L"<Matrix12>0.000000000000</Matrix12><Matrix21>0.000000000000</Matrix21>"
    L"<Matrix22>0.500000000000</Matrix22><Matrix31>10.000000000000</Matrix31>"
    L"<Matrix32>-3.250000000000</Matrix32><FocalLength>23.500000000000</FocalLength>"
    L"<FocalDistance>1000.000000000000</FocalDistance><Aperature>2.000000000000</Aperature>"
    L"<LensModel>XF23mm F2</LensModel><CameraMake>FUJIFILM</CameraMake>"
    L"<CameraModel>X-T3 &lt;A&amp;B&gt;</CameraModel><ShutterSpeed>0.004000000190</ShutterSpeed>"
    L"<ISOValue>200</ISOValue><FNumber>2.800000000000</FNumber></RGBImagePageProperties>"
    L"<LayerStyleProperties MajorVersion=\"1\" MinorVersion=\"0\"><FX_BLUR_ACTIVE>0</FX_BLUR_ACTIVE>"
    L"<FX_BLUR_STRENGTH>10.000000000000</FX_BLUR_STRENGTH><FX_SHADOW_ACTIVE>1</FX_SHADOW_ACTIVE>"
    L"<FX_SHADOW_RADIUS>7.500000000000</FX_SHADOW_RADIUS>"
    L"<FX_SHADOW_OPACITY>100.000000000000</FX_SHADOW_OPACITY>"
    L"<FX_SHADOW_DISTANCE>35.000000000000</FX_SHADOW_DISTANCE>"
    L"<FX_SHADOW_ANGLE>45.000000000000</FX_SHADOW_ANGLE>"
    L"<FX_SHADOW_COLOUR>1122867</FX_SHADOW_COLOUR><FX_3D_ACTIVE>0</FX_3D_ACTIVE>"
    L"<FX_3D_WEIGHT>0.800000011921</FX_3D_WEIGHT>"
    L"<FX_3D_ELEVATION>80.000000000000</FX_3D_ELEVATION>"
    L"<FX_3D_RADIUS>5.000000000000</FX_3D_RADIUS><FX_3D_ANGLE>0.000000000000</FX_3D_ANGLE>"
    L"<FX_OUTLINE_ACTIVE>0</FX_OUTLINE_ACTIVE>"
    L"<FX_OUTLINE_THICKNESS>15.000000000000</FX_OUTLINE_THICKNESS>"
    L"<FX_OUTLINE_BLUR>5.000000000000</FX_OUTLINE_BLUR>"
    L"<FX_OUTLINE_OPACITY>100.000000000000</FX_OUTLINE_OPACITY>"
    L"<FX_OUTLINE_COLOUR>16777215</FX_OUTLINE_COLOUR>"
    L"<FX_INNER_GLOW_ACTIVE>0</FX_INNER_GLOW_ACTIVE>"
    L"<FX_INNER_GLOW_BLUR>10.000000000000</FX_INNER_GLOW_BLUR>"
    L"<FX_INNER_GLOW_THICKNESS>30.000000000000</FX_INNER_GLOW_THICKNESS>"
    L"<FX_INNER_GLOW_OPACITY>100.000000000000</FX_INNER_GLOW_OPACITY>"
    L"<FX_INNER_GLOW_COLOUR>16777215</FX_INNER_GLOW_COLOUR>"
    L"<FX_INNER_GLOW_BLEND_MODE>1</FX_INNER_GLOW_BLEND_MODE>"
    L"<FX_INNER_SHADOW_ACTIVE>0</FX_INNER_SHADOW_ACTIVE>"
    L"<FX_INNER_SHADOW_RADIUS>35.000000000000</FX_INNER_SHADOW_RADIUS>"
    L"<FX_INNER_SHADOW_OPACITY>40.000000000000</FX_INNER_SHADOW_OPACITY>"
    L"<FX_INNER_SHADOW_DISTANCE>12.000000000000</FX_INNER_SHADOW_DISTANCE>"
    L"<FX_INNER_SHADOW_ANGLE>45.000000000000</FX_INNER_SHADOW_ANGLE>"
    L"<FX_INNER_SHADOW_COLOUR>0</FX_INNER_SHADOW_COLOUR>"
    L"<FX_INNER_SHADOW_BLEND_MODE>2</FX_INNER_SHADOW_BLEND_MODE></LayerStyleProperties>"
    L"</LumoPageProperties>");
    // The mask page repeats Position 3, which is what ties it to its layer. It carries the
    // feathering and toggle but none of the layer's name, opacity, matrix or styles; those stand
    // in the image page alone.
    EXPECT_EQ(pairs[1].second->GetXmlString(),
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<LumoPageProperties Type=\"MaskPage\" MajorVersion=\"1\" MinorVersion=\"0\">"
    L"<LayerPageProperties MajorVersion=\"1\" MinorVersion=\"0\"><Position>3</Position>"
    L"</LayerPageProperties><LayerMaskProperties MajorVersion=\"1\" MinorVersion=\"1\">"
    L"<MaskFeathering>12</MaskFeathering><MaskToggle>0</MaskToggle></LayerMaskProperties>"
    L"</LumoPageProperties>");
    // The bitmaps differ in kind as well as the texts: 32-bit colour for the image page and 8-bit
    // grey for the mask.
    EXPECT_EQ(pairs[0].first->GetFormat(), kPixelFormatBGRA32);
    EXPECT_EQ(pairs[1].first->GetFormat(), kPixelFormatGray8);
}

// A text layer's page has the type TextPage and places the settings between the position and the
// image properties. The image properties and the layer styles follow as they do for a bitmap
// layer.
TEST_F(LumoPageGoldenTest, TextPageHoldsTheSettingsOwnElement)
{
    // Without camera facts the page still has the whole set of camera elements: numbers are 0 and
    // the empty texts become self-closing elements.
    CRefPtr<CEMLayer> layer = MakeLayer(Folder(), Opaque32(8, 4), nullptr);
    // Five characters are ten bytes in UTF-16LE, one more than a multiple of three, so the Base64
    // name in the expected text ends in two padding signs.
    layer->m_name = L"Title";
    auto settings = std::make_shared<CTextLayerSettings>(L"Hello");
    layer->SetTextSettings(settings);
    // The settings element is the text settings' own form (tested with them): written here into a
    // document of its own.
    layertest::WrittenDocument own;
    // The same settings object is serialised twice, here alone and below as part of the page, and
    // the two results must agree. A change to the settings' own form therefore does not break this
    // test.
    ASSERT_NE(settings->WriteXmlNode(own.Root()), nullptr);

    CLumoFileFactory factory;
    std::vector<LumoPagePair> pairs = factory.CreateLayerPage(layer, 2, 0);
    ASSERT_EQ(pairs.size(), 1u) << "a text layer without a mask has one page";
    // The adjacent literals join into one before the plus signs apply, so the settings text lands
    // exactly between the opening and closing TextLayerSetting tags.
    const std::wstring expected =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<LumoPageProperties Type=\"TextPage\" MajorVersion=\"1\" MinorVersion=\"0\">"
    L"<LayerPageProperties MajorVersion=\"1\" MinorVersion=\"0\"><Position>2</Position>"
    L"</LayerPageProperties>"
    L"<TextLayerSetting MajorVersion=\"2\" MinorVersion=\"0\">" +
        own.InnerText() +
    L"</TextLayerSetting>"
    L"<RGBImagePageProperties MajorVersion=\"1\" MinorVersion=\"0\"><Name>VABpAHQAbABlAA==</Name>"
    L"<Opacity>100</Opacity><BlendMode>Normal</BlendMode><Visibility>1</Visibility>"
    L"<Clipped>0</Clipped><Matrix11>1.000000000000</Matrix11><Matrix12>0.000000000000</Matrix12>"
    L"<Matrix21>0.000000000000</Matrix21><Matrix22>1.000000000000</Matrix22>"
    L"<Matrix31>0.000000000000</Matrix31><Matrix32>0.000000000000</Matrix32>"
    L"<FocalLength>0.000000000000</FocalLength><FocalDistance>0.000000000000</FocalDistance>"
    L"<Aperature>0.000000000000</Aperature><LensModel /><CameraMake /><CameraModel />"
    L"<ShutterSpeed>0.000000000000</ShutterSpeed><ISOValue>0</ISOValue>"
    L"<FNumber>0.000000000000</FNumber></RGBImagePageProperties>"
    L"<LayerStyleProperties MajorVersion=\"1\" MinorVersion=\"0\"><FX_BLUR_ACTIVE>0</FX_BLUR_ACTIVE>"
    L"<FX_BLUR_STRENGTH>10.000000000000</FX_BLUR_STRENGTH><FX_SHADOW_ACTIVE>0</FX_SHADOW_ACTIVE>"
    L"<FX_SHADOW_RADIUS>15.000000000000</FX_SHADOW_RADIUS>"
    L"<FX_SHADOW_OPACITY>100.000000000000</FX_SHADOW_OPACITY>"
    L"<FX_SHADOW_DISTANCE>35.000000000000</FX_SHADOW_DISTANCE>"
    L"<FX_SHADOW_ANGLE>45.000000000000</FX_SHADOW_ANGLE><FX_SHADOW_COLOUR>0</FX_SHADOW_COLOUR>"
    L"<FX_3D_ACTIVE>0</FX_3D_ACTIVE><FX_3D_WEIGHT>0.800000011921</FX_3D_WEIGHT>"
    L"<FX_3D_ELEVATION>80.000000000000</FX_3D_ELEVATION>"
    L"<FX_3D_RADIUS>5.000000000000</FX_3D_RADIUS><FX_3D_ANGLE>0.000000000000</FX_3D_ANGLE>"
    L"<FX_OUTLINE_ACTIVE>0</FX_OUTLINE_ACTIVE>"
    L"<FX_OUTLINE_THICKNESS>15.000000000000</FX_OUTLINE_THICKNESS>"
    L"<FX_OUTLINE_BLUR>5.000000000000</FX_OUTLINE_BLUR>"
    L"<FX_OUTLINE_OPACITY>100.000000000000</FX_OUTLINE_OPACITY>"
    L"<FX_OUTLINE_COLOUR>16777215</FX_OUTLINE_COLOUR>"
    L"<FX_INNER_GLOW_ACTIVE>0</FX_INNER_GLOW_ACTIVE>"
    L"<FX_INNER_GLOW_BLUR>10.000000000000</FX_INNER_GLOW_BLUR>"
    L"<FX_INNER_GLOW_THICKNESS>30.000000000000</FX_INNER_GLOW_THICKNESS>"
    L"<FX_INNER_GLOW_OPACITY>100.000000000000</FX_INNER_GLOW_OPACITY>"
    L"<FX_INNER_GLOW_COLOUR>16777215</FX_INNER_GLOW_COLOUR>"
    L"<FX_INNER_GLOW_BLEND_MODE>1</FX_INNER_GLOW_BLEND_MODE>"
    L"<FX_INNER_SHADOW_ACTIVE>0</FX_INNER_SHADOW_ACTIVE>"
    L"<FX_INNER_SHADOW_RADIUS>35.000000000000</FX_INNER_SHADOW_RADIUS>"
    L"<FX_INNER_SHADOW_OPACITY>100.000000000000</FX_INNER_SHADOW_OPACITY>"
    L"<FX_INNER_SHADOW_DISTANCE>35.000000000000</FX_INNER_SHADOW_DISTANCE>"
    L"<FX_INNER_SHADOW_ANGLE>45.000000000000</FX_INNER_SHADOW_ANGLE>"
    L"<FX_INNER_SHADOW_COLOUR>0</FX_INNER_SHADOW_COLOUR>"
    L"<FX_INNER_SHADOW_BLEND_MODE>2</FX_INNER_SHADOW_BLEND_MODE></LayerStyleProperties>"
    L"</LumoPageProperties>";
    EXPECT_EQ(pairs[0].second->GetXmlString(), expected);
}

// An adjustment layer with a mask gives one page, not two: the mask properties move into the page
// itself and the mask takes the place of the page's bitmap. The settings come before the position
// here, whereas a text page has the position first, and no layer styles are written.
TEST_F(LumoPageGoldenTest, ExposurePageCarriesTheSettingsFirstAndTheMaskAsItsBitmap)
{
    CRefPtr<CEMLayer> layer = MakeLayer(Folder(), Opaque32(4, 3), nullptr);
    // The quotation marks need no XML escaping, because the name is encoded as Base64. Its 12
    // characters are 24 bytes, which gives 32 Base64 characters without padding.
    layer->m_name = L"Exposure \"1\"";
    // Mode 1 and visibility 0 differ from the other layers here, and come out as Screen and 0 in
    // the expected text.
    layer->m_blendMode = 1;
    layer->m_visibility = 0;
    auto exposure = std::make_shared<CAdjustmentLayerExposureSettings>();
    exposure->m_nBrightness = 25;
    exposure->m_nContrast = -10;
    layer->SetAdjustmentSettings(exposure);
    // The layer now has both the opaque bitmap from MakeLayer and this grey mask; the format check
    // at the end of the test tells which of them reached the page.
    layer->SetMask(Grey8(4, 3));

    CLumoFileFactory factory;
    std::vector<LumoPagePair> pairs = factory.CreateLayerPage(layer, 1, 0);
    // A second pair here would mean that the mask had been given a page of its own.
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second->GetXmlString(),
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<LumoPageProperties Type=\"AdjustmentLayerPage\" MajorVersion=\"1\" MinorVersion=\"0\">"
    L"<AdjustmentLayerSetting MajorVersion=\"1\" MinorVersion=\"0\">"
    L"<AdjustmentLayerExposure version=\"1\"><Brightness>25</Brightness><Contrast>-10</Contrast>"
    L"</AdjustmentLayerExposure></AdjustmentLayerSetting>"
    L"<LayerPageProperties MajorVersion=\"1\" MinorVersion=\"0\"><Position>1</Position>"
    L"</LayerPageProperties><LayerMaskProperties MajorVersion=\"1\" MinorVersion=\"1\">"
    L"<MaskFeathering>0</MaskFeathering><MaskToggle>1</MaskToggle></LayerMaskProperties>"
    L"<RGBImagePageProperties MajorVersion=\"1\" MinorVersion=\"0\">"
    L"<Name>RQB4AHAAbwBzAHUAcgBlACAAIgAxACIA</Name><Opacity>100</Opacity>"
    L"<BlendMode>Screen</BlendMode><Visibility>0</Visibility><Clipped>0</Clipped>"
    L"<Matrix11>1.000000000000</Matrix11><Matrix12>0.000000000000</Matrix12>"
    L"<Matrix21>0.000000000000</Matrix21><Matrix22>1.000000000000</Matrix22>"
    L"<Matrix31>0.000000000000</Matrix31><Matrix32>0.000000000000</Matrix32>"
    L"<FocalLength>0.000000000000</FocalLength><FocalDistance>0.000000000000</FocalDistance>"
    L"<Aperature>0.000000000000</Aperature><LensModel /><CameraMake /><CameraModel />"
    L"<ShutterSpeed>0.000000000000</ShutterSpeed><ISOValue>0</ISOValue>"
    L"<FNumber>0.000000000000</FNumber></RGBImagePageProperties></LumoPageProperties>");
    EXPECT_EQ(pairs[0].first->GetFormat(), kPixelFormatGray8) << "the page's bitmap is the mask";
}

// Appends a layer's two pages to the root page. They become nested LumoPageProperties elements
// after the guidelines, told apart from the root by their Type, and lose the XML declaration they
// have when serialised alone.
TEST_F(LumoPageGoldenTest, RootPageWithTwoAppendedLayerPages)
{
    CRefPtr<CEMLayer> layer = MakeLayer(Folder(), Opaque32(4, 3), nullptr);
    layer->m_name = L"Base";
    // The mask makes the layer yield two pages, so the test also fixes their order inside the
    // root.
    layer->SetMask(Grey8(4, 3));
    CLumoFileFactory factory;
    // The node list is not stored: the root page as written holds no layer tree.
    const std::vector<LayerTreeNodeRecord> nodes = {{L"Base", L"", L"Normal", 0, 100}};
    // The guidelines are not numbered in the order given: the one at 40, passed second, is written
    // as number 0, and the one at 250 as number 1. Their count, positions and flags are Base64
    // like the application name and version, so the quotes and the angle bracket in the version
    // need no escaping.
    std::unique_ptr<CLumoFilePage> root =
        factory.CreateRootPage(L"Kelvane", L"5.1 \"beta\" > 4", nodes, {{0, 1, 250}, {0, 0, 40}});
    std::vector<LumoPagePair> pairs = factory.CreateLayerPage(layer, 0, 0);
    ASSERT_EQ(pairs.size(), 2u);
    // The pages are appended in the order CreateLayerPage returned them, image before mask.
    // BuildXml is called once per page, and both pages are in the expected text, so the second
    // call must not discard what the first one received.
    for (LumoPagePair& pair : pairs)
        pair.second->AppendToParent(root->BuildXml());
    const std::wstring expected =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<LumoPageProperties Type=\"RootPage\" MajorVersion=\"2\" MinorVersion=\"0\">"
    L"<FlattenedPageProperties MajorVersion=\"1\" MinorVersion=\"0\">"
    L"<ApplicationName>SwBlAGwAdgBhAG4AZQA=</ApplicationName>"
    L"<ApplicationVersion>NQAuADEAIAAiAGIAZQB0AGEAIgAgAD4AIAA0AA==</ApplicationVersion>"
    L"</FlattenedPageProperties><GuidelinePageProperties MajorVersion=\"2\" MinorVersion=\"0\">"
    L"<NumberOfGuidelines>MgA=</NumberOfGuidelines>"
    L"<GuidelineNumber_P0>NAAwAA==</GuidelineNumber_P0>"
    L"<GuidelineNumber_H0>MAA=</GuidelineNumber_H0>"
    L"<GuidelineNumber_P1>MgA1ADAA</GuidelineNumber_P1>"
    L"<GuidelineNumber_H1>MQA=</GuidelineNumber_H1></GuidelinePageProperties>"
    L"<LumoPageProperties Type=\"RGBImagePage\" MajorVersion=\"2\" MinorVersion=\"0\">"
    L"<LayerPageProperties MajorVersion=\"1\" MinorVersion=\"0\"><Position>0</Position>"
    L"</LayerPageProperties><RGBImagePageProperties MajorVersion=\"1\" MinorVersion=\"0\">"
    L"<Name>QgBhAHMAZQA=</Name><Opacity>100</Opacity><BlendMode>Normal</BlendMode>"
    L"<Visibility>1</Visibility><Clipped>0</Clipped><Matrix11>1.000000000000</Matrix11>"
    L"<Matrix12>0.000000000000</Matrix12><Matrix21>0.000000000000</Matrix21>"
    L"<Matrix22>1.000000000000</Matrix22><Matrix31>0.000000000000</Matrix31>"
    L"<Matrix32>0.000000000000</Matrix32><FocalLength>0.000000000000</FocalLength>"
    L"<FocalDistance>0.000000000000</FocalDistance><Aperature>0.000000000000</Aperature>"
    L"<LensModel /><CameraMake /><CameraModel /><ShutterSpeed>0.000000000000</ShutterSpeed>"
    L"<ISOValue>0</ISOValue><FNumber>0.000000000000</FNumber></RGBImagePageProperties>"
    L"<LayerStyleProperties MajorVersion=\"1\" MinorVersion=\"0\"><FX_BLUR_ACTIVE>0</FX_BLUR_ACTIVE>"
    L"<FX_BLUR_STRENGTH>10.000000000000</FX_BLUR_STRENGTH><FX_SHADOW_ACTIVE>0</FX_SHADOW_ACTIVE>"
    L"<FX_SHADOW_RADIUS>15.000000000000</FX_SHADOW_RADIUS>"
    L"<FX_SHADOW_OPACITY>100.000000000000</FX_SHADOW_OPACITY>"
    L"<FX_SHADOW_DISTANCE>35.000000000000</FX_SHADOW_DISTANCE>"
    L"<FX_SHADOW_ANGLE>45.000000000000</FX_SHADOW_ANGLE><FX_SHADOW_COLOUR>0</FX_SHADOW_COLOUR>"
    L"<FX_3D_ACTIVE>0</FX_3D_ACTIVE><FX_3D_WEIGHT>0.800000011921</FX_3D_WEIGHT>"
    L"<FX_3D_ELEVATION>80.000000000000</FX_3D_ELEVATION>"
    L"<FX_3D_RADIUS>5.000000000000</FX_3D_RADIUS><FX_3D_ANGLE>0.000000000000</FX_3D_ANGLE>"
    L"<FX_OUTLINE_ACTIVE>0</FX_OUTLINE_ACTIVE>"
    L"<FX_OUTLINE_THICKNESS>15.000000000000</FX_OUTLINE_THICKNESS>"
    L"<FX_OUTLINE_BLUR>5.000000000000</FX_OUTLINE_BLUR>"
    L"<FX_OUTLINE_OPACITY>100.000000000000</FX_OUTLINE_OPACITY>"
    L"<FX_OUTLINE_COLOUR>16777215</FX_OUTLINE_COLOUR>"
    L"<FX_INNER_GLOW_ACTIVE>0</FX_INNER_GLOW_ACTIVE>"
    L"<FX_INNER_GLOW_BLUR>10.000000000000</FX_INNER_GLOW_BLUR>"
    L"<FX_INNER_GLOW_THICKNESS>30.000000000000</FX_INNER_GLOW_THICKNESS>"
    L"<FX_INNER_GLOW_OPACITY>100.000000000000</FX_INNER_GLOW_OPACITY>"
    L"<FX_INNER_GLOW_COLOUR>16777215</FX_INNER_GLOW_COLOUR>"
    L"<FX_INNER_GLOW_BLEND_MODE>1</FX_INNER_GLOW_BLEND_MODE>"
    L"<FX_INNER_SHADOW_ACTIVE>0</FX_INNER_SHADOW_ACTIVE>"
    L"<FX_INNER_SHADOW_RADIUS>35.000000000000</FX_INNER_SHADOW_RADIUS>"
    L"<FX_INNER_SHADOW_OPACITY>100.000000000000</FX_INNER_SHADOW_OPACITY>"
    L"<FX_INNER_SHADOW_DISTANCE>35.000000000000</FX_INNER_SHADOW_DISTANCE>"
    L"<FX_INNER_SHADOW_ANGLE>45.000000000000</FX_INNER_SHADOW_ANGLE>"
    L"<FX_INNER_SHADOW_COLOUR>0</FX_INNER_SHADOW_COLOUR>"
    L"<FX_INNER_SHADOW_BLEND_MODE>2</FX_INNER_SHADOW_BLEND_MODE></LayerStyleProperties>"
    L"</LumoPageProperties><LumoPageProperties Type=\"MaskPage\" MajorVersion=\"1\" MinorVersion=\"0\">"
    L"<LayerPageProperties MajorVersion=\"1\" MinorVersion=\"0\"><Position>0</Position>"
    L"</LayerPageProperties><LayerMaskProperties MajorVersion=\"1\" MinorVersion=\"1\">"
    L"<MaskFeathering>0</MaskFeathering><MaskToggle>1</MaskToggle></LayerMaskProperties>"
    L"</LumoPageProperties></LumoPageProperties>";
    // Serialising has to keep the appended pages: a text rebuilt from the root's own properties
    // alone would end after the guidelines.
    EXPECT_EQ(root->GetXmlString(), expected);
    // Guards against a GetXmlString that adds the root's elements again on each call, which would
    // pass the first comparison and double them in the second.
    EXPECT_EQ(root->GetXmlString(), expected) << "a second serialisation gives the same text";
}

}  // namespace
