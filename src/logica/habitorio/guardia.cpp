#include "habitorio/guardia.hpp"

#include <iterator>

#include "habitorio/atajo.hpp"
#include "habitorio/habitorio.hpp"
#include "habitorio/textos.hpp"

namespace logica::habitorio {

Memoria memoria;
std::uint64_t cambios_vigilados = 0;

namespace {

LOGICA_TEXTO(t_pathlib_local, "pathlib._local");
LOGICA_TEXTO(t_posixpath, "posixpath");
LOGICA_TEXTO(t_ntpath, "ntpath");
LOGICA_TEXTO(t_posix, "posix");
LOGICA_TEXTO(t_nt, "nt");
LOGICA_TEXTO(t_PurePosixPath, "PurePosixPath");
LOGICA_TEXTO(t_PureWindowsPath, "PureWindowsPath");
LOGICA_TEXTO(t_PosixPath, "PosixPath");
LOGICA_TEXTO(t_WindowsPath, "WindowsPath");
LOGICA_TEXTO(t_parser, "parser");
LOGICA_TEXTO(t_sep, "sep");
LOGICA_TEXTO(t_altsep, "altsep");
LOGICA_TEXTO(t_splitroot, "splitroot");
LOGICA_TEXTO(t_splitdrive, "splitdrive");
LOGICA_TEXTO(t__raw_paths, "_raw_paths");
LOGICA_TEXTO(t__str, "_str");
LOGICA_TEXTO(t___module__, "__module__");
LOGICA_TEXTO(t___name__, "__name__");
LOGICA_TEXTO(t___func__, "__func__");
LOGICA_TEXTO(t_fget, "fget");
LOGICA_TEXTO(t_fset, "fset");
LOGICA_TEXTO(t_fdel, "fdel");

// The watcher that counts changes to the dicts the state was read from.
int vigilante = -1; // its id; -2 when the interpreter has none left

int al_cambiar(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) noexcept
{
    ++cambios_vigilados;
    return 0;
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

// dict[nombre], borrowed, or nullptr (no exception) when it is not there or
// cannot be read. Only dicts whose keys are all str are read this way, so no
// other code runs.
PyObject* en(PyObject* dict, const Texto& nombre) noexcept
{
    PyObject* valor = PyDict_GetItemWithError(dict, nombre.get());
    if (valor == nullptr) {
        PyErr_Clear();
    }
    return valor;
}

// The dict of module `nombre` as sys.modules has it, watched; nullptr when
// the module is not loaded or cannot be watched. Never imports anything.
PyObject* modulo_vigilado(const Texto& nombre, PyObject** modulo)
{
    Ref m = Ref::steal(PyImport_GetModule(nombre.get()));
    if (!m || !PyModule_CheckExact(m.get())) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject* dict = PyModule_GetDict(m.get());
    if (dict == nullptr || !vigilar(dict)) {
        PyErr_Clear();
        return nullptr;
    }
    *modulo = m.get(); // sys.modules keeps it while its watched entries hold
    return dict;
}

bool es_texto(PyObject* o, const char* c) noexcept
{
    return o != nullptr && PyUnicode_CheckExact(o) && PyUnicode_CompareWithASCIIString(o, c) == 0;
}

// Whether `funcion` is a Python function written in the body of one of the
// classes of `mro` under the name `clave`, in the module that class was
// defined in: pathlib's own code, not something put there afterwards. Its
// names alone do not tell (functools.wraps copies them onto a host's
// wrapper): its globals must be that module's own namespace.
bool funcion_de(PyObject* funcion, PyObject* mro, PyObject* clave)
{
    if (!PyFunction_Check(funcion)) {
        return false;
    }
    auto* f = reinterpret_cast<PyFunctionObject*>(funcion);
    if (!PyUnicode_CheckExact(f->func_module)) {
        return false;
    }
    Ref suyo = Ref::steal(PyImport_GetModule(f->func_module));
    if (!suyo || !PyModule_CheckExact(suyo.get()) || PyModule_GetDict(suyo.get()) != f->func_globals) {
        PyErr_Clear();
        return false;
    }
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        if (!PyType_HasFeature(base, Py_TPFLAGS_HEAPTYPE)) {
            continue;
        }
        auto* heap = reinterpret_cast<PyHeapTypeObject*>(base);
        PyObject* modulo = en(base->tp_dict, t___module__);
        if (modulo == nullptr || !PyUnicode_CheckExact(f->func_module) ||
            PyUnicode_Compare(modulo, f->func_module) != 0) {
            continue;
        }
        Ref esperado = Ref::steal(PyUnicode_FromFormat("%U.%U", heap->ht_qualname, clave));
        if (!esperado) {
            PyErr_Clear();
            return false;
        }
        if (PyUnicode_CheckExact(f->func_qualname) &&
            PyUnicode_Compare(esperado.get(), f->func_qualname) == 0) {
            return true;
        }
    }
    return false;
}

// Whether `valor`, bound to `clave` in a class of pathlib whose method
// resolution order is `mro`, is pathlib's own code: a function, or a static
// method, class method or property made of such functions.
bool codigo_de(PyObject* valor, PyObject* mro, PyObject* clave)
{
    if (PyFunction_Check(valor)) {
        return funcion_de(valor, mro, clave);
    }
    if (Py_IS_TYPE(valor, &PyStaticMethod_Type) || Py_IS_TYPE(valor, &PyClassMethod_Type)) {
        Ref funcion = atributo(valor, t___func__);
        if (!funcion) {
            PyErr_Clear();
            return false;
        }
        return funcion_de(funcion.get(), mro, clave);
    }
    if (Py_IS_TYPE(valor, &PyProperty_Type)) {
        for (const Texto* parte : {&t_fget, &t_fset, &t_fdel}) {
            Ref funcion = atributo(valor, *parte);
            if (!funcion) {
                PyErr_Clear();
                return false;
            }
            if (funcion.get() != Py_None && !funcion_de(funcion.get(), mro, clave)) {
                return false;
            }
        }
        return true;
    }
    return false;
}

// What PurePath(ruta).as_posix() reaches in pathlib's classes beyond their
// special methods: code, and the parser and slots it reads.
LOGICA_TEXTO(t_as_posix, "as_posix");
LOGICA_TEXTO(t__format_parsed_parts, "_format_parsed_parts");
LOGICA_TEXTO(t__parse_path, "_parse_path");
LOGICA_TEXTO(t__raw_path, "_raw_path");
LOGICA_TEXTO(t_drive, "drive");
LOGICA_TEXTO(t_root, "root");
LOGICA_TEXTO(t__tail, "_tail");
const Texto* const metodos_del_camino[] = {
    &t_as_posix, &t__format_parsed_parts, &t__parse_path, &t__raw_path, &t_drive, &t_root, &t__tail,
};
const Texto* const en_el_camino[] = {&t_parser, &t__raw_paths, &t__str};

bool en_lista(PyObject* clave, std::span<const Texto* const> lista) noexcept
{
    for (const Texto* t : lista) {
        if (clave == t->get() || PyUnicode_Compare(clave, t->get()) == 0) {
            return true;
        }
    }
    return false;
}

bool es_especial(PyObject* clave) noexcept
{
    Py_ssize_t n = PyUnicode_GET_LENGTH(clave);
    return n > 4 && PyUnicode_READ_CHAR(clave, 0) == '_' && PyUnicode_READ_CHAR(clave, 1) == '_' &&
           PyUnicode_READ_CHAR(clave, n - 1) == '_' && PyUnicode_READ_CHAR(clave, n - 2) == '_';
}

// What pathlib's modules are, as the checks below need them.
struct Pathlib {
    PyObject* local = nullptr; // pathlib._local's namespace
    PyObject* os = nullptr;    // os, posixpath and ntpath, the modules
    PyObject* posixpath = nullptr;
    PyObject* ntpath = nullptr;
    PyObject* pure = nullptr; // the classes
    PyObject* pure_posix = nullptr;
    PyObject* pure_windows = nullptr;
    PyObject* posix_path = nullptr;
    PyObject* windows_path = nullptr;
};

// Whether every special method of class `clase`, and every attribute that
// PurePath(ruta).as_posix() reaches there, is pathlib's own.
bool clase_intacta(const Pathlib& p, PyObject* clase)
{
    auto* tipo = reinterpret_cast<PyTypeObject*>(clase);
    PyObject* mro = tipo->tp_mro;
    if (mro == nullptr || !PyTuple_CheckExact(mro)) {
        return false;
    }
    PyObject* clave = nullptr;
    PyObject* valor = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(tipo->tp_dict, &pos, &clave, &valor)) {
        if (!PyUnicode_CheckExact(clave)) {
            return false;
        }
        bool camino = en_lista(clave, metodos_del_camino);
        if (!camino && !es_especial(clave) && !en_lista(clave, en_el_camino)) {
            continue; // not reached
        }
        if (clave == t_parser.get() || PyUnicode_Compare(clave, t_parser.get()) == 0) {
            // Each flavour reads its own parser: the one its class binds. What
            // the classes above them bind is never read.
            if ((clase == p.pure_posix && valor != p.posixpath) ||
                (clase == p.pure_windows && valor != p.ntpath)) {
                return false;
            }
            continue;
        }
        if (Py_IS_TYPE(valor, &PyMemberDescr_Type)) {
            if (reinterpret_cast<PyMemberDescrObject*>(valor)->d_common.d_type != tipo) {
                return false;
            }
            continue;
        }
        if (!camino && (valor == Py_None || PyUnicode_CheckExact(valor) || PyLong_CheckExact(valor) ||
                        PyTuple_CheckExact(valor))) {
            continue; // __doc__, __module__, __slots__ and the like
        }
        if (!codigo_de(valor, mro, clave)) {
            return false;
        }
    }
    // Both flavours must bring their own parser.
    if ((clase == p.pure_posix || clase == p.pure_windows) && en(tipo->tp_dict, t_parser) == nullptr) {
        return false;
    }
    return true;
}

// Whether the parser module `modulo` (posixpath or ntpath) gives pathlib
// the separators `sep` and `altsep` and its own splitroot and splitdrive.
bool parser_intacto(PyObject* modulo, const char* sep, const char* altsep)
{
    PyObject* dict = PyModule_GetDict(modulo);
    PyObject* nombre = en(dict, t___name__);
    PyObject* alterno = en(dict, t_altsep);
    if (!es_texto(en(dict, t_sep), sep) || nombre == nullptr ||
        (altsep == nullptr ? alterno != Py_None : !es_texto(alterno, altsep))) {
        return false;
    }
    for (const Texto* funcion : {&t_splitroot, &t_splitdrive}) {
        PyObject* f = en(dict, *funcion);
        if (f == nullptr) {
            return false;
        }
        if (PyFunction_Check(f)) {
            auto* pf = reinterpret_cast<PyFunctionObject*>(f);
            if (!PyUnicode_CheckExact(pf->func_module) || PyUnicode_Compare(pf->func_module, nombre) != 0 ||
                !PyUnicode_CheckExact(pf->func_qualname) ||
                PyUnicode_Compare(pf->func_qualname, funcion->get()) != 0) {
                return false;
            }
            continue;
        }
        // posix and nt supply splitroot natively.
        PyObject* duenio = PyCFunction_Check(f) ? PyCFunction_GET_SELF(f) : nullptr;
        Ref posix = Ref::steal(PyImport_GetModule(t_posix.get()));
        PyErr_Clear();
        Ref nt = Ref::steal(PyImport_GetModule(t_nt.get()));
        PyErr_Clear();
        if (duenio == nullptr || (duenio != posix.get() && duenio != nt.get())) {
            return false;
        }
    }
    return true;
}

// Finds pathlib's modules and classes, watching the dicts they were read
// from, and records the version tags of its two concrete classes. Then
// whether all of it is pathlib's own. Runs no Python code.
bool conocer_pathlib(Pathlib& p, Memoria& m)
{
    PyObject* local = nullptr;
    p.local = modulo_vigilado(t_pathlib_local, &local);
    if (p.local == nullptr) {
        return false;
    }
    p.pure = en(p.local, t_PurePath);
    p.pure_posix = en(p.local, t_PurePosixPath);
    p.pure_windows = en(p.local, t_PureWindowsPath);
    p.posix_path = en(p.local, t_PosixPath);
    p.windows_path = en(p.local, t_WindowsPath);
    PyObject* clases[] = {p.pure, p.pure_posix, p.pure_windows, p.posix_path, p.windows_path};
    for (PyObject* clase : clases) {
        if (clase == nullptr || !PyType_Check(clase)) {
            return false;
        }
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

    // The modules pathlib's code reads, as pathlib's own namespace binds them.
    PyObject* os = nullptr;
    PyObject* posixpath = nullptr;
    PyObject* ntpath = nullptr;
    if (modulo_vigilado(t_os, &os) == nullptr || modulo_vigilado(t_posixpath, &posixpath) == nullptr ||
        modulo_vigilado(t_ntpath, &ntpath) == nullptr || en(p.local, t_os) != os ||
        en(p.local, t_posixpath) != posixpath || en(p.local, t_ntpath) != ntpath) {
        return false;
    }
    p.os = os;
    p.posixpath = posixpath;
    p.ntpath = ntpath;
    if (!parser_intacto(posixpath, "/", nullptr) || !parser_intacto(ntpath, "\\", "/")) {
        return false;
    }
    // Every class along both concrete classes' method resolution order.
    for (PyTypeObject* hoja : {hojas, hoja_windows}) {
        PyObject* mro = hoja->tp_mro;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
            PyObject* clase = PyTuple_GET_ITEM(mro, i);
            if (clase != reinterpret_cast<PyObject*>(&PyBaseObject_Type) && !clase_intacta(p, clase)) {
                return false;
            }
        }
    }
    return true;
}

// The byte offset of the slot `nombre` that pathlib's PurePath declares.
Py_ssize_t slot(const Pathlib& p, const Texto& nombre)
{
    if (p.pure == nullptr) {
        return 0;
    }
    PyObject* descriptor = en(reinterpret_cast<PyTypeObject*>(p.pure)->tp_dict, nombre);
    if (descriptor == nullptr || !Py_IS_TYPE(descriptor, &PyMemberDescr_Type)) {
        return 0;
    }
    PyMemberDef* miembro = reinterpret_cast<PyMemberDescrObject*>(descriptor)->d_member;
    return miembro->type == Py_T_OBJECT_EX ? miembro->offset : 0;
}

// The members of CARPETAS_COMPARTIDAS, while it is an exact frozenset of at
// most eight exact str; the views are into the members themselves.
nucleo::Vista vistas_compartidas[8];

bool conocer_compartidas(PyObject* conjunto, Estado& e)
{
    if (conjunto == nullptr || !PyFrozenSet_CheckExact(conjunto) ||
        PySet_GET_SIZE(conjunto) > static_cast<Py_ssize_t>(std::size(vistas_compartidas))) {
        return false;
    }
    // Iterating a frozenset runs no other code; the frozenset keeps the
    // members alive while the namespace binds it.
    Ref it = Ref::steal(PyObject_GetIter(conjunto));
    if (!it) {
        PyErr_Clear();
        return false;
    }
    size_t n = 0;
    while (PyObject* miembro = PyIter_Next(it.get())) {
        Py_DECREF(miembro);
        if (!PyUnicode_CheckExact(miembro) || n == std::size(vistas_compartidas)) {
            return false;
        }
        vistas_compartidas[n++] = vista(miembro);
    }
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    e.compartidas = {vistas_compartidas, n};
    return true;
}

// Whether `globals` binds `nombre` to the module's own function made from `def`.
bool propia(PyObject* globals, const Texto& nombre, const DefFuncion& def) noexcept
{
    PyObject* valor = en(globals, nombre);
    return valor != nullptr && es_propia(valor, def);
}

// What holds for `globals`; the tags of pathlib's classes go to `m`.
Estado encontrar(PyObject* globals, Memoria& m)
{
    Estado e;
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
        e.windows = es_texto(nombre, "nt");
    } else if (clase == p.pure_windows) {
        e.windows = true;
    } else if (clase != p.pure_posix) {
        return e;
    }
    e.en_raw_paths = slot(p, t__raw_paths);
    e.en_str = slot(p, t__str);
    if (e.en_raw_paths == 0 || e.en_str == 0) {
        return e;
    }
    e.clase_pura = reinterpret_cast<PyTypeObject*>(e.windows ? p.pure_windows : p.pure_posix);
    e.clase_concreta = reinterpret_cast<PyTypeObject*>(e.windows ? p.windows_path : p.posix_path);
    e.pathlib_propio = true;
    return e;
}

const Estado nada{};

} // namespace

const Estado& revisar(PyObject* globals)
{
    Memoria& m = memoria;
    m.globals = nullptr;
    m.hojas[0] = m.hojas[1] = nullptr;
    if (!vigilar(globals)) {
        return nada;
    }
    // Nothing below runs Python code; should anything change a watched dict
    // meanwhile all the same, what was found is not kept.
    std::uint64_t antes = cambios_vigilados;
    Estado e = encontrar(globals, m);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        e = Estado{};
    }
    if (cambios_vigilados != antes) {
        m.hojas[0] = m.hojas[1] = nullptr;
        return nada;
    }
    m.estado = e;
    m.cambios = antes;
    m.globals = globals;
    return m.estado;
}

namespace {

// A class attribute that getattr passes over for an instance's own one: a
// value of a built-in type that is no descriptor and cannot become one.
bool es_valor_llano(PyObject* o) noexcept
{
    return o == Py_None || PyUnicode_CheckExact(o) || PyTuple_CheckExact(o);
}

} // namespace

ClaseDeMapa clase_de_mapa;

bool revisar_clase_de_mapa(PyTypeObject* tipo)
{
    ClaseDeMapa& c = clase_de_mapa;
    c.tipo = nullptr;
    if (tipo->tp_getattro != PyObject_GenericGetAttr ||
        !(PyType_HasFeature(tipo, Py_TPFLAGS_MANAGED_DICT) || tipo->tp_dictoffset != 0) ||
        PyUnstable_Type_AssignVersionTag(tipo) == 0 || tipo->tp_mro == nullptr) {
        return false;
    }
    PyObject* mro = tipo->tp_mro;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        Ref dict = Ref::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))));
        if (!dict) {
            return false;
        }
        for (const Texto* campo : {&t_carpeta_perfiles, &t_perfil_propio, &t_otros_perfiles}) {
            // Type dicts hold str keys only; nothing runs here.
            PyObject* valor = en(dict.get(), *campo);
            if (valor != nullptr && !es_valor_llano(valor)) {
                return false;
            }
        }
    }
    // A look-up that ran other code may have changed the class.
    if (tipo->tp_version_tag == 0) {
        return false;
    }
    c = {tipo, tipo->tp_version_tag};
    return true;
}

} // namespace logica::habitorio
