// Media sources with a property store of the test's own. Wine's media sources have no property
// handler service, so the property-store half of the metadata list is exercised here through the
// same calls the plug-in makes on Windows: a "trelmo-store:<path>" URL resolves to the real media
// source of the file at <path>, wrapped so that MFGetService(MF_PROPERTY_HANDLER_SERVICE) hands out
// the store the test set for that file name. (Wine 8 keeps no activation object for local
// byte-stream handlers, so a local scheme handler does the wrapping.)
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <propsys.h>
#include <wrl/client.h>

#include <string>
#include <vector>

// A property store whose keys, values and failures the test chooses.
class FakePropertyStore : public IPropertyStore {
public:
    static Microsoft::WRL::ComPtr<FakePropertyStore> Make();

    void SetText(const PROPERTYKEY& key, const wchar_t* text);
    void SetTextVector(const PROPERTYKEY& key, const std::vector<std::wstring>& texts);
    void SetUInt32(const PROPERTYKEY& key, ULONG value);
    void SetUInt64(const PROPERTYKEY& key, ULONGLONG value);
    // A value that GetValue answers although GetAt never lists its key.
    void SetUnlistedUInt32(const PROPERTYKEY& key, ULONG value);
    // A listed key whose GetValue fails.
    void SetFailingRead(const PROPERTYKEY& key);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IPropertyStore
    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override;
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override;
    HRESULT STDMETHODCALLTYPE Commit() override;

private:
    struct Entry {
        PROPERTYKEY key;
        PROPVARIANT value;
        bool listed;
        bool failRead;
    };
    FakePropertyStore() = default;
    virtual ~FakePropertyStore();
    void Put(const PROPERTYKEY& key, const PROPVARIANT& value, bool listed, bool failRead);

    LONG m_refs = 1;
    std::vector<Entry> m_entries;
};

// Registers the "trelmo-store:" scheme once per process; Media Foundation must be started.
bool RegisterStoreBackedScheme();
// The URL under which a file resolves to its wrapped media source.
std::wstring StoreBackedUrl(const std::wstring& path);
// The store that a wrapped source of this file name (without folder) hands out; null: none, and
// MFGetService fails with E_NOINTERFACE as on Wine.
void SetStoreForFile(const std::wstring& fileName, IPropertyStore* store);

struct WrappedSourceCounts {
    long made = 0;
    long live = 0;
    long shutdowns = 0;
    long storesHandedOut = 0;
};
WrappedSourceCounts GetWrappedSourceCounts();
