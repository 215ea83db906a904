// Pane plug-ins: the PXP_ exports and their information record of panes. The working exports are bound
// but never called.

#include "plugins/PlugInKinds.h"

const PlugInExportName PX_PlugIn::kExportNames[PX_PlugIn::kSlotCount] = {
    {"PXP_Init", nullptr},
    {"PXP_InitW", "PX_Init"},
    {"PXP_Free", "PX_Free"},
    {"PXP_GetPlugInInfo", nullptr},
    {"PXP_GetPlugInInfoW", "PX_GetPlugInInfo"},
    {"PXP_StartPane", nullptr},
    {"PXP_StartPaneW", "PX_StartPane"},
    {"PXP_PreTranslateMessage", "PX_PreTranslateMessage"},
    {"PXP_ShowPlugInDialog", "PX_ShowPlugInDialog"},
    {"PXP_Help", "PX_Help"},
    {"PXP_ErrorHandler", "PX_ErrorHandler"},
};

const PlugInKindTraits PX_PlugIn::kTraits = {kPlugInKindPane, -6, -4, kExportNames, kSlotCount,
                                             kFree,           kShowPlugInDialog, kHelp, kErrorHandler};

PX_PlugIn::PX_PlugIn(PlugInManager* manager) : PlugIn(manager, kTraits, m_table) {}

PX_PlugIn::~PX_PlugIn()
{
    ReleaseForDestruction();
}

bool PX_PlugIn::HasRequiredExports() const
{
    return (Bound(kInit) || Bound(kInitW)) && (Bound(kGetPlugInInfo) || Bound(kGetPlugInInfoW)) &&
           (Bound(kStartPane) || Bound(kStartPaneW));
}

int PX_PlugIn::CallInit()
{
    return CallInitWideOrNarrow(kInitW, kInit);
}

namespace {

void CopyPaneName(wchar_t* to, int chars, const wchar_t* from) { CopyTextField(to, chars, from); }
void CopyPaneName(wchar_t* to, int chars, const char* from) { CopyNarrowTextField(to, chars, from, chars); }

void CopyPaneWords(PXP_PaneInfoS& to, const PXP_PaneInfoS& from)
{
    to.word248 = from.word248;
    to.word252 = from.word252;
}

void CopyPaneWords(PXP_PaneInfoS& to, const PXP_PaneInfoSA& from)
{
    to.word248 = from.word128;
    to.word252 = from.word132;
}

// Copies a pane record of either form into the kept UTF-16 one; false when its count is beyond
// what a record may hold.
template <class Record>
bool CopyPaneRecord(PXP_PlugInInfoS& kept, const Record& from)
{
    kept.size = from.size;
    kept.version = from.version;
    kept.word8 = from.word8;
    CopyPaneName(kept.name, 40, from.name);
    kept.iconIndex = from.iconIndex;
    const int count = EntryCountOf(from.paneCount, from.panes);
    if (!EntryCountFits(count))
        return false;
    kept.panes = new PXP_PaneInfoS*[static_cast<size_t>(count > 0 ? count : 1)]();
    kept.paneCount = count;
    for (int i = 0; i < count; ++i) {
        PXP_PaneInfoS* pane = new PXP_PaneInfoS();
        kept.panes[i] = pane;
        pane->size = sizeof(PXP_PaneInfoS);
        const auto* f = from.panes[i];
        if (f == nullptr)
            continue;
        pane->size = f->size;
        pane->word4 = f->word4;
        CopyPaneName(pane->name, 40, f->name);
        CopyPaneName(pane->description, 80, f->description);
        CopyPaneWords(*pane, *f);
    }
    return true;
}

}  // namespace

int PX_PlugIn::CallGetPlugInInfo()
{
    return KeepInfoRecord<PXP_PlugInInfoS, PXP_PlugInInfoS, PXP_PlugInInfoSA>(
        kGetPlugInInfoW, kGetPlugInInfo, [](PXP_PlugInInfoS& kept, const auto& from) {
            return CopyPaneRecord(kept, from);
        });
}

void PX_PlugIn::FreeInfo()
{
    PXP_PlugInInfoS* info = static_cast<PXP_PlugInInfoS*>(m_info);
    if (info != nullptr) {
        for (int i = 0; i < info->paneCount; ++i)
            delete info->panes[i];
        delete[] info->panes;
        delete info;
    }
    m_info = nullptr;
}

void PX_PlugIn::GetString(PlugInStringRequest& request)
{
    if (request.query == 4 || request.query == 5)
        return;
    const PXP_PlugInInfoS* info = GetInfo();
    AnswerCommonString(request, info != nullptr ? info->name : nullptr);
}

HICON PX_PlugIn::GetIcon(int large)
{
    const PXP_PlugInInfoS* info = GetInfo();
    return info != nullptr ? ExtractPlugInIcon(info->iconIndex, large) : nullptr;
}
