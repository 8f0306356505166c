#include "habitorio/caches_de_proceso.hpp"

#include <iterator>
#include <utility>

#include "habitorio/habitorio.hpp"

namespace logica::habitorio {

std::uint64_t cambios_vigilados = 0;

namespace {

// Dictionaries whose entries the fast paths remember: the module namespace
// and the `os` module's. A dict watcher counts every change made to them, so
// a remembered entry is used only while the count has not moved since it was
// read; until then the dict still holds it, and a fresh look-up would find
// the very same object.
int vigilante_ = -1; // the watcher's id; -2 when the interpreter has none left

int al_cambiar(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) noexcept
{
    ++cambios_vigilados;
    return 0;
}

bool vigilar(PyObject* dict) noexcept
{
    if (vigilante_ == -1) {
        vigilante_ = PyDict_AddWatcher(al_cambiar);
        if (vigilante_ < 0) {
            PyErr_Clear();
            vigilante_ = -2;
        }
    }
    if (vigilante_ < 0 || PyDict_Watch(vigilante_, dict) < 0) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// The members of the frozenset last asked about: exact str, borrowed from it
// while the namespace that holds it is unchanged.
struct Compartidas {
    PyObject* conjunto = nullptr;
    std::uint64_t cambios = 0;
    bool utilizable = false;
    PyObject* miembros[8] = {};
    Py_ssize_t cuantos = 0;
};

Compartidas compartidas_;

// Reads a frozenset's members once; leaves it unusable when they are not
// all exact str or too many to go through one by one.
void recordar_compartidas(PyObject* conjunto)
{
    Compartidas& c = compartidas_;
    c = {conjunto, cambios_vigilados, false, {}, 0};
    if (PySet_GET_SIZE(conjunto) > static_cast<Py_ssize_t>(std::size(c.miembros))) {
        return;
    }
    Ref it = Ref::steal(PyObject_GetIter(conjunto));
    if (!it) {
        PyErr_Clear();
        c.conjunto = nullptr;
        return;
    }
    while (Ref miembro = Ref::steal(PyIter_Next(it.get()))) {
        if (!PyUnicode_CheckExact(miembro.get()) ||
            c.cuantos == static_cast<Py_ssize_t>(std::size(c.miembros))) {
            return;
        }
        c.miembros[c.cuantos++] = miembro.get(); // the frozenset keeps it alive
    }
    if (PyErr_Occurred()) {
        PyErr_Clear();
        c.conjunto = nullptr;
        return;
    }
    c.utilizable = true;
}

} // namespace

int leer_recordado(PyObject* dict, const Texto& nombre, Recordado& r, Ref& valor)
{
    if (r.vigente(dict)) {
        valor = Ref::borrow(r.valor);
        return 1;
    }
    r.dict = nullptr;
    bool vigilado = vigilar(dict);
    std::uint64_t antes = cambios_vigilados; // a look-up that changes the dict must not be remembered
    int hay = PyDict_GetItemRef(dict, nombre.get(), valor.salida());
    if (hay > 0 && vigilado) {
        r = {dict, antes, valor.get()};
    }
    return hay;
}

Global g_PurePath{t_PurePath};
Global g__normalizar{t__normalizar};
Global g__esta_en{t__esta_en};
Global g_CARPETAS_COMPARTIDAS{t_CARPETAS_COMPARTIDAS};

Ref Global::buscar(Funcion* f)
{
    Ref valor;
    int hay = leer_recordado(f->globals, nombre_, recordado_, valor);
    // Not in the namespace: the builtins, or the NameError.
    return hay == 0 ? global(f, nombre_) : std::move(valor);
}

bool miembros_recordados(PyObject* conjunto, std::span<PyObject* const>& miembros)
{
    Compartidas& c = compartidas_;
    if (c.conjunto != conjunto || c.cambios != cambios_vigilados) {
        recordar_compartidas(conjunto);
    }
    if (!c.utilizable) {
        return false;
    }
    miembros = {c.miembros, static_cast<size_t>(c.cuantos)};
    return true;
}

ClaseRecordada clase_de_mapa;

} // namespace logica::habitorio
