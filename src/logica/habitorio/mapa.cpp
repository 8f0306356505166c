// The computer's profile map and the other-account test.
#include <utility>

#include "comun/manejo.hpp"
#include "habitorio/atajo.hpp"
#include "habitorio/guardia.hpp"
#include "habitorio/habitorio.hpp"
#include "habitorio/plataforma.hpp"

namespace logica::habitorio {

namespace {

// Names of the str method and the Path class method called in this file.
LOGICA_TEXTO(t_split, "split");
LOGICA_TEXTO(t_home, "home");

// _esta_en(texto, carpeta) as a truth value, `_esta_en` looked up now.
int esta_en(Funcion* f, PyObject* texto, PyObject* carpeta)
{
    // _esta_en is looked up in the module namespace on every call, so a rebinding there takes
    // effect at once.
    Ref r = llamar_global(f, t__esta_en, texto, carpeta);
    if (!r) {
        return -1;
    }
    return PyObject_IsTrue(r.get());
}

// The other-account test, rule by rule: 1, 0, or -1 with an exception.
int decidir(Funcion* f, PyObject* mapa, PyObject* ruta)
{
    // The general path: the path is first normalized through the module's current _normalizar,
    // then tested against the map's fields in rule order.
    Ref texto = llamar_global(f, t__normalizar, ruta);
    if (!texto) {
        return -1;
    }
    // The own profile wins.
    Ref propio = atributo(mapa, t_perfil_propio);
    if (!propio) {
        return -1;
    }
    // A falsy perfil_propio, such as None or "", skips the own-profile rule.
    int hay = PyObject_IsTrue(propio.get());
    if (hay < 0) {
        return -1;
    }
    if (hay) {
        int dentro = esta_en(f, texto.get(), propio.get());
        if (dentro != 0) {
            // Inside the own profile the answer is False even when an other profile also holds the
            // path.
            return dentro < 0 ? -1 : 0;
        }
    }
    // Then the first other profile that holds it.
    Ref otros = atributo(mapa, t_otros_perfiles);
    if (!otros) {
        return -1;
    }
    Ref it = Ref::steal(PyObject_GetIter(otros.get()));
    if (!it) {
        return -1;
    }
    while (Ref perfil = Ref::steal(PyIter_Next(it.get()))) {
        int dentro = esta_en(f, texto.get(), perfil.get());
        if (dentro != 0) {
            // The first other profile that holds the path answers True, and the ones after it are
            // not consulted; an error gives -1.
            return dentro;
        }
    }
    if (PyErr_Occurred()) {
        return -1;
    }
    // Then a folder below the profiles folder whose first segment there is
    // not a shared folder's name.
    Ref carpeta = atributo(mapa, t_carpeta_perfiles);
    if (!carpeta) {
        return -1;
    }
    hay = PyObject_IsTrue(carpeta.get());
    if (hay <= 0) {
        // With no profiles folder, a path held by no profile is not another account's.
        return hay;
    }
    // Appending t_barra keeps the folder itself and look-alike siblings out. If carpeta is
    // "c:/users" and t_barra "/", then "c:/users/ana/docs" starts with "c:/users/", and the slice
    // from 9 gives "ana/docs".
    Ref prefijo = Ref::steal(PyNumber_Add(carpeta.get(), t_barra.get()));
    if (!prefijo) {
        return -1;
    }
    Ref empieza = metodo(texto.get(), t_startswith, prefijo.get());
    if (!empieza) {
        return -1;
    }
    hay = PyObject_IsTrue(empieza.get());
    if (hay <= 0) {
        return hay;
    }
    Py_ssize_t largo = PyObject_Size(carpeta.get());
    if (largo < 0) {
        return -1;
    }
    Ref resto = Ref::steal(PySequence_GetSlice(texto.get(), largo + 1, PY_SSIZE_T_MAX));
    if (!resto) {
        return -1;
    }
    Ref uno = Ref::steal(PyLong_FromLong(1));
    if (!uno) {
        return -1;
    }
    // split with at most one cut always yields an item 0: "ana/docs" gives "ana", and "ana" alone
    // gives "ana".
    Ref partes = metodo(resto.get(), t_split, t_barra.get(), uno.get());
    if (!partes) {
        return -1;
    }
    Ref segmento = Ref::steal(PySequence_GetItem(partes.get(), 0));
    if (!segmento) {
        return -1;
    }
    Ref compartidas = global(f, t_CARPETAS_COMPARTIDAS);
    if (!compartidas) {
        return -1;
    }
    // Membership in the current CARPETAS_COMPARTIDAS decides it: "ana" gives True, "public" gives
    // False.
    int compartida = PySequence_Contains(compartidas.get(), segmento.get());
    return compartida < 0 ? -1 : !compartida;
}

PyObject* es_de_otra_cuenta(Funcion* f, PyObject* const* args)
{
    Estado e;
    // guardia fills e with the state the fast path may rely on; -1 only with an exception set.
    if (guardia(f, e) < 0) {
        return nullptr;
    }
    // args[0] is self, the map, and args[1] is ruta; a result of 2 means the fast path cannot
    // answer, and decidir applies the rules through the module's functions.
    int r = de_otra_cuenta_rapido(e, args[0], args[1]);
    if (r == 2) {
        r = decidir(f, args[0], args[1]);
    }
    if (r < 0) {
        return nullptr;
    }
    return Py_NewRef(r ? Py_True : Py_False);
}

// Windows: the profiles folder from the registry (or the home's parent) and
// the registry's profiles that are neither the own SID nor the own folder.
int fuentes_windows(Funcion* f, PyObject* propio, Ref& carpeta, Ref& otros)
{
    Ref registro = llamar_global(f, t__perfiles_del_registro);
    if (!registro) {
        return -1;
    }
    Ref carpeta_registro;
    Ref perfiles;
    if (desempaquetar2(registro.get(), carpeta_registro, perfiles) < 0) {
        return -1;
    }
    int hay = PyObject_IsTrue(carpeta_registro.get());
    if (hay < 0) {
        return -1;
    }
    // A truthy registry folder is wrapped in the module's Path; otherwise the home's parent stands
    // in.
    carpeta = hay ? llamar_global(f, t_Path, carpeta_registro.get()) : atributo(propio, t_parent);
    if (!carpeta) {
        return -1;
    }
    // The own SID comes from the cached module function; when it is None, no profile SID equals
    // it, so the path test below alone decides.
    Ref sid = llamar_global(f, t_sid_usuario_actual);
    if (!sid) {
        return -1;
    }
    Ref propio_normalizado = llamar_global(f, t__normalizar, propio);
    if (!propio_normalizado) {
        return -1;
    }
    otros = Ref::steal(PyList_New(0));
    if (!otros) {
        return -1;
    }
    Ref it = Ref::steal(PyObject_GetIter(perfiles.get()));
    if (!it) {
        return -1;
    }
    while (Ref par = Ref::steal(PyIter_Next(it.get()))) {
        Ref sid_perfil;
        Ref ruta;
        if (desempaquetar2(par.get(), sid_perfil, ruta) < 0) {
            return -1;
        }
        // A profile is kept only when its SID differs and its normalized path differs from the own
        // home's; the path is normalized only once the SID differs.
        int otro = compara(sid_perfil.get(), sid.get(), Py_NE);
        if (otro > 0) {
            Ref normalizado = llamar_global(f, t__normalizar, ruta.get());
            if (!normalizado) {
                return -1;
            }
            otro = compara(normalizado.get(), propio_normalizado.get(), Py_NE);
        }
        if (otro < 0) {
            return -1;
        }
        if (otro > 0 && PyList_Append(otros.get(), ruta.get()) < 0) {
            return -1;
        }
    }
    return PyErr_Occurred() ? -1 : 0;
}

// Elsewhere: the home's parent and the other accounts' homes.
int fuentes_posix(Funcion* f, PyObject* propio, Ref& carpeta, Ref& otros)
{
    carpeta = atributo(propio, t_parent);
    if (!carpeta) {
        return -1;
    }
    // _hogares_de_otras_cuentas_unix receives the own home, presumably to leave it out; its result
    // is only iterated later.
    otros = llamar_global(f, t__hogares_de_otras_cuentas_unix, propio);
    return otros ? 0 : -1;
}

int fuentes(Funcion* f, PyObject* propio, Ref& carpeta, Ref& otros)
{
    int windows = es_windows(f);
    if (windows < 0) {
        return -1;
    }
    return windows ? fuentes_windows(f, propio, carpeta, otros) : fuentes_posix(f, propio, carpeta, otros);
}

PyObject* perfiles_del_equipo(Funcion* f, PyObject* const*)
{
    Ref path = global(f, t_Path);
    if (!path) {
        return nullptr;
    }
    // Path.home() on the module's current Path is the own profile.
    Ref propio = metodo(path.get(), t_home);
    if (!propio) {
        return nullptr;
    }
    Ref carpeta;
    Ref otros;
    if (fuentes(f, propio.get(), carpeta, otros) < 0) {
        // Any ordinary failure of the sources leaves a map of the own home
        // only; a failure of that fallback keeps the first as its context.
        if (!PyErr_ExceptionMatches(PyExc_Exception)) {
            return nullptr;
        }
        Ref tragada = Ref::steal(PyErr_GetRaisedException());
        EnManejo manejo(tragada.get());
        carpeta = atributo(propio.get(), t_parent);
        if (!carpeta) {
            return nullptr;
        }
        otros = Ref::steal(PyList_New(0));
        if (!otros) {
            return nullptr;
        }
    }
    Ref clase = global(f, t_PerfilesDelEquipo);
    if (!clase) {
        return nullptr;
    }
    // All three fields are stored normalized, and the other profiles become a tuple, the type the
    // dataclass field declares.
    Ref carpeta_normalizada = llamar_global(f, t__normalizar, carpeta.get());
    if (!carpeta_normalizada) {
        return nullptr;
    }
    Ref propio_normalizado = llamar_global(f, t__normalizar, propio.get());
    if (!propio_normalizado) {
        return nullptr;
    }
    Ref lista = Ref::steal(PyList_New(0));
    if (!lista) {
        return nullptr;
    }
    Ref it = Ref::steal(PyObject_GetIter(otros.get()));
    if (!it) {
        return nullptr;
    }
    while (Ref otro = Ref::steal(PyIter_Next(it.get()))) {
        Ref normalizado = llamar_global(f, t__normalizar, otro.get());
        if (!normalizado || PyList_Append(lista.get(), normalizado.get()) < 0) {
            return nullptr;
        }
    }
    if (PyErr_Occurred()) {
        return nullptr;
    }
    Ref tupla = Ref::steal(PyList_AsTuple(lista.get()));
    if (!tupla) {
        return nullptr;
    }
    // Keyword names in the order of the values array below; the class is called with keywords
    // only.
    Ref claves =
        Ref::steal(PyTuple_Pack(3, t_carpeta_perfiles.get(), t_perfil_propio.get(), t_otros_perfiles.get()));
    if (!claves) {
        return nullptr;
    }
    PyObject* valores[] = {carpeta_normalizada.get(), propio_normalizado.get(), tupla.get()};
    return PyObject_Vectorcall(clase.get(), valores, 0, claves.get());
}

// The first parameter is self because modulo.cpp places this function in the PerfilesDelEquipo
// class body.
constexpr const char* params_es_de_otra_cuenta[] = {"self", "ruta"};
constexpr Anotacion anot_es_de_otra_cuenta[] = {{"ruta", "PurePath | str"}, {"return", "bool"}};
constexpr Anotacion anot_perfiles[] = {{"return", "PerfilesDelEquipo"}};

} // namespace

// The qualified name carries the class, matching where the function is bound.
const DefFuncion def_es_de_otra_cuenta{
    .nombre = "es_de_otra_cuenta",
    .calificado = "PerfilesDelEquipo.es_de_otra_cuenta",
    .parametros = params_es_de_otra_cuenta,
    .anotaciones = anot_es_de_otra_cuenta,
    .cuerpo = es_de_otra_cuenta,
    .archivo = __FILE__,
    .linea = __LINE__,
};
const DefFuncion def_perfiles_del_equipo{
    .nombre = "perfiles_del_equipo",
    .calificado = "perfiles_del_equipo",
    .parametros = {},
    .anotaciones = anot_perfiles,
    .cuerpo = perfiles_del_equipo,
    .archivo = __FILE__,
    .linea = __LINE__,
};

} // namespace logica::habitorio
