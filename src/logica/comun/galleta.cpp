// Stand-in for the stack-protection part of MSVC's start-up library, which
// the MSVC-ABI build made with cmake/clang-cl.cmake cannot link (no package
// has it): the cookie that /GS puts in each frame with a buffer, and the
// check that runs before such a frame returns. The library's own version
// gives the cookie its value in the DLL's entry point; these modules have
// none, so PyInit_<name> calls preparar_galleta instead.
#include "comun/galleta.hpp"

#include <cstdint>
#include <intrin.h>

// From KERNEL32.dll, declared here: Wine's <windows.h> and clang's
// intrinsics do not go together.
extern "C" {
__declspec(dllimport) int QueryPerformanceCounter(std::int64_t* contador);
__declspec(dllimport) unsigned long GetCurrentProcessId();
__declspec(dllimport) unsigned long GetCurrentThreadId();
}

// FAST_FAIL_STACK_COOKIE_CHECK_FAILURE, the code MSVC's library fails with.
constexpr unsigned int fallo_galleta = 2;

// MSVC's initial value, which its check for "not yet given a value" and
// its debuggers know.
constexpr std::uintptr_t galleta_inicial = 0x00002B992DDFA232;

// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming): the names /GS code calls.
extern "C" {

std::uintptr_t __security_cookie = galleta_inicial;

void __security_check_cookie(std::uintptr_t galleta)
{
    if (galleta != __security_cookie) {
        // What MSVC's library ends in too: the process ends at once, with
        // no handler of its own run, since the stack can no longer be
        // trusted.
        __fastfail(fallo_galleta);
    }
}
}
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)

namespace logica {

// Its own frame must carry no cookie: the one checked at its return would be
// the value it replaces.
__attribute__((no_stack_protector)) void preparar_galleta() noexcept
{
    if (__security_cookie != galleta_inicial) {
        return;
    }
    // Sources of the kind MSVC's library mixes: clocks, the process and
    // thread, and where the stack lies.
    std::int64_t contador = 0;
    QueryPerformanceCounter(&contador);
    auto galleta = static_cast<std::uintptr_t>(contador) ^ (static_cast<std::uintptr_t>(contador) << 32U);
    galleta ^= __rdtsc();
    galleta ^= GetCurrentProcessId();
    galleta ^= std::uintptr_t{GetCurrentThreadId()} << 16U;
    galleta ^= reinterpret_cast<std::uintptr_t>(&galleta);
    // The top 16 bits are zero in MSVC's cookies; and never the initial value.
    galleta &= 0x0000FFFFFFFFFFFF;
    __security_cookie = galleta == galleta_inicial ? galleta + 1 : galleta;
}

} // namespace logica
