// The fonts the text-layer tests draw with: "Arial" (the text layers' base family, Liberation
// Sans on the test bench) and "DejaVu Sans" (a second family) must be in the system collection.
#include <gtest/gtest.h>

#include <dwrite.h>
#include <wrl/client.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "imaging/layers/text/DWriteFactory.h"
#include "layers/support/TextSupport.h"

using Microsoft::WRL::ComPtr;

TEST(TextFonts, TheSystemCollectionHoldsArialAndDejaVuSans)
{
    IDWriteFactory* factory = GetDWriteFactory();
    ASSERT_NE(factory, nullptr) << "no DirectWrite factory";
    ComPtr<IDWriteFontCollection> collection;
    ASSERT_HRESULT_SUCCEEDED(factory->GetSystemFontCollection(collection.GetAddressOf(), FALSE));
    for (const wchar_t* family : {L"Arial", L"DejaVu Sans"}) {
        UINT32 index = 0;
        BOOL exists = FALSE;
        ASSERT_HRESULT_SUCCEEDED(collection->FindFamilyName(family, &index, &exists));
        EXPECT_TRUE(exists) << "the system font collection lacks \"" << std::string(family, family + wcslen(family))
                            << "\": tools/setup.sh installs fonts-liberation and fonts-dejavu-core, tools/bench.sh "
                               "registers them in the prefix and maps Arial to Liberation Sans";
    }
}

// Each test runs in a process of its own, so the threads here race for the first creation.
TEST(TextFonts, ThreadsAskingAtOnceGetOneFactory)
{
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<IDWriteFactory*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = GetDWriteFactory();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (IDWriteFactory* factory : seen)
        EXPECT_EQ(factory, seen[0]);
    EXPECT_EQ(GetDWriteFactory(), seen[0]);
}

TEST(TextFonts, ArialLaysOutWithInk)
{
    ComPtr<IDWriteTextLayout> layout = layertest::MakeBaseLayout(L"Hamburg");
    ASSERT_TRUE(layout);
    const DWRITE_TEXT_METRICS metrics = layertest::MetricsOf(layout.Get());
    EXPECT_GT(metrics.width, 0.0f);
    EXPECT_GT(metrics.height, 0.0f);
    EXPECT_EQ(metrics.lineCount, 1u);
}
