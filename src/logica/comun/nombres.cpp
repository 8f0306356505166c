#include "comun/nombres.hpp"

namespace logica {

Ref buscar(PyObject* globals, const Texto& nombre)
{
    Ref valor;
    int hay = PyDict_GetItemRef(globals, nombre.get(), valor.salida());
    if (hay != 0) {
        return valor; // found, or an error with an empty Ref
    }
    PyObject* builtins = PyEval_GetBuiltins();
    if (builtins == nullptr) {
        return valor;
    }
    hay = PyMapping_GetOptionalItem(builtins, nombre.get(), valor.salida());
    if (hay == 0) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", nombre.get());
    }
    return valor;
}

Ref importar(PyObject* globals, const Texto& nombre)
{
    return Ref::steal(PyImport_ImportModuleLevelObject(nombre.get(), globals, nullptr, nullptr, 0));
}

int importar_desde(PyObject* globals, const Texto& modulo, const Texto* const* nombres, Ref* salida,
                   Py_ssize_t cuantos)
{
    Ref lista = Ref::steal(PyTuple_New(cuantos));
    if (!lista) {
        return -1;
    }
    for (Py_ssize_t i = 0; i < cuantos; ++i) {
        PyTuple_SET_ITEM(lista.get(), i, Py_NewRef(nombres[i]->get()));
    }
    Ref mod = Ref::steal(PyImport_ImportModuleLevelObject(modulo.get(), globals, nullptr, lista.get(), 0));
    if (!mod) {
        return -1;
    }
    for (Py_ssize_t i = 0; i < cuantos; ++i) {
        int hay = PyObject_GetOptionalAttr(mod.get(), nombres[i]->get(), salida[i].salida());
        if (hay < 0) {
            return -1;
        }
        if (hay == 0) {
            // A submodule registered under its dotted name still counts.
            Ref completo = Ref::steal(PyUnicode_FromFormat("%U.%U", modulo.get(), nombres[i]->get()));
            if (!completo) {
                return -1;
            }
            salida[i] = Ref::steal(PyImport_GetModule(completo.get()));
            if (!salida[i]) {
                if (PyErr_Occurred() == nullptr) {
                    PyErr_Format(PyExc_ImportError, "cannot import name %S", nombres[i]->get());
                }
                return -1;
            }
        }
    }
    return 0;
}

int desempaquetar2(PyObject* objeto, Ref& a, Ref& b)
{
    if (PyTuple_CheckExact(objeto) && PyTuple_GET_SIZE(objeto) == 2) {
        a = Ref::borrow(PyTuple_GET_ITEM(objeto, 0));
        b = Ref::borrow(PyTuple_GET_ITEM(objeto, 1));
        return 0;
    }
    Ref it = Ref::steal(PyObject_GetIter(objeto));
    if (!it) {
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(objeto)->tp_iter == nullptr &&
            !PySequence_Check(objeto)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                         Py_TYPE(objeto)->tp_name);
        }
        return -1;
    }
    Ref* destinos[] = {&a, &b};
    for (Py_ssize_t i = 0; i < 2; ++i) {
        *destinos[i] = Ref::steal(PyIter_Next(it.get()));
        if (!*destinos[i]) {
            if (PyErr_Occurred() == nullptr) {
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)", i);
            }
            return -1;
        }
    }
    Ref sobra = Ref::steal(PyIter_Next(it.get()));
    if (sobra) {
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        return -1;
    }
    return PyErr_Occurred() != nullptr ? -1 : 0;
}

int compara(PyObject* a, PyObject* b, int op)
{
    Ref r = Ref::steal(PyObject_RichCompare(a, b, op));
    if (!r) {
        return -1;
    }
    return PyObject_IsTrue(r.get());
}

} // namespace logica
