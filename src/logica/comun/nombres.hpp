// Names resolved at the moment of use, and the imports that bind them.
#pragma once

#include "comun/ref.hpp"
#include "comun/textos.hpp"

namespace logica {

// The value bound to `nombre` in `globals`, else in the builtins that a body
// of that namespace uses; NameError "name '...' is not defined" when neither
// has it.
Ref buscar(PyObject* globals, const Texto& nombre);

// `import nombre` (absolute), through the builtins' `__import__`; the
// top-level module object.
Ref importar(PyObject* globals, const Texto& nombre);

// `from modulo import a, b, ...` at the top of the namespace `globals`: one
// import with every name in the from-list, then each name read and bound in
// order, so a failure leaves the names before it bound. A missing name
// raises ImportError "cannot import name ...".
int importar_desde(PyObject* globals, const Texto& modulo, const Texto* const* nombres, Py_ssize_t cuantos);

// `a, b = objeto` with Python's unpacking rules and errors.
int desempaquetar2(PyObject* objeto, Ref& a, Ref& b);

// Truth value of a comparison, as `if a == b` gives it: 1, 0 or -1 on error.
int compara(PyObject* a, PyObject* b, int op);

} // namespace logica

namespace logica {

// dict[clave], borrowed, or nullptr (no exception) when it is not there.
// For dicts whose keys are all str, so that the look-up runs no other code.
inline PyObject* en(PyObject* dict, PyObject* clave) noexcept
{
    PyObject* valor = PyDict_GetItemWithError(dict, clave);
    if (valor == nullptr) {
        PyErr_Clear();
    }
    return valor;
}

inline PyObject* en(PyObject* dict, const Texto& nombre) noexcept
{
    return en(dict, nombre.get());
}

// obj.nombre
inline Ref atributo(PyObject* obj, const Texto& nombre)
{
    return Ref::steal(PyObject_GetAttr(obj, nombre.get()));
}

// f(args...)
template <class... A> Ref llamar(PyObject* f, A*... args)
{
    PyObject* v[] = {nullptr, args...};
    return Ref::steal(PyObject_Vectorcall(f, v + 1, sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// obj.nombre(args...)
template <class... A> Ref metodo(PyObject* obj, const Texto& nombre, A*... args)
{
    PyObject* v[] = {obj, args...};
    return Ref::steal(PyObject_VectorcallMethod(
        nombre.get(), v, (1 + sizeof...(A)) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

} // namespace logica
