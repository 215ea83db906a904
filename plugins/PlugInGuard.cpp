#include "plugins/PlugInGuard.h"

// The guard frame, written out by hand because the compiler has no __try. Its unwind information
// names PlugInGuardHandler as the frame's exception handler (UNW_FLAG_EHANDLER), so the system
// dispatcher asks the handler about every exception that the frames below it left unhandled.
//
// Frame layout after the prologue (RSP is the establisher frame):
//   [rsp + 0 .. 31]   home space for the body's arguments
//   [rsp + 32]        the PlugInFault pointer, read by the handler
//   [rsp + 40]        padding (keeps RSP 16-byte aligned at the call)
//   [rsp + 48]        saved RBX
//   [rsp + 56]        return address
// When the handler catches an exception it unwinds to PlugInGuardLanding with the registers of this
// frame restored, and the guard returns through its ordinary epilogue.
asm(R"(
    .text
    .p2align 4
    .globl PlugInGuardInvoke
    .def PlugInGuardInvoke; .scl 2; .type 32; .endef
    .seh_proc PlugInGuardInvoke
PlugInGuardInvoke:
    pushq %rbx
    .seh_pushreg %rbx
    subq $48, %rsp
    .seh_stackalloc 48
    .seh_endprologue
    .seh_handler PlugInGuardHandler, @except
    movq %r8, 32(%rsp)
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    nop
.Lplugin_guard_return:
    addq $48, %rsp
    popq %rbx
    retq
    .globl PlugInGuardLanding
PlugInGuardLanding:
    xorl %eax, %eax
    jmp .Lplugin_guard_return
    .seh_endproc
)");

extern "C" void PlugInGuardLanding();

namespace {

// Exception codes of the GCC runtime's C++ exceptions (throw, unwind, forced unwind).
constexpr DWORD kGccThrow = 0x20474343;
constexpr DWORD kGccUnwind = 0x21474343;
constexpr DWORD kGccForcedUnwind = 0x22474343;

bool IsAccessible(const void* address, size_t bytes, bool forWriting)
{
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof(info)) != sizeof(info) || info.State != MEM_COMMIT)
        return false;
    if (info.Protect & (PAGE_NOACCESS | PAGE_GUARD))
        return false;
    if (forWriting && !(info.Protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)))
        return false;
    const BYTE* end = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize;
    return static_cast<const BYTE*>(address) + bytes <= end;
}

// Layout of a GCC runtime exception object: class, clean-up function, then the unwinder's private
// words; words 1 to 3 name the frame and address where the unwind lands and a register value.
constexpr size_t kGccObjectBytes = 16 + 6 * sizeof(ULONG_PTR);
constexpr size_t kGccPrivateOffset = 16;

HMODULE ModuleOf(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}

}  // namespace

bool IsOwnRuntimeException(const EXCEPTION_RECORD* record)
{
    DWORD code = record->ExceptionCode;
    if (code != kGccThrow && code != kGccUnwind && code != kGccForcedUnwind)
        return false;
    if (record->NumberParameters < 1)
        return false;
    // The first parameter is the runtime's exception object: an exception class word followed by
    // its clean-up function. Each runtime installs a clean-up function of its own, so the module
    // that holds it tells whose exception this is.
    const void* object = reinterpret_cast<const void*>(record->ExceptionInformation[0]);
    if (object == nullptr || !IsAccessible(object, 2 * sizeof(void*), false))
        return false;
    const void* cleanup = static_cast<const void* const*>(object)[1];
    if (cleanup == nullptr)
        return false;
    HMODULE ours = ModuleOf(reinterpret_cast<const void*>(&IsOwnRuntimeException));
    return ours != nullptr && ModuleOf(cleanup) == ours;
}

void ReleaseForeignException(PlugInFault& fault)
{
    // The plug-in's runtime frees its own exception object through the object's clean-up function
    // (reason 1: caught by a foreign handler). That is plug-in code, so it runs guarded as well.
    BYTE* object = static_cast<BYTE*>(fault.foreignObject);
    fault.foreignObject = nullptr;
    if (object == nullptr || !IsAccessible(object, kGccObjectBytes, false))
        return;
    typedef void (*Cleanup)(int reason, void* object);
    Cleanup cleanup = *reinterpret_cast<Cleanup*>(object + 8);
    if (cleanup == nullptr)
        return;
    auto release = [cleanup, object] {
        cleanup(1, object);
        return 0;
    };
    PlugInFault ignored;
    PlugInGuardInvoke(&plugin_guard_detail::Trampoline<decltype(release)>, &release, &ignored);
}

extern "C" __attribute__((used)) EXCEPTION_DISPOSITION PlugInGuardHandler(EXCEPTION_RECORD* record,
                                                                          void* establisherFrame,
                                                                          CONTEXT* context,
                                                                          DISPATCHER_CONTEXT* dispatcher)
{
    // Nothing to clean up in the guard frame while an unwind passes through it.
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    if (IsOwnRuntimeException(record))
        return ExceptionContinueSearch;
    PlugInFault* fault = *reinterpret_cast<PlugInFault**>(static_cast<BYTE*>(establisherFrame) + 32);
    if (fault != nullptr) {
        fault->code = record->ExceptionCode;
        fault->address = record->ExceptionAddress;
        fault->caught = true;
    }
    void* landing = reinterpret_cast<void*>(&PlugInGuardLanding);
    void* foreignObject = nullptr;
    if (record->ExceptionCode == kGccThrow && record->NumberParameters >= 1) {
        // A C++ exception of the plug-in's own GCC runtime. Its frames may hold clean-ups that run
        // during the unwind and then resume it through the runtime, which unwinds to the frame and
        // address stored in the exception object: store this frame and the landing there, as the
        // runtime itself does for the handler it finds.
        BYTE* object = reinterpret_cast<BYTE*>(record->ExceptionInformation[0]);
        if (object != nullptr && IsAccessible(object, kGccObjectBytes, true)) {
            ULONG_PTR* words = reinterpret_cast<ULONG_PTR*>(object + kGccPrivateOffset);
            words[1] = reinterpret_cast<ULONG_PTR>(establisherFrame);
            words[2] = reinterpret_cast<ULONG_PTR>(landing);
            words[3] = 0;
            foreignObject = object;
        }
        record->NumberParameters = 4;
        record->ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(establisherFrame);
        record->ExceptionInformation[2] = reinterpret_cast<ULONG_PTR>(landing);
        record->ExceptionInformation[3] = 0;
    }
    if (fault != nullptr)
        fault->foreignObject = foreignObject;
    RtlUnwindEx(establisherFrame, landing, record, foreignObject, context, dispatcher->HistoryTable);
    // RtlUnwindEx resumes at the landing and does not come back.
    return ExceptionContinueSearch;
}
