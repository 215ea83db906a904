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

bool IsReadable(const void* address, size_t bytes)
{
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(address, &info, sizeof(info)) != sizeof(info) || info.State != MEM_COMMIT)
        return false;
    if (info.Protect & (PAGE_NOACCESS | PAGE_GUARD))
        return false;
    const BYTE* end = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize;
    return static_cast<const BYTE*>(address) + bytes <= end;
}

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
    if (object == nullptr || !IsReadable(object, 2 * sizeof(void*)))
        return false;
    const void* cleanup = static_cast<const void* const*>(object)[1];
    if (cleanup == nullptr)
        return false;
    HMODULE ours = ModuleOf(reinterpret_cast<const void*>(&IsOwnRuntimeException));
    return ours != nullptr && ModuleOf(cleanup) == ours;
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
    RtlUnwindEx(establisherFrame, reinterpret_cast<void*>(&PlugInGuardLanding), record, nullptr, context,
                dispatcher->HistoryTable);
    // RtlUnwindEx resumes at the landing and does not come back.
    return ExceptionContinueSearch;
}
