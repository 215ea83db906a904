// Quarantine: the files that made a decoder plug-in crash and that the user chose to keep away from
// every decoder, in this process and in later ones.
//
// The list lives in the registry as narrow text in the ANSI code page, shared with the host and
// every other program that hosts the same plug-ins. The object also remembers, for every open
// decoder handle, the file it was opened from, so that a crash during a later call on that handle
// can name the file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/Table.h"

struct IDP_OpenRequestS;

class Quarantine {
public:
    static constexpr int kBucketCountChoices = 23;
    static constexpr int kBucketCounts[kBucketCountChoices] = {
        3,      7,      17,     37,      79,      163,     331,     673,      1361,     2729,     5471,    10949,
        21911,  43853,  87719,  175447,  350899,  701819,  1403641, 2807303,  5614657,  11229331, 22458671};
    static constexpr int kInitialBucketCount = 2729;

    // Sets the quarantine up from the registry (HKCU Software\Vantrel\PlugIns\V2\Quarantine2).
    Quarantine();
    ~Quarantine();
    Quarantine(const Quarantine&) = delete;
    Quarantine& operator=(const Quarantine&) = delete;

    // Remembers the file of a handle that a decoder has just opened. Data given in memory (a name
    // without a backslash) and handle 0 are not remembered; a handle already present keeps its file.
    void RegisterOpenFile(void* handle, const IDP_OpenRequestS* request);
    // Forgets a handle after the decoder closed it.
    void ForgetOpenFile(void* handle);
    // Offers the file of an open handle to the quarantine: 1 when it was added.
    int OfferQuarantine(void* handle, int quiet);
    // Asks the user (unless quiet) and adds a file to the stored list: 1 when it was added.
    int AddToQuarantine(const wchar_t* path, int quiet);
    // True when the quarantine is in force and the file (a full path) is on the list.
    bool IsQuarantined(const wchar_t* fileName);
    // Only the first call acts.
    void Shutdown();

    bool IsEnabled() const { return m_enabled != 0; }
    int GetBucketCount() const { return m_bucketCount; }
    int GetEntryCount() const { return m_entryCount; }
    // The file remembered for a handle, or an empty text.
    std::wstring GetOpenFile(void* handle);
    // Number of files on the in-memory list.
    int GetListCount();

    // The registry key of the quarantine, below HKEY_CURRENT_USER.
    static const wchar_t* const kKeyPath;
    // The question shown before a file is added, with the file-name part of its path.
    static const wchar_t* const kPromptCaption;
    static const wchar_t* const kPromptFormat;

private:
    struct Node {
        int64_t handle;
        wchar_t* path;
        Node* next;
    };

    int BucketOf(int64_t handle, int bucketCount) const;
    Node* Find(int64_t handle) const;
    void Grow();
    // Appends a path to the list, re-reading the stored list first, and stores the result.
    void AppendAndStore(const wchar_t* path);

    int m_enabled = 1;
    CRITICAL_SECTION m_lock;
    Table<char, char*> m_files;
    Node** m_buckets = nullptr;
    int m_bucketCount = 0;
    int m_bucketIndex = 0;
    int m_entryCount = 0;
    int m_shutDown = 0;
};

// The process-wide quarantine, set up when the library is loaded.
Quarantine& QuarantineInit();
