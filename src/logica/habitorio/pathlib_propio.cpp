#include "habitorio/pathlib_propio.hpp"

#include <iterator>
#include <span>
#include <string_view>

#include "comun/nombres.hpp"
#include "habitorio/textos.hpp"

namespace logica::habitorio {

LOGICA_TEXTO(t_pathlib__local, "pathlib._local");
LOGICA_TEXTO(t_pathlib__abc, "pathlib._abc");
LOGICA_TEXTO(t_posixpath, "posixpath");
LOGICA_TEXTO(t_ntpath, "ntpath");

namespace {

LOGICA_TEXTO(t_PurePosixPath, "PurePosixPath");
LOGICA_TEXTO(t_PureWindowsPath, "PureWindowsPath");
LOGICA_TEXTO(t_PosixPath, "PosixPath");
LOGICA_TEXTO(t_WindowsPath, "WindowsPath");
LOGICA_TEXTO(t_ParserBase, "ParserBase");
LOGICA_TEXTO(t_parser, "parser");
LOGICA_TEXTO(t_sep, "sep");
LOGICA_TEXTO(t_altsep, "altsep");
LOGICA_TEXTO(t___name__, "__name__");
LOGICA_TEXTO(t___func__, "__func__");
LOGICA_TEXTO(t___wrapped__, "__wrapped__");
LOGICA_TEXTO(t_fget, "fget");
LOGICA_TEXTO(t_fset, "fset");
LOGICA_TEXTO(t_fdel, "fdel");
LOGICA_TEXTO(t_abc, "abc");
LOGICA_TEXTO(t_ABCMeta, "ABCMeta");
LOGICA_TEXTO(t__lru_cache_wrapper, "_lru_cache_wrapper");
LOGICA_TEXTO(t_operator, "operator");
LOGICA_TEXTO(t_itemgetter, "itemgetter");
LOGICA_TEXTO(t_genericpath, "genericpath");

bool igual(PyObject* a, PyObject* b) noexcept
{
    return a == b || (PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b) && PyUnicode_Compare(a, b) == 0);
}

bool en_lista(PyObject* clave, std::span<const char* const> lista) noexcept
{
    for (const char* nombre : lista) {
        if (PyUnicode_EqualToUTF8(clave, nombre)) {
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

// The namespace of the exact module that sys.modules holds under `nombre`,
// while all its keys are exact str.
PyObject* dict_registrado(PyObject* nombre) noexcept
{
    if (nombre == nullptr || !PyUnicode_CheckExact(nombre)) {
        return nullptr;
    }
    Ref m = Ref::steal(PyImport_GetModule(nombre));
    if (!m || !PyModule_CheckExact(m.get())) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject* dict = PyModule_GetDict(m.get()); // sys.modules keeps it
    return solo_textos(dict) ? dict : nullptr;
}

PyObject* dict_registrado(const Texto& nombre) noexcept
{
    return dict_registrado(nombre.get());
}

// The name of `modulo` when it is an exact module that sys.modules holds
// under that name.
PyObject* registrado(PyObject* modulo) noexcept
{
    if (!PyModule_CheckExact(modulo)) {
        return nullptr;
    }
    PyObject* dict = PyModule_GetDict(modulo);
    if (!solo_textos(dict)) {
        return nullptr;
    }
    PyObject* nombre = en(dict, t___name__);
    return dict_registrado(nombre) == dict ? nombre : nullptr;
}

// A Python function of the module its __module__ names: its globals are
// that module's own namespace, whatever names it carries (functools.wraps
// copies them onto a host's wrapper, and a host can set them by hand).
bool de_su_modulo(PyFunctionObject* f) noexcept
{
    return dict_registrado(f->func_module) == f->func_globals && PyUnicode_CheckExact(f->func_qualname);
}

// A module-level function bound under `clave` in the namespace `dict` and
// written in that module (or in genericpath, whose functions the parser
// modules import): its qualified name is `clave`, or a private name its
// module binds it under too (as ntpath binds _abspath_fallback under abspath
// on POSIX systems). A function of any other module fails, whatever its name:
// a host's own `splitroot` is not the parser's.
bool funcion_global(PyObject* valor, PyObject* clave, PyObject* dict) noexcept
{
    auto* f = reinterpret_cast<PyFunctionObject*>(valor);
    if (!de_su_modulo(f) || (f->func_globals != dict && f->func_globals != dict_registrado(t_genericpath))) {
        return false;
    }
    if (PyUnicode_Compare(f->func_qualname, clave) == 0) {
        return true;
    }
    return PyUnicode_READ_CHAR(f->func_qualname, 0) == '_' && en(f->func_globals, f->func_qualname) == valor;
}

// A built-in function that a registered module (posix, nt, _stat...) binds
// under its own name, bound here under that name or under the names
// CPython's path modules import them as (`_path_splitroot_ex as splitroot`,
// `readlink as _nt_readlink`, `LCMapStringEx as _LCMapStringEx`).
bool nativa_global(PyObject* valor, PyObject* clave) noexcept
{
    PyObject* duenio = PyCFunction_GET_SELF(valor);
    if (duenio == nullptr || registrado(duenio) == nullptr) {
        return false;
    }
    std::string_view suyo = reinterpret_cast<PyCFunctionObject*>(valor)->m_ml->ml_name;
    Ref nombre = Ref::steal(PyUnicode_FromStringAndSize(suyo.data(), static_cast<Py_ssize_t>(suyo.size())));
    if (!nombre) {
        PyErr_Clear();
        return false;
    }
    if (en(PyModule_GetDict(duenio), nombre.get()) != valor) {
        return false;
    }
    Py_ssize_t n = 0;
    const char* c = PyUnicode_AsUTF8AndSize(clave, &n);
    if (c == nullptr) {
        PyErr_Clear();
        return false;
    }
    std::string_view aqui(c, static_cast<size_t>(n));
    // Prefix and suffix by hand: std::string_view's own go through substr,
    // which can throw, and the modules link no C++ runtime.
    auto quita = [](std::string_view& s, std::string_view p) {
        if (s.size() < p.size() || std::string_view(s.data(), p.size()) != p) {
            return false;
        }
        s.remove_prefix(p.size());
        return true;
    };
    auto sin_ex = [](std::string_view s) {
        std::string_view ex = "_ex";
        if (s.size() < ex.size() || std::string_view(s.data() + s.size() - ex.size(), ex.size()) != ex) {
            return std::string_view();
        }
        return std::string_view(s.data(), s.size() - ex.size());
    };
    if (aqui == suyo) {
        return true;
    }
    std::string_view resto = suyo;
    if (quita(resto, "_path_") && (resto == aqui || (!aqui.empty() && sin_ex(resto) == aqui))) {
        return true;
    }
    resto = aqui;
    return (quita(resto, "_nt_") || quita(resto, "_")) && resto == suyo;
}

// A class as the module its __module__ names binds it, under its name.
bool clase_de_su_modulo(PyObject* valor) noexcept
{
    auto* tipo = reinterpret_cast<PyTypeObject*>(valor);
    if (!PyType_HasFeature(tipo, Py_TPFLAGS_HEAPTYPE)) {
        return true; // built into CPython or an extension
    }
    PyTypeObject* meta = Py_TYPE(valor);
    if (meta != &PyType_Type) {
        PyObject* abc = dict_registrado(t_abc);
        if (abc == nullptr || en(abc, t_ABCMeta) != reinterpret_cast<PyObject*>(meta)) {
            return false;
        }
    }
    auto* heap = reinterpret_cast<PyHeapTypeObject*>(tipo);
    PyObject* dict = dict_registrado(en(tipo->tp_dict, t___module__));
    return dict != nullptr && en(dict, heap->ht_qualname) == valor;
}

bool clase_global(PyObject* valor, PyObject* clave) noexcept
{
    auto* tipo = reinterpret_cast<PyTypeObject*>(valor);
    std::string_view nombre = tipo->tp_name;
    if (auto punto = nombre.rfind('.'); punto != std::string_view::npos) {
        nombre.remove_prefix(punto + 1);
    }
    return PyUnicode_EqualToUTF8AndSize(clave, nombre.data(), static_cast<Py_ssize_t>(nombre.size())) &&
           clase_de_su_modulo(valor);
}

// An instance of the class that the registered module `modulo` binds as `nombre`.
bool instancia_de(PyObject* valor, const Texto& modulo, const Texto& nombre) noexcept
{
    PyObject* dict = dict_registrado(modulo);
    return dict != nullptr && en(dict, nombre) == reinterpret_cast<PyObject*>(Py_TYPE(valor));
}

// functools.lru_cache over a function of the module.
bool cache_global(PyObject* valor, PyObject* clave, PyObject* dict) noexcept
{
    if (!instancia_de(valor, t_functools, t__lru_cache_wrapper)) {
        return false;
    }
    Ref atributos = Ref::steal(PyObject_GenericGetDict(valor, nullptr));
    if (!atributos) {
        PyErr_Clear();
        return false;
    }
    PyObject* envuelta = en(atributos.get(), t___wrapped__);
    return envuelta != nullptr && PyFunction_Check(envuelta) && funcion_global(envuelta, clave, dict);
}

// A constant of the built-in immutable types, a tuple of them, or a
// frozenset: a value that no code calls, nor reads an attribute of.
bool es_dato(PyObject* v) noexcept
{
    if (v == Py_None || PyBool_Check(v) || PyLong_CheckExact(v) || PyUnicode_CheckExact(v) ||
        PyBytes_CheckExact(v) || PyFloat_CheckExact(v)) {
        return true;
    }
    if (PyTuple_CheckExact(v)) {
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(v); ++i) {
            if (!es_dato(PyTuple_GET_ITEM(v, i))) {
                return false;
            }
        }
        return true;
    }
    // A frozenset is only ever read by code that looks for members in it,
    // and none on the fast path's route does; it is not walked, so that
    // the guard allocates nothing here.
    return PyFrozenSet_CheckExact(v);
}

// Whether what the module namespace `dict` binds under `clave` is its own:
// the modules it imports (exact and registered: a module subclass or any
// other object in their place is not), its functions, built-ins and classes
// of their own modules, and constants.
bool global_propio(PyObject* dict, PyObject* clave, PyObject* valor) noexcept
{
    if (PyModule_Check(valor)) {
        PyObject* nombre = registrado(valor);
        return nombre != nullptr && PyUnicode_Compare(nombre, clave) == 0;
    }
    if (PyFunction_Check(valor)) {
        return funcion_global(valor, clave, dict);
    }
    if (PyCFunction_CheckExact(valor)) {
        return nativa_global(valor, clave);
    }
    if (PyType_Check(valor)) {
        return clase_global(valor, clave);
    }
    if (es_dato(valor) || Py_IS_TYPE(valor, &PyBaseObject_Type)) {
        return true; // constants and sentinels; any other object may be read or called
    }
    return cache_global(valor, clave, dict);
}

// Whether every global of the module namespace `dict`, whose keys are all
// exact str (the guard found it so before reading it), is its own.
bool globales_propios(PyObject* dict) noexcept
{
    PyObject* clave = nullptr;
    PyObject* valor = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict, &pos, &clave, &valor)) {
        if (!es_especial(clave) && !global_propio(dict, clave, valor)) {
            return false;
        }
    }
    return true;
}

// --- pathlib's classes -------------------------------------------------------------

// Whether `funcion` is a Python function written in the body of one of the
// classes of `mro` under the name `clave`, in the module that class was
// defined in.
bool funcion_de(PyObject* funcion, PyObject* mro, PyObject* clave)
{
    if (!PyFunction_Check(funcion)) {
        return false;
    }
    auto* f = reinterpret_cast<PyFunctionObject*>(funcion);
    if (!de_su_modulo(f)) {
        return false;
    }
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        if (!PyType_HasFeature(base, Py_TPFLAGS_HEAPTYPE)) {
            continue;
        }
        PyObject* modulo = en(base->tp_dict, t___module__);
        if (modulo == nullptr || !igual(modulo, f->func_module)) {
            continue;
        }
        // Its qualified name is the class's, a dot and `clave`.
        PyObject* clase = reinterpret_cast<PyHeapTypeObject*>(base)->ht_qualname;
        PyObject* q = f->func_qualname;
        Py_ssize_t n = PyUnicode_GET_LENGTH(clase);
        if (PyUnicode_GET_LENGTH(q) == n + 1 + PyUnicode_GET_LENGTH(clave) &&
            PyUnicode_READ_CHAR(q, n) == '.' && PyUnicode_Tailmatch(q, clase, 0, n, -1) == 1 &&
            PyUnicode_Tailmatch(q, clave, n + 1, PY_SSIZE_T_MAX, 1) == 1) {
            return true;
        }
    }
    return false;
}

// Whether `valor`, bound to `clave` in a class whose method resolution order
// is `mro`, is pathlib's own code: a function, or a static method, class
// method or property made of such functions.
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

// The names under which pathlib's classes hold plain values: what the class
// statement records, and the limit of symlinks a concrete path follows.
constexpr const char* nombres_de_datos[] = {
    "__module__",    "__doc__", "__slots__", "__match_args__", "__firstlineno__", "__static_attributes__",
    "_max_symlinks",
};
// Names under which they hold classes of other modules (the globbers) and
// operator.itemgetter objects.
constexpr const char* nombres_de_clases[] = {"_globber"};
constexpr const char* nombres_de_itemgetter[] = {"_remove_leading_dot", "_remove_trailing_slash"};

// The parser that `clase` may bind: each flavour its own module; PurePath
// either, as os.path; pathlib._abc's base an instance of its ParserBase.
bool parser_propio(const Pathlib& p, PyObject* clase, PyObject* valor) noexcept
{
    if (clase == p.pure_posix) {
        return valor == p.posixpath;
    }
    if (clase == p.pure_windows) {
        return valor == p.ntpath;
    }
    if (clase == p.pure) {
        return valor == p.posixpath || valor == p.ntpath;
    }
    return en(p.abc, t_ParserBase) == reinterpret_cast<PyObject*>(Py_TYPE(valor)) &&
           Py_TYPE(valor)->tp_getattro == PyObject_GenericGetAttr;
}

// Whether class `clase` is one of pathlib's own and every name in its dict
// is pathlib's own: code written in a body along its method resolution
// order, slots it declares, its parser, and plain values under the names
// that hold data.
bool clase_intacta(const Pathlib& p, PyObject* clase)
{
    auto* tipo = reinterpret_cast<PyTypeObject*>(clase);
    PyObject* mro = tipo->tp_mro;
    PyObject* modulo = en(tipo->tp_dict, t___module__);
    if (!Py_IS_TYPE(clase, &PyType_Type) || !PyType_HasFeature(tipo, Py_TPFLAGS_HEAPTYPE) || mro == nullptr ||
        !PyTuple_CheckExact(mro) || modulo == nullptr ||
        !(igual(modulo, t_pathlib__local.get()) || igual(modulo, t_pathlib__abc.get()))) {
        return false;
    }
    PyObject* suyo = igual(modulo, t_pathlib__local.get()) ? p.local : p.abc;
    if (en(suyo, reinterpret_cast<PyHeapTypeObject*>(tipo)->ht_qualname) != clase) {
        return false;
    }
    PyObject* clave = nullptr;
    PyObject* valor = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(tipo->tp_dict, &pos, &clave, &valor)) {
        if (!PyUnicode_CheckExact(clave)) {
            return false;
        }
        bool bien = false;
        if (PyUnicode_Compare(clave, t_parser.get()) == 0) {
            bien = parser_propio(p, clase, valor);
        } else if (Py_IS_TYPE(valor, &PyMemberDescr_Type)) {
            auto* d = reinterpret_cast<PyMemberDescrObject*>(valor);
            bien = d->d_common.d_type == tipo && PyUnicode_EqualToUTF8(clave, d->d_member->name);
        } else if (es_dato(valor)) {
            bien = en_lista(clave, nombres_de_datos);
        } else if (PyType_Check(valor)) {
            bien = en_lista(clave, nombres_de_clases) && clase_de_su_modulo(valor);
        } else if (en_lista(clave, nombres_de_itemgetter)) {
            bien = instancia_de(valor, t_operator, t_itemgetter);
        } else {
            bien = codigo_de(valor, mro, clave);
        }
        if (!bien) {
            return false;
        }
    }
    // Both flavours must bring their own parser.
    return !(clase == p.pure_posix || clase == p.pure_windows) || en(tipo->tp_dict, t_parser) != nullptr;
}

// Whether the parser module `modulo` has the separators the core assumes
// and only its own functions.
bool parser_intacto(PyObject* modulo, const char* sep, const char* altsep) noexcept
{
    PyObject* dict = PyModule_GetDict(modulo);
    PyObject* s = en(dict, t_sep);
    PyObject* a = en(dict, t_altsep);
    if (s == nullptr || !PyUnicode_CheckExact(s) || !PyUnicode_EqualToUTF8(s, sep) || a == nullptr) {
        return false;
    }
    if (altsep == nullptr ? a != Py_None : !(PyUnicode_CheckExact(a) && PyUnicode_EqualToUTF8(a, altsep))) {
        return false;
    }
    return globales_propios(dict);
}

bool es_clase(PyObject* o) noexcept
{
    return o != nullptr && PyType_Check(o);
}

bool en_mro(PyObject* hoja, PyObject* clase) noexcept
{
    PyObject* mro = reinterpret_cast<PyTypeObject*>(hoja)->tp_mro;
    for (Py_ssize_t i = 0; mro != nullptr && i < PyTuple_GET_SIZE(mro); ++i) {
        if (PyTuple_GET_ITEM(mro, i) == clase) {
            return true;
        }
    }
    return false;
}

} // namespace

namespace {

// The dicts found to hold exact str keys only in the current look; a look
// reads about a dozen.
struct Vistos {
    PyObject* dicts[32] = {};
    int n = 0;
} vistos;

} // namespace

void olvidar_textos() noexcept
{
    vistos.n = 0;
}

bool solo_textos(PyObject* dict) noexcept
{
    for (int i = 0; i < vistos.n; ++i) {
        if (vistos.dicts[i] == dict) {
            return true;
        }
    }
    PyObject* clave = nullptr;
    PyObject* valor = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dict, &pos, &clave, &valor)) {
        if (!PyUnicode_CheckExact(clave)) {
            return false;
        }
    }
    if (vistos.n < static_cast<int>(std::size(vistos.dicts))) {
        vistos.dicts[vistos.n++] = dict;
    }
    return true;
}

bool pathlib_intacto(Pathlib& p)
{
    p.pure = en(p.local, t_PurePath);
    p.pure_posix = en(p.local, t_PurePosixPath);
    p.pure_windows = en(p.local, t_PureWindowsPath);
    p.posix_path = en(p.local, t_PosixPath);
    p.windows_path = en(p.local, t_WindowsPath);
    for (PyObject* clase : {p.pure, p.pure_posix, p.pure_windows, p.posix_path, p.windows_path}) {
        if (!es_clase(clase)) {
            return false;
        }
    }
    if (!en_mro(p.posix_path, p.pure_posix) || !en_mro(p.posix_path, p.pure) ||
        !en_mro(p.windows_path, p.pure_windows) || !en_mro(p.windows_path, p.pure)) {
        return false;
    }
    // The modules pathlib's code reads are the registered ones of those names.
    PyObject* sys = en(p.local, t_sys);
    if (en(p.local, t_os) != p.os || en(p.local, t_posixpath) != p.posixpath ||
        en(p.local, t_ntpath) != p.ntpath || sys == nullptr || registrado(sys) == nullptr) {
        return false;
    }
    if (!globales_propios(p.local) || !globales_propios(p.abc) ||
        !parser_intacto(p.posixpath, "/", nullptr) || !parser_intacto(p.ntpath, "\\", "/")) {
        return false;
    }
    for (PyObject* hoja : {p.posix_path, p.windows_path}) {
        PyObject* mro = reinterpret_cast<PyTypeObject*>(hoja)->tp_mro;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
            PyObject* clase = PyTuple_GET_ITEM(mro, i);
            if (clase != reinterpret_cast<PyObject*>(&PyBaseObject_Type) && !clase_intacta(p, clase)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace logica::habitorio
