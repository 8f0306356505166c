#include "comun/nombres.hpp"

namespace logica {

namespace {

LOGICA_TEXTO(t___import__, "__import__");

// The builtins a body resolving its names in `globals` falls back to, as a
// Python function defined there takes them: the namespace's `__builtins__`
// (a module stands for its dict), else the interpreter's `builtins` module.
// Never the calling frame's.
Ref builtins_de(PyObject* globals)
{
    Ref builtins;
    int hay = PyDict_GetItemRef(globals, t___builtins__.get(), builtins.salida());
    if (hay < 0) {
        return {};
    }
    if (hay == 0) {
        builtins = Ref::steal(PyImport_GetModule(t_builtins.get()));
        if (!builtins && PyErr_Occurred() == nullptr) {
            builtins =
                Ref::steal(PyImport_ImportModuleLevelObject(t_builtins.get(), nullptr, nullptr, nullptr, 0));
        }
        if (!builtins) {
            return {};
        }
    }
    if (PyModule_Check(builtins.get())) {
        return Ref::borrow(PyModule_GetDict(builtins.get()));
    }
    return builtins;
}

void error_nombre(PyObject* nombre)
{
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", nombre);
    // The name lets the traceback suggest a close one, as for a Python body;
    // failing to attach it still leaves the NameError.
    PyObject* error = PyErr_GetRaisedException();
    if (PyObject_SetAttr(error, t_name.get(), nombre) < 0) {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(error);
}

// What the import statement runs: `__import__(nombre, globals, None, desde, 0)`
// with the `__import__` of the namespace's builtins, so a host that replaces
// it is obeyed.
Ref importar_con(PyObject* globals, PyObject* nombre, PyObject* desde)
{
    Ref builtins = builtins_de(globals);
    Ref funcion;
    int hay = builtins ? PyMapping_GetOptionalItem(builtins.get(), t___import__.get(), funcion.salida()) : -1;
    if (hay <= 0) {
        if (hay == 0) {
            PyErr_SetString(PyExc_ImportError, "__import__ not found");
        }
        return {};
    }
    Ref cero = Ref::steal(PyLong_FromLong(0));
    if (!cero) {
        return {};
    }
    PyObject* args[] = {nombre, globals, Py_None, desde, cero.get()};
    return Ref::steal(PyObject_Vectorcall(funcion.get(), args, 5, nullptr));
}

} // namespace

Ref buscar(PyObject* globals, const Texto& nombre)
{
    Ref valor;
    int hay = PyDict_GetItemRef(globals, nombre.get(), valor.salida());
    if (hay != 0) {
        return valor; // found, or an error with an empty Ref
    }
    Ref builtins = builtins_de(globals);
    hay = builtins ? PyMapping_GetOptionalItem(builtins.get(), nombre.get(), valor.salida()) : -1;
    if (hay == 0) {
        error_nombre(nombre.get());
    }
    return valor;
}

Ref importar(PyObject* globals, const Texto& nombre)
{
    return importar_con(globals, nombre.get(), Py_None);
}

int importar_desde(PyObject* globals, const Texto& modulo, const Texto* const* nombres, Py_ssize_t cuantos)
{
    Ref lista = Ref::steal(PyTuple_New(cuantos));
    if (!lista) {
        return -1;
    }
    for (Py_ssize_t i = 0; i < cuantos; ++i) {
        PyTuple_SET_ITEM(lista.get(), i, Py_NewRef(nombres[i]->get()));
    }
    Ref mod = importar_con(globals, modulo.get(), lista.get());
    if (!mod) {
        return -1;
    }
    for (Py_ssize_t i = 0; i < cuantos; ++i) {
        Ref valor;
        int hay = PyObject_GetOptionalAttr(mod.get(), nombres[i]->get(), valor.salida());
        if (hay < 0) {
            return -1;
        }
        if (hay == 0) {
            // A submodule registered under its dotted name still counts.
            Ref completo = Ref::steal(PyUnicode_FromFormat("%U.%U", modulo.get(), nombres[i]->get()));
            if (!completo) {
                return -1;
            }
            valor = Ref::steal(PyImport_GetModule(completo.get()));
            if (!valor) {
                if (PyErr_Occurred() == nullptr) {
                    PyErr_Format(PyExc_ImportError, "cannot import name %S", nombres[i]->get());
                }
                return -1;
            }
        }
        if (PyDict_SetItem(globals, nombres[i]->get(), valor.get()) < 0) {
            return -1;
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
