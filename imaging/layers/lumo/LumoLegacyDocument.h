// The older per-layer form of a layered document: page 0 is the flattened image, every further
// page one layer whose page-property text describes that layer alone, as an "OstraLayerProperties"
// element with one child per value or, older still, as a typed parameter document ("command",
// "parameters", <int id="LayerPosition">...). The layers are added to the manager page by page;
// nothing is written in these forms.
#pragma once

#include <cstdint>
#include <memory>

#include "core/DIBPtr.h"

class CEITCCXMLParser;
class CEMLayerManager;
class Image;

// Page 0's bitmap becomes the flattened image; each layer page (from page 1, or page 0 alone in a
// one-page image) is read with ReadLegacyLayer, then the layers' transforms are applied. 0, or 6
// at the first page that cannot be read (the layers added before stay).
int32_t LoadLegacyDocument(std::shared_ptr<Image> image, std::shared_ptr<CEMLayerManager> manager, CDIBPtr& flattened);
// One layer from its page text and bitmap: 1 when read, 0 on failure (no manager, unreadable XML, a
// position outside the stack, a settings read that fails).
uint32_t ReadLegacyLayer(const std::shared_ptr<CEMLayerManager>& manager, const wchar_t* text, CDIBPtr bitmap);
// One layer from a parsed typed parameter document: 1 or 0.
uint32_t ReadTypedLegacyLayer(CEITCCXMLParser& document, const std::shared_ptr<CEMLayerManager>& manager,
                              CDIBPtr bitmap);
