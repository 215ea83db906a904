// Crashing fixture plug-ins: every fault inside a plug-in call comes back as the kind's failure
// code, the plug-in's ErrorHandler decides what happens next, faults the plug-in handles itself stay
// unseen and our own C++ exceptions pass through the plug-in untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "plugins/support/PlugInTestSupport.h"

using namespace plugintest;

namespace {

class FaultTest : public PlugInTest {
protected:
    void SetUp() override
    {
        PlugInTest::SetUp();
        StartManager(m_manager);
    }

    IE_PlugIn* Register(const wchar_t* file)
    {
        m_manager.RegisterPlugInFile(kPlugInKindEncoder, FixturePath(file).c_str());
        return FindEncoder(m_manager, file);
    }

    static bool Contains(const std::vector<std::string>& lines, const std::string& text)
    {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    Quarantine m_quarantine;
    PlugInManager m_manager{&m_quarantine};
};

TEST_F(FaultTest, EveryKindOfFaultBecomesTheFailureCode)
{
    IE_PlugIn* encoder = Register(L"EncCrash.KVX");
    ASSERT_NE(encoder, nullptr);
    SetFixtureEnv("TRELMO_FIXTURE_CRASH", "EncCrash:IEP_ImageEncodeW");
    for (const char* fault : {"av", "throw", "raise"}) {
        SetFixtureEnv("TRELMO_FIXTURE_FAULT", fault);
        ClearLog();
        EXPECT_EQ(EncodeOnce(encoder), IE_PlugIn::kFailure) << fault;
        std::vector<std::string> log = LogOf("EncCrash");
        ASSERT_GE(log.size(), 3u) << fault;
        EXPECT_EQ(log[log.size() - 2], std::string("IEP_ImageEncodeW fails (") + fault + ")");
        EXPECT_EQ(log.back(), "IEP_ErrorHandler quiet=0") << "the plug-in is asked what to do";
        EXPECT_TRUE(encoder->IsEnabled()) << "answer 1 only reports";
    }
    SetFixtureEnv("TRELMO_FIXTURE_CRASH", nullptr);
    EXPECT_EQ(EncodeOnce(encoder), 0) << "the plug-in still works afterwards";
}

TEST_F(FaultTest, TheErrorHandlerAnswerDisablesAndStores)
{
    struct Case {
        const char* answer;
        bool enabled;
        bool stored;
    };
    const Case cases[] = {
        {"1", true, false},
        {"4", false, false},
        {"2", false, true},
        {"6", false, true},
    };
    for (const Case& c : cases) {
        Quarantine quarantine;
        PlugInManager manager(&quarantine);
        StartManager(manager);
        manager.Scan(kPlugInKindEncoder);
        STable<IE_PlugIn, IE_PlugIn*> encoders(&STable<IE_PlugIn, IE_PlugIn*>::IgnoreItem);
        manager.GetIEPlugIns(encoders);
        IE_PlugIn* crash = FindEncoder(manager, L"EncCrash.KVX");
        ASSERT_NE(crash, nullptr);
        SetFixtureEnv("TRELMO_FIXTURE_CRASH", "EncCrash:IEP_ImageEncodeW");
        SetFixtureEnv("TRELMO_FIXTURE_ANSWER", c.answer);
        EXPECT_EQ(EncodeOnce(crash), IE_PlugIn::kFailure) << c.answer;
        EXPECT_EQ(crash->IsEnabled(), c.enabled) << c.answer;
        if (!c.enabled) {
            EXPECT_EQ(crash->GetModule(), nullptr) << "disabled plug-ins are unloaded";
            SetFixtureEnv("TRELMO_FIXTURE_CRASH", nullptr);
            ClearLog();
            EXPECT_EQ(EncodeOnce(crash), IE_PlugIn::kFailure) << "and refuse every later call";
            EXPECT_TRUE(LogOf("EncCrash").empty());
        }
        int flags = CachedEncoderFlags(crash);
        EXPECT_EQ((flags & PlugIn::kFlagEnabled) == 0, c.stored) << c.answer;
        if (c.stored) {
            // Every kind's records were rewritten, with the renumbered positions.
            std::vector<BYTE> record = ReadValue(CacheKey(L"IEP"), CacheValueName(encoders[0]->GetPath()));
            ASSERT_EQ(record.size(), 20u);
            EXPECT_EQ(record[2], 0) << "the first encoder's stored position is now 0";
        }
        manager.Shutdown();
        SetFixtureEnv("TRELMO_FIXTURE_CRASH", nullptr);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vantrel");
    }
}

TEST_F(FaultTest, WithoutAnAnswerTheCrashIsOnlyReported)
{
    // Answer 2 would disable the plug-in and store that, were it heard.
    SetFixtureEnv("TRELMO_FIXTURE_ANSWER", "2");
    struct Case {
        const wchar_t* file;
        const char* tag;
        const char* crash;
    };
    const Case cases[] = {
        {L"EncCrashBare.KVX", "EncCrashBare", "EncCrashBare:IEP_ImageEncodeW"},  // no ErrorHandler export
        {L"EncCrash.KVX", "EncCrash", "EncCrash:IEP_ImageEncodeW,EncCrash:IEP_ErrorHandler"},  // it crashes too
    };
    for (const Case& c : cases) {
        IE_PlugIn* encoder = Register(c.file);
        ASSERT_NE(encoder, nullptr);
        SetFixtureEnv("TRELMO_FIXTURE_CRASH", c.crash);
        EXPECT_EQ(EncodeOnce(encoder), IE_PlugIn::kFailure) << c.tag;
        EXPECT_TRUE(encoder->IsEnabled()) << c.tag;
        EXPECT_NE(CachedEncoderFlags(encoder) & PlugIn::kFlagEnabled, 0) << c.tag;
        SetFixtureEnv("TRELMO_FIXTURE_CRASH", nullptr);
        EXPECT_EQ(EncodeOnce(encoder), 0) << c.tag;
    }
}

TEST_F(FaultTest, TheHostQuietFlagReachesTheErrorHandler)
{
    Quarantine quarantine;
    PlugInManager quiet(&quarantine);
    StartManager(quiet, 1);
    ASSERT_EQ(quiet.RegisterPlugInFile(kPlugInKindEncoder, FixturePath(L"EncCrash.KVX").c_str()), 1);
    IE_PlugIn* encoder = static_cast<IE_PlugIn*>(quiet.GetPlugIn(0));
    SetFixtureEnv("TRELMO_FIXTURE_CRASH", "EncCrash:IEP_ImageEncodeW");
    ClearLog();
    EXPECT_EQ(EncodeOnce(encoder), IE_PlugIn::kFailure);
    EXPECT_EQ(LogOf("EncCrash").back(), "IEP_ErrorHandler quiet=1");
}

TEST_F(FaultTest, FaultsThePlugInHandlesItselfStayUnseen)
{
    IE_PlugIn* encoder = Register(L"EncCrash.KVX");
    ASSERT_NE(encoder, nullptr);
    SetFixtureEnv("TRELMO_FIXTURE_SELFCATCH", "EncCrash");
    ClearLog();
    uint32_t formats[4] = {};
    uint32_t count = 4;
    EXPECT_EQ(encoder->GetValidPixelFormats(kFormatCodeJPG, nullptr, &count, formats), 0);
    EXPECT_EQ(count, 2u);
    std::vector<std::string> log = LogOf("EncCrash");
    EXPECT_TRUE(Contains(log, "selfcaught fault=c0000005 throw=1"));
    EXPECT_FALSE(Contains(log, "IEP_ErrorHandler")) << "nothing reached the guard";
}

TEST_F(FaultTest, OurOwnExceptionsPassThroughThePlugIn)
{
    IE_PlugIn* encoder = Register(L"EncCrash.KVX");
    ASSERT_NE(encoder, nullptr);
    SetFixtureEnv("TRELMO_FIXTURE_CALLBACK", "EncCrash");
    struct Callback {
        int (*function)(void*);
        void* context;
    } callback{[](void*) -> int { throw std::runtime_error("cancelled by us"); }, nullptr};
    ClearLog();
    std::string caught;
    try {
        EncodeOnce(encoder, &callback);
    } catch (const std::runtime_error& error) {
        caught = error.what();
    }
    EXPECT_EQ(caught, "cancelled by us");
    EXPECT_TRUE(Contains(LogOf("EncCrash"), "callback"));
    EXPECT_FALSE(Contains(LogOf("EncCrash"), "IEP_ErrorHandler"));
    EXPECT_TRUE(encoder->IsEnabled());
    SetFixtureEnv("TRELMO_FIXTURE_CALLBACK", nullptr);
    EXPECT_EQ(EncodeOnce(encoder), 0);
}

TEST_F(FaultTest, ACrashInInitFailsTheLoadAfterAskingThePlugIn)
{
    IE_PlugIn* encoder = Register(L"EncCrash.KVX");
    ASSERT_NE(encoder, nullptr);
    SetFixtureEnv("TRELMO_FIXTURE_CRASH", "EncCrash:IEP_InitW");
    ClearLog();
    EXPECT_EQ(EncodeOnce(encoder), IE_PlugIn::kFailure);
    std::vector<std::string> expected = {"IEP_InitW flags=0 company=Vantrel product=Kelvane options=00000001",
                                         "IEP_InitW fails (av)", "IEP_ErrorHandler quiet=0"};
    EXPECT_EQ(LogOf("EncCrash"), expected);
    EXPECT_EQ(encoder->GetModule(), nullptr);
    EXPECT_TRUE(encoder->IsEnabled());
}

TEST_F(FaultTest, TheExceptionFlowNeverLoadsThePlugInAgain)
{
    // An unloaded plug-in cannot be asked: the answer is a report only, whatever the plug-in would
    // have said, and its library is not loaded for the question.
    IE_PlugIn* encoder = Register(L"EncCrash.KVX");
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(encoder->GetModule(), nullptr);
    SetFixtureEnv("TRELMO_FIXTURE_ANSWER", "2");
    ClearLog();
    ClearDebugLines();
    EXPECT_EQ(encoder->CallErrorHandler(), 1);
    encoder->HandleException();
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(encoder->IsEnabled()) << "no failure code was read as 'disable and store'";
    EXPECT_EQ(encoder->GetModule(), nullptr);
    for (const std::wstring& line : DebugLines())
        EXPECT_EQ(line.find(L"PIM: Loading"), std::wstring::npos);
}

TEST_F(FaultTest, ACrashInStartUpCodeLeavesThePlugInOut)
{
    ClearDebugLines();
    EXPECT_EQ(m_manager.RegisterPlugInFile(kPlugInKindEncoder, FixturePath(L"EncBadStart.KVX").c_str()), 0);
    EXPECT_EQ(m_manager.GetPlugInCount(), 0);
    int loads = 0;
    for (const std::wstring& line : DebugLines())
        loads += line == L"PIM: Loading EncBadStart.KVX\n" ? 1 : 0;
    EXPECT_EQ(loads, 1) << "the library is loaded once, never again for the exception flow";
    EXPECT_FALSE(HasValue(CacheKey(L"IEP"), CacheValueName(FixturePath(L"EncBadStart.KVX"))));

    IE_PlugIn direct(&m_manager, 1);
    direct.SetPath(FixturePath(L"EncBadStart.KVX").c_str());
    EXPECT_EQ(direct.Load(), PlugIn::kLoadLibraryFailed);
    EXPECT_TRUE(direct.IsEnabled());
}

TEST_F(FaultTest, ACrashInFreeWhileTheFlowUnloadsDoesNotRecurse)
{
    IE_PlugIn* encoder = Register(L"EncCrash.KVX");
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(encoder->Load(), PlugIn::kLoaded);
    SetFixtureEnv("TRELMO_FIXTURE_CRASH", "EncCrash:IEP_Free");
    SetFixtureEnv("TRELMO_FIXTURE_ANSWER", "4");
    ClearLog();
    encoder->Unload();
    std::vector<std::string> expected = {"IEP_Free", "IEP_Free fails (av)", "IEP_ErrorHandler quiet=0", "IEP_Free",
                                         "IEP_Free fails (av)"};
    EXPECT_EQ(LogOf("EncCrash"), expected);
    EXPECT_FALSE(encoder->IsEnabled());
    EXPECT_EQ(encoder->GetModule(), nullptr);
}

}  // namespace
