#include "comun/traza.hpp"

#include <frameobject.h>

#include "comun/ref.hpp"

namespace logica {

void agregar_traza(PyObject** codigo, const char* funcion, const char* archivo, int linea, PyObject* globals)
{
    PyObject* pendiente = PyErr_GetRaisedException();
    Ref propio_globals;
    if (globals == nullptr) {
        propio_globals = Ref::steal(PyDict_New());
        globals = propio_globals.get();
    }
    if (*codigo == nullptr && globals != nullptr) {
        *codigo = reinterpret_cast<PyObject*>(PyCode_NewEmpty(archivo, funcion, linea));
    }
    Ref marco;
    if (*codigo != nullptr && globals != nullptr) {
        marco = Ref::steal(reinterpret_cast<PyObject*>(
            PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(*codigo), globals, nullptr)));
    }
    // Whatever failed above only costs the entry, not the exception.
    PyErr_Clear();
    PyErr_SetRaisedException(pendiente);
    if (marco) {
        if (PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(marco.get())) < 0) {
            return; // the new error, chained to the pending one, stays set
        }
    }
}

} // namespace logica
