#include "comun/textos.hpp"

#include <cstdint>

namespace logica {

LOGICA_TEXTO(t_name, "name");
LOGICA_TEXTO(t_parent, "parent");
LOGICA_TEXTO(t_builtins, "builtins");
LOGICA_TEXTO(t___builtins__, "__builtins__");
LOGICA_TEXTO(t___test__, "__test__");
LOGICA_TEXTO(t_vacio, "");

namespace {

// The bounds of the table of LOGICA_TEXTO's addresses. A PE linker may pad
// between the parts that different object files give, with zeros: those
// entries are null.
#if defined(_MSC_VER)
#pragma section(".ltx$a", read)
#pragma section(".ltx$z", read)
__declspec(allocate(".ltx$a")) Texto* const inicio_tabla = nullptr;
__declspec(allocate(".ltx$z")) Texto* const fin_tabla = nullptr;
#elif defined(_WIN32)
__attribute__((section(".ltx$a"))) Texto* const inicio_tabla = nullptr;
__attribute__((section(".ltx$z"))) Texto* const fin_tabla = nullptr;
#endif

} // namespace

} // namespace logica

#if !defined(_WIN32)
// Defined by the linker for the section of that name, in each module alone.
#if defined(__APPLE__)
extern "C" logica::Texto* const logica_textos_inicio[] __asm("section$start$__DATA$logica_textos")
    __attribute__((visibility("hidden")));
extern "C" logica::Texto* const logica_textos_fin[] __asm("section$end$__DATA$logica_textos")
    __attribute__((visibility("hidden")));
#else
// NOLINTBEGIN(bugprone-reserved-identifier): the names the linker gives.
extern "C" logica::Texto* const __start_logica_textos[] __attribute__((visibility("hidden")));
extern "C" logica::Texto* const __stop_logica_textos[] __attribute__((visibility("hidden")));
// NOLINTEND(bugprone-reserved-identifier)
#endif
#endif

namespace logica {

int preparar_textos()
{
#if defined(_WIN32)
    auto primero = reinterpret_cast<std::uintptr_t>(&inicio_tabla + 1);
    auto fin = reinterpret_cast<std::uintptr_t>(&fin_tabla);
#elif defined(__APPLE__)
    auto primero = reinterpret_cast<std::uintptr_t>(logica_textos_inicio);
    auto fin = reinterpret_cast<std::uintptr_t>(logica_textos_fin);
#else
    auto primero = reinterpret_cast<std::uintptr_t>(__start_logica_textos);
    auto fin = reinterpret_cast<std::uintptr_t>(__stop_logica_textos);
#endif
    // Walked through the addresses as numbers: the compiler sees the bounds
    // alone, never one object walked past its end.
    // NOLINTBEGIN(performance-no-int-to-ptr)
    auto* entrada = reinterpret_cast<Texto* const*>(primero);
    auto* fin_entradas = reinterpret_cast<Texto* const*>(fin);
    // NOLINTEND(performance-no-int-to-ptr)
    for (; entrada < fin_entradas; ++entrada) {
        Texto* t = *entrada;
        if (t != nullptr && t->o_ == nullptr) {
            t->o_ = PyUnicode_InternFromString(t->c_);
            if (t->o_ == nullptr) {
                return -1;
            }
        }
    }
    return 0;
}

} // namespace logica
