#include "plugins/Quarantine.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

#include "core/RegKeyPair.h"
#include "plugins/PlugIn.h"
#include "plugins/PlugInRecords.h"

const wchar_t* const Quarantine::kKeyPath = L"Software\\Vantrel\\PlugIns\\V2\\Quarantine2";
const wchar_t* const Quarantine::kPromptCaption = L"Unrecoverable Plug-in Error";
const wchar_t* const Quarantine::kPromptFormat =
    L"The file %s is corrupt and causing plug-in errors. Should this file be added to the quarantine?";

namespace {

class QuarantineLock {
public:
    explicit QuarantineLock(CRITICAL_SECTION& section) : m_section(&section) { EnterCriticalSection(m_section); }
    ~QuarantineLock() { Release(); }
    void Release()
    {
        if (m_section != nullptr)
            LeaveCriticalSection(m_section);
        m_section = nullptr;
    }

private:
    CRITICAL_SECTION* m_section;
};

bool HasBackslash(const wchar_t* name)
{
    return name != nullptr && std::wcschr(name, L'\\') != nullptr;
}

}  // namespace

Quarantine::Quarantine()
{
    for (int i = 0; i < kBucketCountChoices; ++i) {
        if (kBucketCounts[i] >= kInitialBucketCount) {
            m_bucketIndex = i;
            break;
        }
    }
    m_bucketCount = kBucketCounts[m_bucketIndex];
    m_buckets = new Node*[static_cast<size_t>(m_bucketCount)]();
    m_files.SetOwning(true);
    InitializeCriticalSection(&m_lock);

    CRegKeyPair key;
    key.Open(HKEY_CURRENT_USER, kKeyPath, false);
    m_enabled = static_cast<int>(key.GetDWORD(L"enable", 1));
    key.GetQuarantinedFiles(m_files);
    key.Close();
}

Quarantine::~Quarantine()
{
    Shutdown();
    for (int i = 0; i < m_bucketCount; ++i) {
        Node* node = m_buckets[i];
        while (node != nullptr) {
            Node* next = node->next;
            delete[] node->path;
            delete node;
            node = next;
        }
    }
    delete[] m_buckets;
}

void Quarantine::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = 1;
    DeleteCriticalSection(&m_lock);
    for (int i = 0; i < m_bucketCount; ++i) {
        for (Node* node = m_buckets[i]; node != nullptr; node = node->next) {
            delete[] node->path;
            node->path = nullptr;
        }
    }
}

int Quarantine::BucketOf(int64_t handle, int bucketCount) const
{
    return static_cast<int>(std::llabs(handle % bucketCount));
}

Quarantine::Node* Quarantine::Find(int64_t handle) const
{
    for (Node* node = m_buckets[BucketOf(handle, m_bucketCount)]; node != nullptr; node = node->next) {
        if (node->handle == handle)
            return node;
    }
    return nullptr;
}

void Quarantine::Grow()
{
    if (m_bucketIndex + 1 >= kBucketCountChoices)
        return;
    int count = kBucketCounts[m_bucketIndex + 1];
    Node** buckets = new Node*[static_cast<size_t>(count)]();
    for (int i = 0; i < m_bucketCount; ++i) {
        Node* node = m_buckets[i];
        while (node != nullptr) {
            Node* next = node->next;
            int bucket = BucketOf(node->handle, count);
            node->next = buckets[bucket];
            buckets[bucket] = node;
            node = next;
        }
    }
    delete[] m_buckets;
    m_buckets = buckets;
    m_bucketCount = count;
    ++m_bucketIndex;
}

void Quarantine::RegisterOpenFile(void* handle, const IDP_OpenRequestS* request)
{
    if (m_shutDown || handle == nullptr || request == nullptr || !HasBackslash(request->fileName))
        return;
    int64_t key = static_cast<int64_t>(reinterpret_cast<intptr_t>(handle));
    // The copies are made before the lock is taken; running out of memory leaves the table as it was.
    size_t length = std::wcslen(request->fileName);
    std::unique_ptr<wchar_t[]> path(new wchar_t[length + 1]);
    std::wmemcpy(path.get(), request->fileName, length + 1);
    std::unique_ptr<Node> node(new Node{key, nullptr, nullptr});

    QuarantineLock lock(m_lock);  // released also when growing runs out of memory
    if (Find(key) != nullptr)
        return;
    if (m_entryCount > static_cast<int>(0.9 * m_bucketCount))
        Grow();
    node->path = path.release();
    int bucket = BucketOf(key, m_bucketCount);
    node->next = m_buckets[bucket];
    m_buckets[bucket] = node.release();
    ++m_entryCount;
}

void Quarantine::ForgetOpenFile(void* handle)
{
    if (m_shutDown || handle == nullptr)
        return;
    int64_t key = static_cast<int64_t>(reinterpret_cast<intptr_t>(handle));
    Node* removed = nullptr;
    {
        QuarantineLock lock(m_lock);
        Node** link = &m_buckets[BucketOf(key, m_bucketCount)];
        while (*link != nullptr) {
            if ((*link)->handle == key) {
                removed = *link;
                *link = removed->next;
                --m_entryCount;
                break;
            }
            link = &(*link)->next;
        }
    }
    if (removed != nullptr) {
        delete[] removed->path;
        delete removed;
    }
}

std::wstring Quarantine::GetOpenFile(void* handle)
{
    if (m_shutDown)
        return std::wstring();
    QuarantineLock lock(m_lock);
    Node* node = Find(static_cast<int64_t>(reinterpret_cast<intptr_t>(handle)));
    return (node != nullptr && node->path != nullptr) ? std::wstring(node->path) : std::wstring();
}

int Quarantine::GetListCount()
{
    if (m_shutDown)
        return m_files.GetCount();
    QuarantineLock lock(m_lock);
    return m_files.GetCount();
}

int Quarantine::OfferQuarantine(void* handle, int quiet)
{
    if (m_shutDown)
        return 0;
    std::wstring path;
    {
        QuarantineLock lock(m_lock);
        if (!m_enabled || handle == nullptr || m_entryCount == 0)
            return 0;
        Node* node = Find(static_cast<int64_t>(reinterpret_cast<intptr_t>(handle)));
        if (node == nullptr || node->path == nullptr)
            return 0;
        path = node->path;
    }
    // The handle stays in the table; the question is asked without the lock held.
    return AddToQuarantine(path.c_str(), quiet);
}

int Quarantine::AddToQuarantine(const wchar_t* path, int quiet)
{
    if (m_shutDown)
        return 0;
    {
        QuarantineLock lock(m_lock);
        if (!m_enabled || path == nullptr || *path == L'\0')
            return 0;
    }
    if (!quiet) {
        // The question waits for the user; other threads that open or close decoder handles meanwhile
        // must not wait with it, so it is asked without the lock.
        wchar_t text[MAX_PATH + 160];
        _snwprintf(text, MAX_PATH + 160, kPromptFormat, PathFindFileNameW(path));
        text[MAX_PATH + 159] = L'\0';
        if (MessageBoxW(nullptr, text, kPromptCaption, MB_YESNO | MB_ICONHAND) != IDYES)
            return 0;
    }
    AppendAndStore(path);
    return 1;
}

void Quarantine::AppendAndStore(const wchar_t* path)
{
    std::unique_ptr<char[]> narrow(NewNarrowString(path));
    QuarantineLock lock(m_lock);
    CRegKeyPair key;
    key.Open(HKEY_CURRENT_USER, kKeyPath, false);
    // Another process may have added files meanwhile: start from the stored list. When it cannot
    // be read the list in memory stays as it was.
    Table<char, char*> stored;
    if (key.GetQuarantinedFiles(stored) == ERROR_SUCCESS) {
        m_files.RemoveAll();
        for (int i = 0; i < stored.GetCount(); ++i) {
            const char* name = stored[i];
            m_files.Add(DuplicateTableString(name, std::strlen(name)));
        }
    }
    m_files.Add(narrow.release());
    key.SetQuarantinedFiles(m_files);
    key.Close();
}

bool Quarantine::IsQuarantined(const wchar_t* fileName)
{
    if (m_shutDown || !HasBackslash(fileName))
        return false;
    QuarantineLock lock(m_lock);
    if (!m_enabled)
        return false;
    for (int i = 0; i < m_files.GetCount(); ++i) {
        std::unique_ptr<wchar_t[]> entry(NewWideString(m_files[i]));
        if (_wcsicmp(entry.get(), fileName) == 0)
            return true;
    }
    return false;
}
