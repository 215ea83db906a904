#include "imaging/layers/text/DWriteFactory.h"

#include <wrl/client.h>

namespace {

// Holds the factory's one reference from its creation until static destruction.
struct SharedDWriteFactory {
    SharedDWriteFactory()
    {
        // The factory's reference goes straight into the holder (the MinGW ComPtr's Attach would
        // add one of its own).
        if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                       reinterpret_cast<IUnknown**>(factory.GetAddressOf()))))
            factory.Reset();
    }
    Microsoft::WRL::ComPtr<IDWriteFactory> factory;
};

}  // namespace

IDWriteFactory* GetDWriteFactory()
{
    // A function-local static is initialised exactly once, the other threads waiting for it.
    static SharedDWriteFactory shared;
    return shared.factory.Get();
}
