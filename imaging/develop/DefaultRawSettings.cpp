#include "imaging/develop/DefaultRawSettings.h"

int32_t LoadDefaultRawSettings(const wchar_t* name, DevelopGroupFlags& selection, CDevelopParams& target)
{
    selection.SetAll(0);
    return 1;
}
