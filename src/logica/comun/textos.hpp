// Interned texts made once per process.
#pragma once

#include <cassert>

#include <Python.h>

namespace logica {

// A text the C++ code uses as an attribute name, key or constant, defined
// with LOGICA_TEXTO. `preparar_textos` interns the ones still missing (it can
// be called again after a failed attempt). A Texto is constant-initialised:
// the modules run no code of their own when the library loads, so they need
// no start-up code to run initialisers (the MSVC-ABI build links none).
class Texto {
  public:
    explicit constexpr Texto(const char* c) noexcept : c_(c) {}
    Texto(const Texto&) = delete;
    Texto& operator=(const Texto&) = delete;

    [[nodiscard]] PyObject* get() const noexcept
    {
        assert(o_ != nullptr && "a Texto defined without LOGICA_TEXTO");
        return o_;
    }

  private:
    friend int preparar_textos();
    const char* c_;
    PyObject* o_ = nullptr;
};

int preparar_textos();

// Where LOGICA_TEXTO puts the address of each Texto: one section that the
// linker gathers from every object file into one table per module, which
// `preparar_textos` walks. PE sections named "<name>$<order>" are merged and
// sorted by order, so textos.cpp brackets the table with "$a" and "$z".
#if defined(_MSC_VER)
#pragma section(".ltx$m", read)
#define LOGICA_EN_TABLA __declspec(allocate(".ltx$m"))
#elif defined(_WIN32)
#define LOGICA_EN_TABLA __attribute__((section(".ltx$m"), used))
#elif defined(__APPLE__)
#define LOGICA_EN_TABLA __attribute__((section("__DATA,logica_textos"), used))
#else
#define LOGICA_EN_TABLA __attribute__((section("logica_textos"), used))
#endif
#if defined(__clang__) && defined(_MSC_VER)
#define LOGICA_USADO __attribute__((used))
#else
#define LOGICA_USADO
#endif

// Defines the Texto `nombre` for the text `c` and enters it in the table.
// NOLINTBEGIN(bugprone-macro-parentheses): `nombre` is a declarator.
#define LOGICA_TEXTO(nombre, c)                                                                              \
    constinit Texto nombre{c};                                                                               \
    LOGICA_EN_TABLA LOGICA_USADO static Texto* const nombre##_en_tabla = &nombre
// NOLINTEND(bugprone-macro-parentheses)

// Texts that files of both modules use.
extern Texto t_name, t_parent, t_builtins, t___builtins__, t___test__, t_vacio;

} // namespace logica
