/*
 * Runs a `with` block from C++ by the statement's own rules: __enter__ and __exit__ are looked up
 * on the type's MRO, never on the instance, and bound through their descriptors. The constructor
 * fills `salida_` with the bound __exit__ and calls __enter__ only when both methods were found.
 * `cerrar` then passes __exit__ either three Nones or the pending exception, and decides from the
 * truth of its result whether that exception is re-raised.
 */
#include "comun/gestor_de_contexto.hpp"

#include <utility>

#include "comun/manejo.hpp"
#include "comun/nombres.hpp"

namespace logica {

namespace {

LOGICA_TEXTO(t___enter__, "__enter__");
LOGICA_TEXTO(t___exit__, "__exit__");

// type(gestor).<nombre> bound to `gestor`, looked up as the with statement
// looks up its methods: on the type alone, never on the instance. 1 with
// `metodo` set, 0 when the type has no such attribute, -1 on error.
int metodo_especial(PyObject* gestor, const Texto& nombre, Ref& metodo)
{
    PyTypeObject* tipo = Py_TYPE(gestor);
    Ref mro = Ref::borrow(tipo->tp_mro);
    // A type with no MRO tuple yet is searched nowhere, so the method counts as missing.
    Py_ssize_t n = mro ? PyTuple_GET_SIZE(mro.get()) : 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref dict =
            Ref::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro.get(), i))));
        Ref valor;
        int hay = dict ? PyDict_GetItemRef(dict.get(), nombre.get(), valor.salida()) : 0;
        if (hay < 0) {
            return -1;
        }
        if (hay > 0) {
            // A plain function found in the type's dict is bound to `gestor` here; a value without
            // tp_descr_get is returned as found.
            descrgetfunc enlazar = Py_TYPE(valor.get())->tp_descr_get;
            metodo = enlazar == nullptr
                         ? std::move(valor)
                         : Ref::steal(enlazar(valor.get(), gestor, reinterpret_cast<PyObject*>(tipo)));
            return metodo ? 1 : -1;
        }
    }
    return 0;
}

} // namespace

Con::Con(PyObject* gestor)
{
    Ref entrar;
    int hay = metodo_especial(gestor, t___enter__, entrar);
    if (hay > 0) {
        // __exit__ is looked up only once __enter__ was found, so a type lacking both gets the
        // shorter message.
        hay = metodo_especial(gestor, t___exit__, salida_);
        if (hay == 0) {
            PyErr_Format(PyExc_TypeError,
                         "'%.200s' object does not support the context manager protocol (missed "
                         "__exit__ method)",
                         Py_TYPE(gestor)->tp_name);
        }
    } else if (hay == 0) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object does not support the context manager protocol",
                     Py_TYPE(gestor)->tp_name);
    }
    // `salida_` is empty after any failed lookup, so __enter__ never runs then and `valor_` stays
    // empty.
    if (salida_) {
        valor_ = llamar(entrar.get());
    }
}

int Con::cerrar()
{
    // Taking the exception clears it, so __exit__ is called with no error set.
    PyObject* pendiente = PyErr_GetRaisedException();
    if (pendiente == nullptr) {
        return llamar(salida_.get(), Py_None, Py_None, Py_None) ? 0 : -1;
    }
    Ref excepcion = Ref::steal(pendiente);
    Ref tipo = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(pendiente)));
    Ref traza = Ref::steal(PyException_GetTraceback(pendiente));
    int tragar = -1;
    {
        EnManejo manejo(pendiente);
        Ref r = llamar(salida_.get(), tipo.get(), pendiente, traza ? traza.get() : Py_None);
        // PyObject_IsTrue can itself fail, which also gives -1.
        tragar = r ? PyObject_IsTrue(r.get()) : -1;
    }
    if (tragar > 0) {
        return 0;
    }
    // When tragar is -1, the error from __exit__ or from the truth test stays pending, and the
    // block's own exception is dropped.
    if (tragar == 0) {
        PyErr_SetRaisedException(excepcion.release());
    }
    return -1;
}

} // namespace logica
