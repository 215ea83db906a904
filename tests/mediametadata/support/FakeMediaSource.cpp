/*
 * Gives the tests an in-memory property store and a way to attach one to a real media source.
 * After the scheme is registered, Media Foundation activates a handler for a store-backed URL. The
 * handler resolves the file behind it with the normal resolver, looks up a store by file name and
 * returns both in a wrapper. The wrapper answers the property handler service with that store and
 * forwards the rest to the real source. Stores and counts are shared under one lock, and a store
 * must be set before the source that is to have it is created.
 */
#include "mediametadata/support/FakeMediaSource.h"

#include <mfapi.h>
#include <propvarutil.h>

#include <map>
#include <mutex>

using Microsoft::WRL::ComPtr;

// ---------------------------------------------------------------------------------------------
// FakePropertyStore

ComPtr<FakePropertyStore> FakePropertyStore::Make()
{
    ComPtr<FakePropertyStore> store;
    // Attach takes over the reference the object starts with and adds none. A plain assignment
    // would add a second one, and the store would not be destroyed.
    store.Attach(new FakePropertyStore);
    return store;
}

FakePropertyStore::~FakePropertyStore()
{
    // Each value belongs to the store, and clearing it frees the strings and string arrays it
    // points to.
    for (Entry& entry : m_entries)
        PropVariantClear(&entry.value);
}

// Copies the structure as it is, so the entry takes over any memory the value points to and the
// callers must not clear theirs. Setting a key twice adds a second entry; GetValue keeps answering
// with the first.
void FakePropertyStore::Put(const PROPERTYKEY& key, const PROPVARIANT& value, bool listed, bool failRead)
{
    m_entries.push_back(Entry{key, value, listed, failRead});
}

void FakePropertyStore::SetText(const PROPERTYKEY& key, const wchar_t* text)
{
    PROPVARIANT value;
    InitPropVariantFromString(text, &value);
    Put(key, value, true, false);
}

void FakePropertyStore::SetTextVector(const PROPERTYKEY& key, const std::vector<std::wstring>& texts)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_VECTOR | VT_LPWSTR;
    value.calpwstr.cElems = static_cast<ULONG>(texts.size());
    // The array and each string come from CoTaskMemAlloc because PropVariantClear gives them back
    // to that allocator.
    value.calpwstr.pElems = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR) * texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        // The terminator is part of the copy: "Anna" takes (4 + 1) * 2 = 10 bytes.
        const size_t bytes = (texts[i].size() + 1) * sizeof(wchar_t);
        value.calpwstr.pElems[i] = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        memcpy(value.calpwstr.pElems[i], texts[i].c_str(), bytes);
    }
    Put(key, value, true, false);
}

void FakePropertyStore::SetUInt32(const PROPERTYKEY& key, ULONG value)
{
    PROPVARIANT v;
    InitPropVariantFromUInt32(value, &v);
    Put(key, v, true, false);
}

void FakePropertyStore::SetUInt64(const PROPERTYKEY& key, ULONGLONG value)
{
    PROPVARIANT v;
    InitPropVariantFromUInt64(value, &v);
    Put(key, v, true, false);
}

// The entry can be read through GetValue, but GetCount and GetAt pass over it, so a reader that
// goes by the enumeration does not meet it.
void FakePropertyStore::SetUnlistedUInt32(const PROPERTYKEY& key, ULONG value)
{
    PROPVARIANT v;
    InitPropVariantFromUInt32(value, &v);
    Put(key, v, false, false);
}

void FakePropertyStore::SetFailingRead(const PROPERTYKEY& key)
{
    PROPVARIANT v;
    // The value is a filler, since GetValue fails before it would copy it. The entry is listed, so
    // a reader finds the key and then meets the error.
    InitPropVariantFromUInt32(1, &v);
    Put(key, v, true, true);
}

HRESULT FakePropertyStore::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyStore) {
        *object = static_cast<IPropertyStore*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG FakePropertyStore::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

ULONG FakePropertyStore::Release()
{
    // The new count is kept in a local because the member must not be read once the object has
    // deleted itself.
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    return static_cast<ULONG>(refs);
}

HRESULT FakePropertyStore::GetCount(DWORD* count)
{
    DWORD listed = 0;
    for (const Entry& entry : m_entries)
        listed += entry.listed ? 1 : 0;
    *count = listed;
    return S_OK;
}

HRESULT FakePropertyStore::GetAt(DWORD index, PROPERTYKEY* key)
{
    for (const Entry& entry : m_entries) {
        if (!entry.listed)
            continue;
        // The index moves on listed entries alone. With a listed, an unlisted and another listed
        // entry, index 1 gives the third. This matches GetCount, so the indexes below the count
        // all find a key.
        if (index-- == 0) {
            *key = entry.key;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT FakePropertyStore::GetValue(REFPROPERTYKEY key, PROPVARIANT* value)
{
    // The result is made empty first, so it can be cleared by the caller after a failed read or an
    // unknown key as well.
    PropVariantInit(value);
    for (const Entry& entry : m_entries) {
        if (entry.key.pid != key.pid || !IsEqualGUID(entry.key.fmtid, key.fmtid))
            continue;
        if (entry.failRead)
            return E_FAIL;
        // A deep copy: the caller clears its own strings, and the store can answer the same key
        // again.
        return PropVariantCopy(value, &entry.value);
    }
    // A property store answers an unknown key with an empty value.
    return S_OK;
}

// The store can be read but not changed through the interface. Tests fill it with the Set methods
// of the class.
HRESULT FakePropertyStore::SetValue(REFPROPERTYKEY, REFPROPVARIANT) { return STG_E_ACCESSDENIED; }
HRESULT FakePropertyStore::Commit() { return STG_E_ACCESSDENIED; }

// ---------------------------------------------------------------------------------------------
// The wrapped media source

namespace {

// Guards the store map, the counts and also the source that waits in a WrappingHandler.
std::mutex g_lock;
std::map<std::wstring, ComPtr<IPropertyStore>> g_stores;
WrappedSourceCounts g_counts;

// The scheme handler interface, which this tool chain's mfidl.h does not declare.
constexpr IID kIidSchemeHandler = {0x6D4C7B74, 0x52A0, 0x4BB7, {0xB0, 0xDB, 0x55, 0xF2, 0x9F, 0x47, 0xA6, 0x68}};
// Media Foundation calls these methods by their position in the table, so their order and
// signatures have to stay as they are, right after the three of IUnknown.
struct SchemeHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE BeginCreateObject(LPCWSTR url, DWORD flags, IPropertyStore* properties,
                                                        IUnknown** cancelCookie, IMFAsyncCallback* callback,
                                                        IUnknown* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndCreateObject(IMFAsyncResult* result, MF_OBJECT_TYPE* type,
                                                      IUnknown** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE CancelObjectCreation(IUnknown* cancelCookie) = 0;
};

// The colon is part of the text, so the 13 characters before the terminator are exactly what
// BeginCreateObject cuts off a URL.
constexpr wchar_t kScheme[] = L"trelmo-store:";

// The argument is a copy, so it can be changed in place without touching the caller's string.
std::wstring Lowered(std::wstring text)
{
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The key of the store map: "C:\media\Clip.MP4" gives "clip.mp4". A name without a slash is taken
// whole, and a null pointer gives an empty name.
std::wstring FileNameOf(const wchar_t* url)
{
    std::wstring name = url != nullptr ? url : L"";
    size_t slash = name.find_last_of(L"\\/");
    return Lowered(slash == std::wstring::npos ? name : name.substr(slash + 1));
}

// One object with two COM interfaces and a single reference count. It keeps the real source and
// the store alive for as long as it lives, and made and live count its construction and its end.
class WrappedSource : public IMFMediaSource, public IMFGetService {
public:
    WrappedSource(ComPtr<IMFMediaSource> inner, ComPtr<IPropertyStore> store)
        : m_inner(std::move(inner)), m_store(std::move(store))
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ++g_counts.made;
        ++g_counts.live;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // IMFMediaSource derives from IMFMediaEventGenerator, so one pointer serves both. IUnknown
        // has to come from the same base each time, since COM compares that pointer to tell
        // whether two interfaces belong to one object.
        if (riid == IID_IUnknown || riid == IID_IMFMediaEventGenerator || riid == IID_IMFMediaSource) {
            *object = static_cast<IMFMediaSource*>(this);
        } else if (riid == IID_IMFGetService) {
            *object = static_cast<IMFGetService*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) {
            {
                // The inner block gives the lock back before the delete, which releases the real
                // source and the store.
                std::lock_guard<std::mutex> hold(g_lock);
                --g_counts.live;
            }
            delete this;
        }
        return static_cast<ULONG>(refs);
    }

    // IMFMediaEventGenerator
    HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override
    {
        return m_inner->GetEvent(flags, event);
    }
    HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override
    {
        // Begin and end both go to the real source, so the result handed to EndGetEvent is one
        // that source made itself.
        return m_inner->BeginGetEvent(callback, state);
    }
    HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override
    {
        return m_inner->EndGetEvent(result, event);
    }
    HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extended, HRESULT status,
                                         const PROPVARIANT* value) override
    {
        return m_inner->QueueEvent(type, extended, status, value);
    }

    // IMFMediaSource
    HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override
    {
        return m_inner->GetCharacteristics(characteristics);
    }
    HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) override
    {
        return m_inner->CreatePresentationDescriptor(descriptor);
    }
    HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor* descriptor, const GUID* timeFormat,
                                    const PROPVARIANT* start) override
    {
        return m_inner->Start(descriptor, timeFormat, start);
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return m_inner->Stop(); }
    HRESULT STDMETHODCALLTYPE Pause() override { return m_inner->Pause(); }
    HRESULT STDMETHODCALLTYPE Shutdown() override
    {
        {
            std::lock_guard<std::mutex> hold(g_lock);
            // Counts calls, so a second shutdown of the same source would show as one too many.
            // The lock is released before the real source shuts down.
            ++g_counts.shutdowns;
        }
        return m_inner->Shutdown();
    }

    // IMFGetService: the property handler service is the test's store; other services are the
    // real source's.
    HRESULT STDMETHODCALLTYPE GetService(REFGUID service, REFIID riid, LPVOID* object) override
    {
        // The result is set to null first, since the branch without a store returns without
        // writing to it again. That branch is how a source behaves whose file has no store, or
        // whose store was set to null.
        if (service == MF_PROPERTY_HANDLER_SERVICE) {
            *object = nullptr;
            if (m_store == nullptr)
                return E_NOINTERFACE;
            {
                std::lock_guard<std::mutex> hold(g_lock);
                // Counted before the interface is asked for, so the number is that of requests
                // that met a store, whatever interface they wanted.
                ++g_counts.storesHandedOut;
            }
            return m_store->QueryInterface(riid, object);
        }
        return MFGetService(m_inner.Get(), service, riid, object);
    }

private:
    // Private, so the object cannot be put on the stack or deleted from outside; Release is the
    // way it ends.
    virtual ~WrappedSource() = default;

    LONG m_refs = 1;
    ComPtr<IMFMediaSource> m_inner;
    ComPtr<IPropertyStore> m_store;
};

// Resolves "trelmo-store:<path>" as the real media source of the file at <path>, wrapped.
class WrappingHandler : public SchemeHandler {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == kIidSchemeHandler) {
            *object = static_cast<SchemeHandler*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return static_cast<ULONG>(refs);
    }

    HRESULT STDMETHODCALLTYPE BeginCreateObject(LPCWSTR url, DWORD flags, IPropertyStore* properties,
                                                IUnknown** cancelCookie, IMFAsyncCallback* callback,
                                                IUnknown* state) override
    {
        // There is nothing to cancel, as the work is done before this method returns.
        // CancelObjectCreation accordingly answers E_NOTIMPL.
        if (cancelCookie != nullptr)
            *cancelCookie = nullptr;
        std::wstring path = url != nullptr ? url : L"";
        // "trelmo-store:C:\media\clip.mp4" becomes "C:\media\clip.mp4". The comparison is
        // case-sensitive, and a URL without the prefix is used unchanged.
        if (path.compare(0, std::size(kScheme) - 1, kScheme) == 0)
            path.erase(0, std::size(kScheme) - 1);

        ComPtr<IUnknown> wrapped;
        ComPtr<IMFSourceResolver> resolver;
        HRESULT hr = MFCreateSourceResolver(&resolver);
        if (SUCCEEDED(hr)) {
            MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
            ComPtr<IUnknown> object;
            ComPtr<IMFMediaSource> inner;
            // What is left is a plain path, so the resolver picks its own handler for the file and
            // does not come back to this one. The flag is added because the wrapper needs a media
            // source and not a byte stream.
            hr = resolver->CreateObjectFromURL(path.c_str(), flags | MF_RESOLUTION_MEDIASOURCE, properties, &type,
                                               &object);
            if (SUCCEEDED(hr))
                hr = object.As(&inner);
            if (SUCCEEDED(hr)) {
                ComPtr<IPropertyStore> store;
                {
                    std::lock_guard<std::mutex> hold(g_lock);
                    // find does not add an entry for an unknown name, as the index operator would.
                    // The copied pointer holds its own reference, so replacing the store later
                    // does not change a source that already exists.
                    auto found = g_stores.find(FileNameOf(path.c_str()));
                    if (found != g_stores.end())
                        store = found->second;
                }
                // Attach takes over the reference the wrapper starts with. The cast chooses one of
                // its two base interfaces, without which the conversion to IUnknown would be
                // ambiguous.
                wrapped.Attach(static_cast<IMFMediaSource*>(new WrappedSource(inner, store)));
            }
        }
        // The source waits in the handler, not in the result, so that the counts of live sources
        // see only the references of the resolver's caller.
        {
            std::lock_guard<std::mutex> hold(g_lock);
            // After a failure this stores null. There is one slot for each handler, so a creation
            // has to be ended before the same handler begins the next.
            m_created = wrapped;
        }
        ComPtr<IMFAsyncResult> result;
        HRESULT made = MFCreateAsyncResult(nullptr, callback, state, &result);
        // Without a result object the callback cannot be told anything, so this error is returned
        // directly. A failed resolution travels as the status of the result instead, and
        // EndCreateObject returns it.
        if (FAILED(made))
            return made;
        result->SetStatus(hr);
        return MFInvokeCallback(result.Get());
    }

    HRESULT STDMETHODCALLTYPE EndCreateObject(IMFAsyncResult* result, MF_OBJECT_TYPE* type, IUnknown** object) override
    {
        *object = nullptr;
        *type = MF_OBJECT_INVALID;
        ComPtr<IUnknown> created;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            // The swap empties the slot, and the caller gets the handler's reference without a new
            // one being added. Ending twice therefore finds nothing and gives E_UNEXPECTED.
            created.Swap(m_created);
        }
        HRESULT hr = result->GetStatus();
        if (FAILED(hr))
            return hr;
        if (created == nullptr)
            return E_UNEXPECTED;
        *object = created.Detach();
        *type = MF_OBJECT_MEDIASOURCE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CancelObjectCreation(IUnknown*) override { return E_NOTIMPL; }

private:
    virtual ~WrappingHandler() = default;
    LONG m_refs = 1;
    ComPtr<IUnknown> m_created;
};

// The activation object Media Foundation asks for the handler; its attributes are a plain store.
class HandlerActivate : public IMFActivate {
public:
    // The attribute store starts empty. IMFActivate derives from IMFAttributes, so the class has
    // to implement all of that interface, and it does so by forwarding.
    HandlerActivate()
    {
        MFCreateAttributes(&m_attributes, 0);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMFAttributes || riid == IID_IMFActivate) {
            *object = static_cast<IMFActivate*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return static_cast<ULONG>(refs);
    }

    HRESULT STDMETHODCALLTYPE ActivateObject(REFIID riid, void** object) override
    {
        ComPtr<SchemeHandler> handler;
        // A new handler for each activation, so creations that use different handlers do not share
        // the waiting slot. QueryInterface adds the caller's reference and the local pointer drops
        // the first one; if the interface is not supported, that destroys the handler.
        handler.Attach(new WrappingHandler);
        return handler->QueryInterface(riid, object);
    }
    // ActivateObject keeps no pointer to the handlers it makes, so there is nothing to shut down
    // or detach.
    HRESULT STDMETHODCALLTYPE ShutdownObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DetachObject() override { return S_OK; }

    // IMFAttributes, forwarded to the plain store.
    HRESULT STDMETHODCALLTYPE GetItem(REFGUID k, PROPVARIANT* v) override { return m_attributes->GetItem(k, v); }
    HRESULT STDMETHODCALLTYPE GetItemType(REFGUID k, MF_ATTRIBUTE_TYPE* t) override
    {
        return m_attributes->GetItemType(k, t);
    }
    HRESULT STDMETHODCALLTYPE CompareItem(REFGUID k, REFPROPVARIANT v, BOOL* r) override
    {
        return m_attributes->CompareItem(k, v, r);
    }
    HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* a, MF_ATTRIBUTES_MATCH_TYPE m, BOOL* r) override
    {
        return m_attributes->Compare(a, m, r);
    }
    HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID k, UINT32* v) override { return m_attributes->GetUINT32(k, v); }
    HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID k, UINT64* v) override { return m_attributes->GetUINT64(k, v); }
    HRESULT STDMETHODCALLTYPE GetDouble(REFGUID k, double* v) override { return m_attributes->GetDouble(k, v); }
    HRESULT STDMETHODCALLTYPE GetGUID(REFGUID k, GUID* v) override { return m_attributes->GetGUID(k, v); }
    HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID k, UINT32* n) override
    {
        return m_attributes->GetStringLength(k, n);
    }
    HRESULT STDMETHODCALLTYPE GetString(REFGUID k, LPWSTR s, UINT32 size, UINT32* n) override
    {
        return m_attributes->GetString(k, s, size, n);
    }
    HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID k, LPWSTR* s, UINT32* n) override
    {
        return m_attributes->GetAllocatedString(k, s, n);
    }
    HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID k, UINT32* n) override { return m_attributes->GetBlobSize(k, n); }
    HRESULT STDMETHODCALLTYPE GetBlob(REFGUID k, UINT8* b, UINT32 size, UINT32* n) override
    {
        return m_attributes->GetBlob(k, b, size, n);
    }
    HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID k, UINT8** b, UINT32* n) override
    {
        return m_attributes->GetAllocatedBlob(k, b, n);
    }
    HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID k, REFIID riid, LPVOID* v) override
    {
        return m_attributes->GetUnknown(k, riid, v);
    }
    HRESULT STDMETHODCALLTYPE SetItem(REFGUID k, REFPROPVARIANT v) override { return m_attributes->SetItem(k, v); }
    HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID k) override { return m_attributes->DeleteItem(k); }
    HRESULT STDMETHODCALLTYPE DeleteAllItems() override { return m_attributes->DeleteAllItems(); }
    HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID k, UINT32 v) override { return m_attributes->SetUINT32(k, v); }
    HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID k, UINT64 v) override { return m_attributes->SetUINT64(k, v); }
    HRESULT STDMETHODCALLTYPE SetDouble(REFGUID k, double v) override { return m_attributes->SetDouble(k, v); }
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID k, REFGUID v) override { return m_attributes->SetGUID(k, v); }
    HRESULT STDMETHODCALLTYPE SetString(REFGUID k, LPCWSTR v) override { return m_attributes->SetString(k, v); }
    HRESULT STDMETHODCALLTYPE SetBlob(REFGUID k, const UINT8* b, UINT32 n) override
    {
        return m_attributes->SetBlob(k, b, n);
    }
    HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID k, IUnknown* v) override { return m_attributes->SetUnknown(k, v); }
    // This locks the same attribute store that the methods above forward to, so their calls are
    // covered by it.
    HRESULT STDMETHODCALLTYPE LockStore() override { return m_attributes->LockStore(); }
    HRESULT STDMETHODCALLTYPE UnlockStore() override { return m_attributes->UnlockStore(); }
    HRESULT STDMETHODCALLTYPE GetCount(UINT32* n) override { return m_attributes->GetCount(n); }
    HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 i, GUID* k, PROPVARIANT* v) override
    {
        return m_attributes->GetItemByIndex(i, k, v);
    }
    HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* to) override { return m_attributes->CopyAllItems(to); }

private:
    virtual ~HandlerActivate() = default;
    LONG m_refs = 1;
    ComPtr<IMFAttributes> m_attributes;
};

}  // namespace

bool RegisterStoreBackedScheme()
{
    // A static is initialised once, even when several threads arrive together. Later calls return
    // the first result, a failure included, and do not register again.
    static const bool registered = [] {
        ComPtr<IMFActivate> activate;
        activate.Attach(new HandlerActivate);
        // The registration is for this process alone and changes nothing on the machine.
        return SUCCEEDED(MFRegisterLocalSchemeHandler(kScheme, activate.Get()));
    }();
    return registered;
}

std::wstring StoreBackedUrl(const std::wstring& path) { return kScheme + path; }

// Stores go by file name without folder or case, so files of the same name in two folders share
// one. The map takes a reference to the new store and releases the one it replaces. A null store
// leaves an entry that counts as no store.
void SetStoreForFile(const std::wstring& fileName, IPropertyStore* store)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_stores[Lowered(fileName)] = store;
}

// Returns a copy made under the lock, so the numbers belong to one moment and tests can subtract
// two readings.
WrappedSourceCounts GetWrappedSourceCounts()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_counts;
}
