// Traceback entries for exceptions that leave native code.
#pragma once

#include <Python.h>

namespace logica {

// Adds an entry named `funcion` to the traceback of the pending exception.
// `codigo` caches the code object that names the entry (it may be null and
// is filled on first use). The pending exception is kept whatever happens;
// when the entry itself cannot be made, it is left without it. Called only
// with an exception pending and the namespace of the code that failed.
void agregar_traza(PyObject** codigo, const char* funcion, const char* archivo, int linea, PyObject* globals);

} // namespace logica
