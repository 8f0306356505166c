// pathlib's own path classes, recognised by identity: which of the two
// flavours' rules a pure path class follows.
#pragma once

#include <cstdint>

#include "habitorio/caches_de_proceso.hpp"

namespace logica::habitorio {

enum class Reglas { posix, windows };

// What the class last asked about, bound in the watched namespace, was
// found to be; it holds while no watched dict changes.
struct ClaseVista {
    PyObject* clase = nullptr;
    std::uint64_t cambios = 0;
    bool propia = false; // one of pathlib's own pure path classes
    Reglas reglas = Reglas::posix;

    [[nodiscard]] bool vigente(PyObject* c) const noexcept
    {
        return clase == c && cambios == cambios_vigilados;
    }
};

extern ClaseVista clase_vista;

// reglas_para() for a class not remembered.
bool buscar_reglas(PyObject* clase, bool vigilada, PyObject* ruta, Reglas& reglas);

// Whether `ruta` is an object of pathlib's pure or concrete path class with
// the rules `reglas`, once pathlib's classes are known.
bool ruta_de_pathlib(PyObject* ruta, Reglas reglas) noexcept;

// The rules that PurePath(ruta) follows, for `clase` the module's PurePath
// at this moment: false when `clase` is none of pathlib's own pure path
// classes (or pathlib has not been imported), and when `ruta`, unless an
// exact str, is no object of pathlib's pure or concrete path class with
// those same rules. `vigilada` tells that `clase` came from the watched
// namespace, so that what it was found to be may be remembered; a class
// remembered, the usual case, is answered here.
inline bool reglas_para(PyObject* clase, bool vigilada, PyObject* ruta, Reglas& reglas)
{
    if (!vigilada || !clase_vista.vigente(clase)) {
        return buscar_reglas(clase, vigilada, ruta, reglas);
    }
    reglas = clase_vista.reglas;
    return clase_vista.propia && (PyUnicode_CheckExact(ruta) || ruta_de_pathlib(ruta, reglas));
}

} // namespace logica::habitorio
