#include "comun/inicio.hpp"

#include "comun/ref.hpp"
#include "comun/textos.hpp"
#include "comun/traza.hpp"

namespace logica {

namespace {

LOGICA_TEXTO(t_loader, "loader");
LOGICA_TEXTO(t_origin, "origin");
LOGICA_TEXTO(t_submodule_search_locations, "submodule_search_locations");
LOGICA_TEXTO(t_dunder_loader, "__loader__");
LOGICA_TEXTO(t_dunder_file, "__file__");
LOGICA_TEXTO(t_dunder_package, "__package__");
LOGICA_TEXTO(t_dunder_path, "__path__");

// Copies <de> of the ModuleSpec the import system hands over (`ficha`) to
// the module's <a>; a missing attribute is skipped.
int copiar_de_ficha(PyObject* ficha, PyObject* modulo, const Texto& de, const Texto& a, bool salvo_none)
{
    Ref valor;
    int hay = PyObject_GetOptionalAttr(ficha, de.get(), valor.salida());
    if (hay <= 0) {
        return hay;
    }
    if (salvo_none && valor.get() == Py_None) {
        return 0;
    }
    return PyObject_SetAttr(modulo, a.get(), valor.get());
}

// Takes back the sys.modules entry that the exec step made for a module whose
// initialisation failed, unless something else has been put there since, so
// that no half-built module stays importable. The pending exception is kept;
// an error while taking the entry back is raised in its place, with the
// pending one as its __context__.
void retirar_entrada(PyObject* modulos, const char* completo, PyObject* modulo)
{
    Ref error = Ref::steal(PyErr_GetRaisedException());
    Ref entrada;
    int hay = PyDict_GetItemStringRef(modulos, completo, entrada.salida());
    if (hay > 0 && entrada.get() == modulo) {
        hay = PyDict_DelItemString(modulos, completo);
    }
    if (hay < 0) {
        Ref nueva = Ref::steal(PyErr_GetRaisedException());
        PyException_SetContext(nueva.get(), error.release());
        PyErr_SetRaisedException(nueva.release());
        return;
    }
    PyErr_SetRaisedException(error.release());
}

int paso_exec(Inicio& inicio, PyObject* modulo)
{
    Ref builtins = Ref::steal(PyImport_Import(t_builtins.get()));
    if (!builtins || PyObject_SetAttr(modulo, t___builtins__.get(), builtins.get()) < 0) {
        return -1;
    }
    auto mayor = static_cast<int>((Py_Version >> 24) & 0xff);
    auto menor = static_cast<int>((Py_Version >> 16) & 0xff);
    if (mayor != PY_MAJOR_VERSION || menor != PY_MINOR_VERSION) {
        if (PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                             "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                             PY_MAJOR_VERSION, PY_MINOR_VERSION, inicio.completo, "does not match", mayor,
                             menor) < 0) {
            return -1;
        }
    }
    // From here on a failure also gets the "init ..." traceback entry.
    PyObject* modulos = PyImport_GetModuleDict();
    int hay = PyDict_ContainsString(modulos, inicio.completo);
    bool puesta = false;
    if (hay == 0) {
        hay = PyDict_SetItemString(modulos, inicio.completo, modulo);
        puesta = hay == 0;
    }
    if (hay < 0 || inicio.vincular(modulo) < 0) {
        if (puesta) {
            retirar_entrada(modulos, inicio.completo, modulo);
        }
        // Formatted without the C API, so the pending exception is not disturbed.
        char nombre[160];
        PyOS_snprintf(nombre, sizeof nombre, "init %s", inicio.completo);
        PyObject* codigo = nullptr;
        agregar_traza(&codigo, nombre, __FILE__, __LINE__, PyModule_GetDict(modulo));
        Py_XDECREF(codigo);
        return -1;
    }
    return 0;
}

} // namespace

PyObject* crear_modulo(Inicio& inicio, PyObject* ficha)
{
    std::int64_t actual = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (actual == -1) {
        return nullptr;
    }
    if (inicio.interprete == -1) {
        inicio.interprete = actual;
    } else if (inicio.interprete != actual) {
        PyErr_SetString(
            PyExc_ImportError,
            "Interpreter change detected - this module can only be loaded into one interpreter per process.");
        return nullptr;
    }
    if (inicio.marca != nullptr) {
        return Py_NewRef(inicio.marca);
    }
    if (preparar_textos() < 0) {
        return nullptr;
    }
    Ref nombre = Ref::steal(PyObject_GetAttr(ficha, t_name.get()));
    if (!nombre) {
        return nullptr;
    }
    Ref modulo = Ref::steal(PyModule_NewObject(nombre.get()));
    if (!modulo || copiar_de_ficha(ficha, modulo.get(), t_loader, t_dunder_loader, false) < 0 ||
        copiar_de_ficha(ficha, modulo.get(), t_origin, t_dunder_file, false) < 0 ||
        copiar_de_ficha(ficha, modulo.get(), t_parent, t_dunder_package, false) < 0 ||
        copiar_de_ficha(ficha, modulo.get(), t_submodule_search_locations, t_dunder_path, true) < 0) {
        return nullptr;
    }
    return modulo.release();
}

int ejecutar_modulo(Inicio& inicio, PyObject* modulo)
{
    if (inicio.marca != nullptr) {
        if (inicio.marca == modulo) {
            return 0;
        }
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%s' has already been imported. Re-initialisation is not supported.",
                     inicio.nombre);
        return -1;
    }
    // The mark is set before any Python code can run, so a concurrent import
    // from another thread sees it and does not start a second initialisation.
    inicio.marca = Py_NewRef(modulo);
    if (preparar_textos() < 0 || paso_exec(inicio, modulo) < 0) {
        Py_CLEAR(inicio.marca);
        return -1;
    }
    return 0;
}

} // namespace logica
