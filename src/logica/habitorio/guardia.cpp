#include "habitorio/guardia.hpp"

#include "habitorio/autoprueba.hpp"
#include "habitorio/habitorio.hpp"
#include "habitorio/pathlib_propio.hpp"

namespace logica::habitorio {

Memoria memoria;
std::uint64_t cambios_vigilados = 0;

namespace {

LOGICA_TEXTO(t__raw_paths, "_raw_paths");

// The watchers that count changes; each id is -1 until added, -2 when the
// interpreter has none left.
int vigilante = -1;
int vigilante_de_funciones = -1;

int al_cambiar(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) noexcept
{
    ++cambios_vigilados;
    return 0;
}

int al_cambiar_funcion(PyFunction_WatchEvent evento, PyFunctionObject*, PyObject*) noexcept
{
    if (evento == PyFunction_EVENT_MODIFY_CODE || evento == PyFunction_EVENT_MODIFY_DEFAULTS ||
        evento == PyFunction_EVENT_MODIFY_KWDEFAULTS) {
        ++cambios_vigilados;
    }
    return 0;
}

bool vigilar_funciones() noexcept
{
    if (vigilante_de_funciones == -1) {
        vigilante_de_funciones = PyFunction_AddWatcher(al_cambiar_funcion);
        if (vigilante_de_funciones < 0) {
            PyErr_Clear();
            vigilante_de_funciones = -2;
        }
    }
    return vigilante_de_funciones >= 0;
}

bool vigilar(PyObject* dict) noexcept
{
    if (vigilante == -1) {
        vigilante = PyDict_AddWatcher(al_cambiar);
        if (vigilante < 0) {
            PyErr_Clear();
            vigilante = -2;
        }
    }
    if (vigilante < 0) {
        return false;
    }
    if (PyDict_Watch(vigilante, dict) < 0) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// The dict of module `nombre` as sys.modules has it, watched; `modulo`
// receives the module. nullptr when the module is not loaded, cannot be
// watched or has a key that is not an exact str. Never imports anything.
PyObject* modulo_vigilado(const Texto& nombre, PyObject** modulo = nullptr)
{
    Ref m = Ref::steal(PyImport_GetModule(nombre.get()));
    if (!m || !PyModule_CheckExact(m.get())) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject* dict = PyModule_GetDict(m.get());
    if (dict == nullptr || !vigilar(dict) || !solo_textos(dict)) {
        PyErr_Clear();
        return nullptr;
    }
    if (modulo != nullptr) {
        *modulo = m.get(); // sys.modules keeps it while its watched entries hold
    }
    return dict;
}

// Finds pathlib's modules and classes, watching every dict they are read
// from, records the version tags of its two concrete classes in `m`, and
// tells whether all of it is pathlib's own. Runs no Python code.
bool conocer_pathlib(Pathlib& p, Memoria& m)
{
    p.local = modulo_vigilado(t_pathlib__local);
    p.abc = modulo_vigilado(t_pathlib__abc);
    if (p.local == nullptr || p.abc == nullptr || modulo_vigilado(t_os, &p.os) == nullptr ||
        modulo_vigilado(t_posixpath, &p.posixpath) == nullptr ||
        modulo_vigilado(t_ntpath, &p.ntpath) == nullptr || modulo_vigilado(t_sys) == nullptr ||
        modulo_vigilado(t_builtins) == nullptr) {
        return false;
    }
    if (!pathlib_intacto(p)) {
        return false;
    }
    auto* hojas = reinterpret_cast<PyTypeObject*>(p.posix_path);
    auto* hoja_windows = reinterpret_cast<PyTypeObject*>(p.windows_path);
    if (PyUnstable_Type_AssignVersionTag(hojas) == 0 || PyUnstable_Type_AssignVersionTag(hoja_windows) == 0) {
        return false;
    }
    m.hojas[0] = hojas;
    m.hojas[1] = hoja_windows;
    m.etiquetas[0] = hojas->tp_version_tag;
    m.etiquetas[1] = hoja_windows->tp_version_tag;
    return true;
}

// The byte offset of pathlib's PurePath slot `_raw_paths`; 0 when it is not
// a plain object slot.
Py_ssize_t slot_de_raw_paths(const Pathlib& p)
{
    if (p.pure == nullptr) {
        return 0;
    }
    PyObject* descriptor = en(reinterpret_cast<PyTypeObject*>(p.pure)->tp_dict, t__raw_paths);
    if (descriptor == nullptr || !Py_IS_TYPE(descriptor, &PyMemberDescr_Type)) {
        return 0;
    }
    PyMemberDef* miembro = reinterpret_cast<PyMemberDescrObject*>(descriptor)->d_member;
    return miembro->type == Py_T_OBJECT_EX ? miembro->offset : 0;
}

// The members of CARPETAS_COMPARTIDAS, while it is an exact frozenset of at
// most Estado::max_compartidas exact str.
bool conocer_compartidas(PyObject* conjunto, Estado& e)
{
    if (conjunto == nullptr || !PyFrozenSet_CheckExact(conjunto) ||
        PySet_GET_SIZE(conjunto) > static_cast<Py_ssize_t>(Estado::max_compartidas)) {
        return false;
    }
    // Iterating a frozenset runs no other code.
    Ref it = Ref::steal(PyObject_GetIter(conjunto));
    if (!it) {
        PyErr_Clear();
        return false;
    }
    size_t n = 0;
    while (PyObject* miembro = PyIter_Next(it.get())) {
        Py_DECREF(miembro); // the frozenset keeps it
        if (!PyUnicode_CheckExact(miembro) || n == Estado::max_compartidas) {
            return false;
        }
        e.compartidas[n++] = miembro;
    }
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    e.n_compartidas = n;
    return true;
}

// Whether `globals` binds `nombre` to the module's own function made from `def`.
bool propia(PyObject* globals, const Texto& nombre, const DefFuncion& def) noexcept
{
    PyObject* valor = en(globals, nombre);
    return valor != nullptr && es_propia(valor, def);
}

// What holds for `globals` as far as can be told without running Python
// code; the tags of pathlib's classes go to `m`, the bound PurePath to `ligada`.
Estado encontrar(PyObject* globals, Memoria& m, Ref& ligada)
{
    Estado e;
    // sys.modules is not watched: it is read afresh at each look.
    olvidar_textos();
    if (!solo_textos(globals) || !solo_textos(PyImport_GetModuleDict())) {
        return e;
    }
    e.normalizar_propio = propia(globals, t__normalizar, def_normalizar);
    e.esta_en_propio = propia(globals, t__esta_en, def_esta_en);
    e.compartidas_conocidas = conocer_compartidas(en(globals, t_CARPETAS_COMPARTIDAS), e);

    Pathlib p;
    if (!conocer_pathlib(p, m)) {
        return e;
    }
    PyObject* clase = en(globals, t_PurePath);
    if (clase == p.pure) {
        // PurePath() picks its flavour by os.name.
        PyObject* nombre = en(PyModule_GetDict(p.os), t_name);
        if (nombre == nullptr || !PyUnicode_CheckExact(nombre)) {
            return e;
        }
        e.windows = PyUnicode_EqualToUTF8(nombre, "nt") != 0;
    } else if (clase == p.pure_windows) {
        e.windows = true;
    } else if (clase != p.pure_posix) {
        return e;
    }
    e.en_raw_paths = slot_de_raw_paths(p);
    if (e.en_raw_paths == 0) {
        return e;
    }
    e.clase_pura = reinterpret_cast<PyTypeObject*>(e.windows ? p.pure_windows : p.pure_posix);
    e.clase_concreta = reinterpret_cast<PyTypeObject*>(e.windows ? p.windows_path : p.posix_path);
    e.pathlib_propio = true;
    ligada = Ref::borrow(clase);
    return e;
}

bool etiquetas_iguales(const Memoria& m) noexcept
{
    return m.hojas[0] == nullptr ||
           (m.hojas[0]->tp_version_tag == m.etiquetas[0] && m.hojas[1]->tp_version_tag == m.etiquetas[1]);
}

// Set while the self-check runs pathlib: a call that pathlib's code makes
// into the module meanwhile takes the general path.
bool revisando = false;

} // namespace

int revisar(PyObject* globals, Estado& e)
{
    Memoria& m = memoria;
    m.globals = nullptr;
    m.hojas[0] = m.hojas[1] = nullptr;
    e = Estado{};
    if (revisando || !vigilar(globals) || !vigilar_funciones()) {
        return 0;
    }
    std::uint64_t antes = cambios_vigilados;
    Ref ligada;
    Estado hallado = encontrar(globals, m, ligada);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        hallado = Estado{};
    }
    // Should a watched dict change meanwhile all the same, what was found is
    // not kept: the next call looks again.
    if (cambios_vigilados != antes) {
        m.hojas[0] = m.hojas[1] = nullptr;
        return 0;
    }
    if (hallado.pathlib_propio) {
        revisando = true;
        int acuerdo = autoprueba(hallado, ligada.get());
        revisando = false;
        hallado.pathlib_propio = acuerdo == 1;
        // An answer it could not give (out of memory) is asked again at the
        // next call, as is one that a change made meanwhile makes stale.
        if (acuerdo < 0 || acuerdo == 2 || cambios_vigilados != antes || !etiquetas_iguales(m)) {
            m.hojas[0] = m.hojas[1] = nullptr;
            if (acuerdo == 2 && cambios_vigilados == antes) {
                e = hallado; // the rest still holds
                e.cambios = antes;
            }
            return acuerdo < 0 ? -1 : 0;
        }
    }
    hallado.cambios = antes;
    m.estado = hallado;
    m.cambios = antes;
    m.globals = globals;
    e = hallado;
    return 0;
}

} // namespace logica::habitorio
