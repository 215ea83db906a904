/* The layer's factory and device context given method tables of ours: each object's table pointer
   is pointed at a copy of its table (with the two slots before it, which the C++ objects use for
   their type information) in which one entry counts the call and applies the test's rules, and
   calls the original entry otherwise. Written in C, where the tables are plain structs. */
#include <windows.h>

#include <d2d1_1.h>

#include "RefusingLayerObjects.h"

#define MAX_RULES 16
#define MAX_CALLS 4096

typedef struct {
    GUID clsid;
    int any;
    HRESULT answer;
} Rule;

typedef struct {
    void* prefix[2];
    ID2D1Factory1Vtbl table;
} FactoryTable;

typedef struct {
    void* prefix[2];
    ID2D1DeviceContextVtbl table;
} ContextTable;

static FactoryTable g_factoryTable;
static ID2D1Factory1* g_factory;
static const ID2D1Factory1Vtbl* g_factoryOriginal;
static Rule g_registerRules[MAX_RULES];
static int g_registerRuleCount;
static GUID g_registerCalls[MAX_CALLS];
static int g_registerCallCount;

static ContextTable g_contextTable;
static ID2D1DeviceContext* g_context;
static const ID2D1DeviceContextVtbl* g_contextOriginal;
static Rule g_createRules[MAX_RULES];
static int g_createRuleCount;
static GUID g_createCalls[MAX_CALLS];
static int g_createCallCount;

static const Rule* FindRule(const Rule* rules, int count, REFCLSID clsid)
{
    const Rule* found = NULL;
    for (int i = 0; i < count; ++i)
        if (rules[i].any || IsEqualGUID(&rules[i].clsid, clsid))
            found = &rules[i];
    return found;
}

static void AddRule(Rule* rules, int* count, const GUID* clsid, HRESULT answer)
{
    for (int i = 0; i < *count; ++i) {
        if ((clsid == NULL && rules[i].any) || (clsid != NULL && !rules[i].any && IsEqualGUID(&rules[i].clsid, clsid))) {
            rules[i].answer = answer;
            return;
        }
    }
    if (*count == MAX_RULES)
        return;
    Rule* rule = &rules[(*count)++];
    rule->any = clsid == NULL;
    if (clsid != NULL)
        rule->clsid = *clsid;
    rule->answer = answer;
}

static int CountCalls(const GUID* calls, int count, const GUID* clsid)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (clsid == NULL || IsEqualGUID(&calls[i], clsid))
            ++n;
    return n;
}

static HRESULT STDMETHODCALLTYPE CountingRegister(ID2D1Factory1* factory, REFCLSID clsid, PCWSTR xml,
                                                  const D2D1_PROPERTY_BINDING* bindings, UINT32 count,
                                                  PD2D1_EFFECT_FACTORY create)
{
    if (g_registerCallCount < MAX_CALLS)
        g_registerCalls[g_registerCallCount++] = *clsid;
    const Rule* rule = FindRule(g_registerRules, g_registerRuleCount, clsid);
    if (rule != NULL)
        return rule->answer;
    return g_factoryOriginal->RegisterEffectFromString(factory, clsid, xml, bindings, count, create);
}

static HRESULT STDMETHODCALLTYPE CountingCreateEffect(ID2D1DeviceContext* context, REFCLSID clsid, ID2D1Effect** effect)
{
    if (g_createCallCount < MAX_CALLS)
        g_createCalls[g_createCallCount++] = *clsid;
    const Rule* rule = FindRule(g_createRules, g_createRuleCount, clsid);
    if (rule != NULL) {
        if (effect != NULL)
            *effect = NULL;
        return rule->answer;
    }
    return g_contextOriginal->CreateEffect(context, clsid, effect);
}

void CountRegistrations(void* d2dFactory)
{
    ID2D1Factory1* factory = (ID2D1Factory1*)d2dFactory;
    if (g_factory != factory) {
        g_factory = factory;
        g_factoryOriginal = factory->lpVtbl;
        CopyMemory(g_factoryTable.prefix, (void* const*)factory->lpVtbl - 2, sizeof g_factoryTable.prefix);
        g_factoryTable.table = *factory->lpVtbl;
        g_factoryTable.table.RegisterEffectFromString = &CountingRegister;
        factory->lpVtbl = &g_factoryTable.table;
    }
}

void RefuseRegistration(void* d2dFactory, const GUID* clsid, HRESULT answer)
{
    CountRegistrations(d2dFactory);
    AddRule(g_registerRules, &g_registerRuleCount, clsid, answer);
}

void CountEffectCreations(void* d2dDeviceContext)
{
    ID2D1DeviceContext* context = (ID2D1DeviceContext*)d2dDeviceContext;
    if (g_context != context) {
        g_context = context;
        g_contextOriginal = context->lpVtbl;
        CopyMemory(g_contextTable.prefix, (void* const*)context->lpVtbl - 2, sizeof g_contextTable.prefix);
        g_contextTable.table = *context->lpVtbl;
        g_contextTable.table.CreateEffect = &CountingCreateEffect;
        context->lpVtbl = &g_contextTable.table;
    }
}

void RefuseEffectCreation(void* d2dDeviceContext, const GUID* clsid, HRESULT answer)
{
    CountEffectCreations(d2dDeviceContext);
    AddRule(g_createRules, &g_createRuleCount, clsid, answer);
}

int RegistrationCalls(const GUID* clsid)
{
    return CountCalls(g_registerCalls, g_registerCallCount, clsid);
}

int EffectCreationCalls(const GUID* clsid)
{
    return CountCalls(g_createCalls, g_createCallCount, clsid);
}

void RestoreRefusingObjects(void)
{
    if (g_factory != NULL && g_factory->lpVtbl == &g_factoryTable.table)
        g_factory->lpVtbl = g_factoryOriginal;
    if (g_context != NULL && g_context->lpVtbl == &g_contextTable.table)
        g_context->lpVtbl = g_contextOriginal;
    g_factory = NULL;
    g_context = NULL;
    g_registerRuleCount = g_createRuleCount = 0;
    g_registerCallCount = g_createCallCount = 0;
}
