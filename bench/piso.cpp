// The floor of the benchmark's import rows: about the least an extension
// module can cost to import, a create step left to the interpreter and an
// exec step that binds one constant. Built by `make bench`, as the modules
// are built, and never installed.
#include <Python.h>

namespace {

int ejecutar(PyObject* modulo)
{
    return PyModule_AddIntConstant(modulo, "PISO", 1);
}

PyModuleDef_Slot ranuras[] = {
    {Py_mod_exec, reinterpret_cast<void*>(ejecutar)},
    {0, nullptr},
};

PyModuleDef definicion = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "piso",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = ranuras,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit_piso()
{
    return PyModuleDef_Init(&definicion);
}
