#include "comun/traza.hpp"

#include <frameobject.h>

#include <cassert>

#include "comun/ref.hpp"

namespace logica {

void agregar_traza(PyObject** codigo, const char* funcion, const char* archivo, int linea, PyObject* globals)
{
    // Every caller has failed with an exception set, and has a namespace.
    Ref pendiente = Ref::steal(PyErr_GetRaisedException());
    assert(pendiente && globals != nullptr);
    if (*codigo == nullptr && funcion != nullptr) {
        *codigo = reinterpret_cast<PyObject*>(PyCode_NewEmpty(archivo, funcion, linea));
    }
    Ref marco;
    if (*codigo != nullptr) {
        marco = Ref::steal(reinterpret_cast<PyObject*>(
            PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(*codigo), globals, nullptr)));
    }
    // Whatever failed above only costs the entry, not the exception.
    PyErr_Clear();
    PyErr_SetRaisedException(Py_NewRef(pendiente.get()));
    if (marco && PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(marco.get())) < 0) {
        // The entry could not be made (its error holds the pending one as
        // context): drop that error and keep the pending exception as it was.
        PyErr_Clear();
        PyErr_SetRaisedException(pendiente.release());
    }
}

} // namespace logica
