// Module initialisation shared by both modules: a create step and an exec
// step, one interpreter per process and one initialisation per process.
#pragma once

#include <cstdint>

#include <Python.h>

#include "comun/galleta.hpp"

namespace logica {

struct Inicio {
    const char* nombre;   // "habitorio"
    const char* completo; // "src.logica.habitorio"
    // Binds the module's names into `modulo`; -1 with an exception on failure.
    int (*vincular)(PyObject* modulo);

    // State of the whole process, kept here rather than in the module.
    std::int64_t interprete = -1; // the interpreter that first created the module
    PyObject* marca = nullptr;    // the module whose exec step has started
};

PyObject* crear_modulo(Inicio& inicio, PyObject* ficha);
int ejecutar_modulo(Inicio& inicio, PyObject* modulo);

// The create and exec slots of the module initialised by `I`.
template <Inicio& I> PyObject* crear(PyObject* ficha, PyModuleDef*)
{
    return crear_modulo(I, ficha);
}

template <Inicio& I> int ejecutar(PyObject* modulo)
{
    return ejecutar_modulo(I, modulo);
}

// The module definition for PyInit_<name>: exactly a create and an exec slot.
// It gives the stack cookie its value first, while no frame of the module is
// below it.
template <Inicio& I> PyObject* definicion()
{
    preparar_galleta();
    static PyModuleDef_Slot ranuras[] = {
        {Py_mod_create, reinterpret_cast<void*>(crear<I>)},
        {Py_mod_exec, reinterpret_cast<void*>(ejecutar<I>)},
        {0, nullptr},
    };
    static PyModuleDef def = {
        .m_base = PyModuleDef_HEAD_INIT,
        .m_name = I.nombre,
        .m_doc = nullptr,
        .m_size = 0,
        .m_methods = nullptr,
        .m_slots = ranuras,
        .m_traverse = nullptr,
        .m_clear = nullptr,
        .m_free = nullptr,
    };
    return PyModuleDef_Init(&def);
}

} // namespace logica
