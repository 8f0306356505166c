// The habitorio module: its definition, and the binding of every name in
// the order the module's users see them.
#include "comun/inicio.hpp"
#include "habitorio/habitorio.hpp"

namespace logica::habitorio {

namespace {

// Module name given to every created function and used as the class's __module__.
LOGICA_TEXTO(t_completo, "src.logica.habitorio");
LOGICA_TEXTO(t_dataclasses, "dataclasses");
LOGICA_TEXTO(t_pathlib, "pathlib");
LOGICA_TEXTO(t_dataclass, "dataclass");
LOGICA_TEXTO(t_public, "public");
LOGICA_TEXTO(t_shared, "shared");
LOGICA_TEXTO(t___qualname__, "__qualname__");
LOGICA_TEXTO(t___annotations__, "__annotations__");
LOGICA_TEXTO(t_es_de_otra_cuenta, "es_de_otra_cuenta");
LOGICA_TEXTO(t_lru_cache, "lru_cache");
LOGICA_TEXTO(t_maxsize, "maxsize");
LOGICA_TEXTO(t_frozen, "frozen");
LOGICA_TEXTO(t_identificador_cuenta_actual, "identificador_cuenta_actual");
LOGICA_TEXTO(t_identificadores_cuentas_del_equipo, "identificadores_cuentas_del_equipo");
LOGICA_TEXTO(t_perfiles_del_equipo, "perfiles_del_equipo");
LOGICA_TEXTO(t_tipo_str_o_none, "str | None");
LOGICA_TEXTO(t_tipo_tupla, "tuple[str, ...]");

// A null valor counts as failure with its exception already set, so each creator can be chained
// with || in vincular and the chain stops at the first failure.
int poner(PyObject* ns, const Texto& nombre, const Ref& valor)
{
    return valor ? PyDict_SetItem(ns, nombre.get(), valor.get()) : -1;
}

int poner_funcion(PyObject* ns, const Texto& nombre, const DefFuncion& def)
{
    return poner(ns, nombre, crear_funcion(def, ns, t_completo.get()));
}

// decorador(**{clave: valor}) - a call with one keyword argument.
Ref llamar_con_clave(PyObject* callable, const Texto& clave, PyObject* valor)
{
    // nargs is 0 and kwnames names the one value, so the callable receives valor as a keyword
    // argument only.
    Ref claves = Ref::steal(PyTuple_Pack(1, clave.get()));
    if (!claves) {
        return {};
    }
    PyObject* args[] = {valor};
    return Ref::steal(PyObject_Vectorcall(callable, args, 0, claves.get()));
}

// The function wrapped by `functools.lru_cache(maxsize=1)`.
int poner_en_cache(PyObject* ns, const Texto& nombre, const DefFuncion& def)
{
    // functools is read from the namespace, so vincular must bind it before any cached function.
    Ref functools = buscar(ns, t_functools);
    if (!functools) {
        return -1;
    }
    Ref lru_cache = atributo(functools.get(), t_lru_cache);
    if (!lru_cache) {
        return -1;
    }
    Ref uno = Ref::steal(PyLong_FromLong(1));
    if (!uno) {
        return -1;
    }
    // maxsize=1 is enough for the argument-less functions: the first successful result is reused
    // on every later call, while a raised exception is not cached.
    Ref decorador = llamar_con_clave(lru_cache.get(), t_maxsize, uno.get());
    if (!decorador) {
        return -1;
    }
    Ref funcion = crear_funcion(def, ns, t_completo.get());
    if (!funcion) {
        return -1;
    }
    return poner(ns, nombre, llamar(decorador.get(), funcion.get()));
}

Ref carpetas_compartidas()
{
    // The exact frozenset of the two shared folder names that decidir tests the first segment
    // against.
    Ref conjunto = Ref::steal(PySet_New(nullptr));
    if (!conjunto || PySet_Add(conjunto.get(), t_public.get()) < 0 ||
        PySet_Add(conjunto.get(), t_shared.get()) < 0) {
        return {};
    }
    return Ref::steal(PyFrozenSet_New(conjunto.get()));
}

// type("PerfilesDelEquipo", (), {...}) passed through dataclass(frozen=True).
Ref clase_perfiles(PyObject* ns)
{
    // Annotations are given as strings; dataclass needs them to find the fields. Insertion order
    // sets field order, and otros_perfiles, which has a default, comes last because dataclass
    // rejects a field without a default after one that has one.
    Ref anotaciones = Ref::steal(PyDict_New());
    if (!anotaciones) {
        return {};
    }
    if (PyDict_SetItem(anotaciones.get(), t_carpeta_perfiles.get(), t_tipo_str_o_none.get()) < 0 ||
        PyDict_SetItem(anotaciones.get(), t_perfil_propio.get(), t_tipo_str_o_none.get()) < 0 ||
        PyDict_SetItem(anotaciones.get(), t_otros_perfiles.get(), t_tipo_tupla.get()) < 0) {
        return {};
    }
    Ref vacia = Ref::steal(PyTuple_New(0));
    if (!vacia) {
        return {};
    }
    // The method resolves its names in the module namespace, not in the class body.
    Ref metodo_mapa = crear_funcion(def_es_de_otra_cuenta, ns, t_completo.get());
    if (!metodo_mapa) {
        return {};
    }
    Ref cuerpo = Ref::steal(PyDict_New());
    if (!cuerpo) {
        return {};
    }
    if (PyDict_SetItem(cuerpo.get(), t___module__.get(), t_completo.get()) < 0 ||
        PyDict_SetItem(cuerpo.get(), t___qualname__.get(), t_PerfilesDelEquipo.get()) < 0 ||
        PyDict_SetItem(cuerpo.get(), t___annotations__.get(), anotaciones.get()) < 0 ||
        PyDict_SetItem(cuerpo.get(), t_otros_perfiles.get(), vacia.get()) < 0 ||
        PyDict_SetItem(cuerpo.get(), t_es_de_otra_cuenta.get(), metodo_mapa.get()) < 0) {
        return {};
    }
    Ref bases = Ref::steal(PyTuple_New(0));
    if (!bases) {
        return {};
    }
    // Equivalent to type("PerfilesDelEquipo", (), body), before the dataclass decoration.
    Ref clase = llamar(reinterpret_cast<PyObject*>(&PyType_Type), t_PerfilesDelEquipo.get(), bases.get(),
                       cuerpo.get());
    if (!clase) {
        return {};
    }
    Ref dataclass = buscar(ns, t_dataclass);
    if (!dataclass) {
        return {};
    }
    // frozen=True makes instances immutable and, with the default eq, hashable.
    Ref decorador = llamar_con_clave(dataclass.get(), t_frozen, Py_True);
    if (!decorador) {
        return {};
    }
    return llamar(decorador.get(), clase.get());
}

int vincular(PyObject* modulo)
{
    PyObject* ns = PyModule_GetDict(modulo);
    // functools, os and sys are bound first; poner_en_cache reads functools, and the functions
    // look up os at call time.
    if (poner(ns, t_functools, importar(ns, t_functools)) < 0 || poner(ns, t_os, importar(ns, t_os)) < 0 ||
        poner(ns, t_sys, importar(ns, t_sys)) < 0) {
        return -1;
    }
    const Texto* de_dataclasses[] = {&t_dataclass};
    const Texto* de_pathlib[] = {&t_Path, &t_PurePath};
    if (importar_desde(ns, t_dataclasses, de_dataclasses, 1) < 0 ||
        importar_desde(ns, t_pathlib, de_pathlib, 2) < 0) {
        return -1;
    }
    // Order matters: clase_perfiles needs dataclass, imported above, and each name is bound before
    // any later step can read it. The first failure stops the chain with its exception set.
    if (poner(ns, t_CARPETAS_COMPARTIDAS, carpetas_compartidas()) < 0 ||
        poner_funcion(ns, t__normalizar, def_normalizar) < 0 ||
        poner_funcion(ns, t__esta_en, def_esta_en) < 0 ||
        poner(ns, t_PerfilesDelEquipo, clase_perfiles(ns)) < 0 ||
        poner_en_cache(ns, t_sid_usuario_actual, def_sid_usuario_actual) < 0 ||
        poner_funcion(ns, t_identificador_cuenta_actual, def_identificador_cuenta_actual) < 0 ||
        poner_funcion(ns, t_identificadores_cuentas_del_equipo, def_identificadores_cuentas_del_equipo) < 0 ||
        poner_funcion(ns, t__perfiles_del_registro, def_perfiles_del_registro) < 0 ||
        poner_funcion(ns, t__hogares_de_otras_cuentas_unix, def_hogares_de_otras_cuentas_unix) < 0 ||
        poner_en_cache(ns, t_perfiles_del_equipo, def_perfiles_del_equipo) < 0) {
        return -1;
    }
    // An empty __test__ dict gives doctest no extra tests to collect from the module.
    return poner(ns, t___test__, Ref::steal(PyDict_New()));
}

// The short name, the qualified name and the binder from which the module definition is built.
Inicio inicio{"habitorio", "src.logica.habitorio", vincular};

} // namespace

} // namespace logica::habitorio

// The entry point the interpreter calls on import; it returns the module definition built from
// inicio.
PyMODINIT_FUNC PyInit_habitorio()
{
    return logica::definicion<logica::habitorio::inicio>();
}
