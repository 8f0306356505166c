// What the fast paths may take for granted at one moment, as the guard
// (guardia.hpp) found it. A call takes its own copy: nothing in it points
// into state that another call could rewrite while this one allocates.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "habitorio/nucleo.hpp"

namespace logica::habitorio {

// The characters of an exact str.
inline nucleo::Vista vista(PyObject* texto) noexcept
{
    return {PyUnicode_DATA(texto), PyUnicode_GET_LENGTH(texto), static_cast<int>(PyUnicode_KIND(texto))};
}

// How many changes the guard's watchers have seen (guardia.hpp).
extern std::uint64_t cambios_vigilados;

// Each flag false means: take the general path for whatever needs it.
struct Estado {
    static constexpr std::size_t max_compartidas = 8;

    bool normalizar_propio = false; // `_normalizar` is the module's own function
    bool esta_en_propio = false;    // `_esta_en` likewise
    bool pathlib_propio = false;    // `PurePath` is pathlib's own, and the core answers as it does
    bool windows = false;           // PurePath(...) follows Windows' rules (else POSIX ones)
    bool compartidas_conocidas = false;

    // The watchers' count this holds for. The shared names are the members
    // of the frozenset the namespace binds, borrowed: they may be read only
    // while the count has not moved.
    std::uint64_t cambios = 0;
    std::size_t n_compartidas = 0;
    PyObject* compartidas[max_compartidas] = {};

    // The exact pathlib classes whose objects PurePath(...) reads with the
    // same rules, and where such an object keeps its raw texts (a slot of
    // pathlib's PurePath).
    PyTypeObject* clase_pura = nullptr;
    PyTypeObject* clase_concreta = nullptr;
    Py_ssize_t en_raw_paths = 0;

    // Whether nothing watched has changed since this was found, so that the
    // views of the shared names still hold.
    [[nodiscard]] bool vigente() const noexcept { return cambios == cambios_vigilados; }

    // The shared names as the core reads them.
    struct Compartidas {
        PyObject* const* textos;
        std::size_t n;

        [[nodiscard]] std::size_t size() const noexcept { return n; }
        nucleo::Vista operator[](std::size_t i) const noexcept { return vista(textos[i]); }
    };

    [[nodiscard]] Compartidas de_compartidas() const noexcept { return {compartidas, n_compartidas}; }
};

} // namespace logica::habitorio
