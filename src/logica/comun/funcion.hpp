// The callable type of every module function.
#pragma once

#include <span>

#include "comun/nombres.hpp"

namespace logica {

struct Funcion;

// A body receives exactly one argument per parameter, in parameter order.
using Cuerpo = PyObject* (*)(Funcion* f, PyObject* const* args);

struct Anotacion {
    const char* nombre; // parameter name, or "return"
    const char* texto;  // the declared type, kept as text
};

struct DefFuncion {
    const char* nombre;     // __name__, and the name in argument errors
    const char* calificado; // __qualname__
    std::span<const char* const> parametros;
    std::span<const Anotacion> anotaciones;
    Cuerpo cuerpo;
    const char* archivo; // where the traceback entry of a failed body points
    int linea;
};

struct Funcion {
    PyObject_HEAD vectorcallfunc vectorcall;
    const DefFuncion* def;
    PyObject* globals;     // namespace the body resolves its names in
    PyObject* modulo;      // __module__
    PyObject* nombre;      // __name__
    PyObject* calificado;  // __qualname__
    PyObject* anotaciones; // __annotations__
    PyObject* parametros;  // tuple of the interned parameter names
    PyObject* dict;
    PyObject* weakrefs;
    PyObject* codigo; // code object naming the traceback entry, made on first failure
};

// Whether `o` is a function object made from `def` (and not a replacement).
bool es_propia(PyObject* o, const DefFuncion& def) noexcept;

// A new function object for `def`, resolving names in `globals` and
// reporting `modulo` as its __module__.
Ref crear_funcion(const DefFuncion& def, PyObject* globals, PyObject* modulo);

// `nombre` as the function's body sees it (module namespace, then builtins).
inline Ref global(Funcion* f, const Texto& nombre)
{
    return buscar(f->globals, nombre);
}

} // namespace logica
