// The computer's profile map and the other-account test.
#include "habitorio/habitorio.hpp"

namespace logica::habitorio {

namespace {

Texto t_carpeta_perfiles{"carpeta_perfiles"};
Texto t_perfil_propio{"perfil_propio"};
Texto t_otros_perfiles{"otros_perfiles"};
Texto t_startswith{"startswith"};
Texto t_split{"split"};
Texto t_home{"home"};
Texto t_parent{"parent"};

// _esta_en(texto, carpeta) through the module namespace, as a truth value.
int esta_en(Funcion* f, PyObject* texto, PyObject* carpeta)
{
    Ref r = llamar_global(f, t__esta_en, texto, carpeta);
    return r ? PyObject_IsTrue(r.get()) : -1;
}

// 1, 0 or -1: whether `texto` lies in another account's profile by the map.
int decidir(Funcion* f, PyObject* mapa, PyObject* texto)
{
    Ref propio = atributo(mapa, t_perfil_propio);
    int hay = propio ? PyObject_IsTrue(propio.get()) : -1;
    if (hay > 0) {
        hay = esta_en(f, texto, propio.get());
        if (hay != 0) {
            return hay < 0 ? -1 : 0;
        }
    }
    if (hay < 0) {
        return -1;
    }
    Ref otros = atributo(mapa, t_otros_perfiles);
    Ref it = otros ? Ref::steal(PyObject_GetIter(otros.get())) : Ref();
    if (!it) {
        return -1;
    }
    while (Ref perfil = Ref::steal(PyIter_Next(it.get()))) {
        int dentro = esta_en(f, texto, perfil.get());
        if (dentro != 0) {
            return dentro;
        }
    }
    if (PyErr_Occurred()) {
        return -1;
    }
    Ref carpeta = atributo(mapa, t_carpeta_perfiles);
    hay = carpeta ? PyObject_IsTrue(carpeta.get()) : -1;
    if (hay <= 0) {
        return hay;
    }
    Ref prefijo = Ref::steal(PyNumber_Add(carpeta.get(), t_barra.get()));
    Ref empieza = prefijo ? metodo(texto, t_startswith, prefijo.get()) : Ref();
    hay = empieza ? PyObject_IsTrue(empieza.get()) : -1;
    if (hay <= 0) {
        return hay;
    }
    // The first segment below the profiles folder decides.
    Py_ssize_t largo = PyObject_Size(carpeta.get());
    Ref resto = largo < 0 ? Ref() : Ref::steal(PySequence_GetSlice(texto, largo + 1, PY_SSIZE_T_MAX));
    Ref uno = resto ? Ref::steal(PyLong_FromLong(1)) : Ref();
    Ref partes = uno ? metodo(resto.get(), t_split, t_barra.get(), uno.get()) : Ref();
    Ref segmento = partes ? Ref::steal(PySequence_GetItem(partes.get(), 0)) : Ref();
    Ref compartidas = segmento ? global(f, t_CARPETAS_COMPARTIDAS) : Ref();
    int compartida = compartidas ? PySequence_Contains(compartidas.get(), segmento.get()) : -1;
    return compartida < 0 ? -1 : !compartida;
}

PyObject* es_de_otra_cuenta(Funcion* f, PyObject* const* args)
{
    Ref texto = llamar_global(f, t__normalizar, args[1]);
    int r = texto ? decidir(f, args[0], texto.get()) : -1;
    return r < 0 ? nullptr : Py_NewRef(r ? Py_True : Py_False);
}

// Windows: the profiles folder from the registry (or the home's parent) and
// the registry's profiles that are neither the own SID nor the own folder.
int fuentes_windows(Funcion* f, PyObject* propio, Ref& carpeta, Ref& otros)
{
    Ref registro = llamar_global(f, t__perfiles_del_registro);
    Ref carpeta_registro, perfiles;
    if (!registro || desempaquetar2(registro.get(), carpeta_registro, perfiles) < 0) {
        return -1;
    }
    int hay = PyObject_IsTrue(carpeta_registro.get());
    if (hay < 0) {
        return -1;
    }
    carpeta = hay ? llamar_global(f, t_Path, carpeta_registro.get()) : atributo(propio, t_parent);
    Ref sid = carpeta ? llamar_global(f, t_sid_usuario_actual) : Ref();
    Ref propio_normalizado = sid ? llamar_global(f, t__normalizar, propio) : Ref();
    otros = propio_normalizado ? Ref::steal(PyList_New(0)) : Ref();
    Ref it = otros ? Ref::steal(PyObject_GetIter(perfiles.get())) : Ref();
    if (!it) {
        return -1;
    }
    while (Ref par = Ref::steal(PyIter_Next(it.get()))) {
        Ref sid_perfil, ruta;
        if (desempaquetar2(par.get(), sid_perfil, ruta) < 0) {
            return -1;
        }
        int otro = compara(sid_perfil.get(), sid.get(), Py_NE);
        if (otro > 0) {
            Ref normalizado = llamar_global(f, t__normalizar, ruta.get());
            otro = normalizado ? compara(normalizado.get(), propio_normalizado.get(), Py_NE) : -1;
        }
        if (otro < 0 || (otro > 0 && PyList_Append(otros.get(), ruta.get()) < 0)) {
            return -1;
        }
    }
    return PyErr_Occurred() ? -1 : 0;
}

int fuentes(Funcion* f, PyObject* propio, Ref& carpeta, Ref& otros)
{
    int windows = es_plataforma(f, t_win32);
    if (windows != 0) {
        return windows < 0 ? -1 : fuentes_windows(f, propio, carpeta, otros);
    }
    carpeta = atributo(propio, t_parent);
    otros = carpeta ? llamar_global(f, t__hogares_de_otras_cuentas_unix, propio) : Ref();
    return otros ? 0 : -1;
}

PyObject* perfiles_del_equipo(Funcion* f, PyObject* const*)
{
    Ref path = global(f, t_Path);
    Ref propio = path ? metodo(path.get(), t_home) : Ref();
    if (!propio) {
        return nullptr;
    }
    Ref carpeta, otros;
    if (fuentes(f, propio.get(), carpeta, otros) < 0) {
        // Any ordinary failure of the sources leaves a map of the own home only.
        if (!descartar_exception()) {
            return nullptr;
        }
        carpeta = atributo(propio.get(), t_parent);
        otros = carpeta ? Ref::steal(PyList_New(0)) : Ref();
        if (!otros) {
            return nullptr;
        }
    }
    Ref clase = global(f, t_PerfilesDelEquipo);
    Ref carpeta_normalizada = clase ? llamar_global(f, t__normalizar, carpeta.get()) : Ref();
    Ref propio_normalizado = carpeta_normalizada ? llamar_global(f, t__normalizar, propio.get()) : Ref();
    Ref lista = propio_normalizado ? Ref::steal(PyList_New(0)) : Ref();
    Ref it = lista ? Ref::steal(PyObject_GetIter(otros.get())) : Ref();
    if (!it) {
        return nullptr;
    }
    while (Ref otro = Ref::steal(PyIter_Next(it.get()))) {
        Ref normalizado = llamar_global(f, t__normalizar, otro.get());
        if (!normalizado || PyList_Append(lista.get(), normalizado.get()) < 0) {
            return nullptr;
        }
    }
    Ref tupla = PyErr_Occurred() ? Ref() : Ref::steal(PyList_AsTuple(lista.get()));
    Ref claves = tupla ? Ref::steal(PyTuple_Pack(3, t_carpeta_perfiles.get(), t_perfil_propio.get(),
                                                 t_otros_perfiles.get()))
                       : Ref();
    if (!claves) {
        return nullptr;
    }
    PyObject* valores[] = {carpeta_normalizada.get(), propio_normalizado.get(), tupla.get()};
    return PyObject_Vectorcall(clase.get(), valores, 0, claves.get());
}

constexpr const char* params_es_de_otra_cuenta[] = {"self", "ruta"};
constexpr Anotacion anot_es_de_otra_cuenta[] = {{"ruta", "PurePath | str"}, {"return", "bool"}};
constexpr Anotacion anot_perfiles[] = {{"return", "PerfilesDelEquipo"}};

} // namespace

const DefFuncion def_es_de_otra_cuenta{"es_de_otra_cuenta",
                                       "PerfilesDelEquipo.es_de_otra_cuenta",
                                       params_es_de_otra_cuenta,
                                       anot_es_de_otra_cuenta,
                                       es_de_otra_cuenta,
                                       __FILE__,
                                       __LINE__};
const DefFuncion def_perfiles_del_equipo{
    "perfiles_del_equipo", "perfiles_del_equipo", {}, anot_perfiles, perfiles_del_equipo, __FILE__, __LINE__};

} // namespace logica::habitorio
