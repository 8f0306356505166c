// The stack-protection cookie of a build that links no MSVC start-up library.
#pragma once

namespace logica {

// Gives the cookie its value for this process, once; later calls do
// nothing. Called first thing in PyInit_<name>, before any function of the
// module that checks the cookie has started. Without the stand-in (any build
// but cmake/clang-cl.cmake's) the C runtime does this and this does nothing.
#if defined(LOGICA_ARRANQUE_PROPIO)
void preparar_galleta() noexcept;
#else
inline void preparar_galleta() noexcept {}
#endif

} // namespace logica
