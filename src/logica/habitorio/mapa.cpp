// The computer's profile map and the other-account test.
#include <utility>

#include "comun/manejo.hpp"
#include "habitorio/caches_de_proceso.hpp"
#include "habitorio/habitorio.hpp"
#include "habitorio/ruta_normal.hpp"

namespace logica::habitorio {

namespace {

Texto t_split{"split"};
Texto t_home{"home"};

// The fields, in their order.
enum Campo : size_t { carpeta_perfiles, perfil_propio, otros_perfiles };
const Texto* const campos_[] = {&t_carpeta_perfiles, &t_perfil_propio, &t_otros_perfiles};

// A class attribute that getattr passes over for an instance's own one: a
// value of a built-in type that is no descriptor and cannot become one (a
// field's default).
bool es_valor_llano(PyObject* o) noexcept
{
    return o == Py_None || PyUnicode_CheckExact(o) || PyTuple_CheckExact(o);
}

// Whether getattr on an instance of `tipo` answers the field names from the
// instance's dict first: no class attribute of those names, or only plain
// values that an instance's own attribute hides, on a class whose instances
// have a dict. A class found so is remembered while it is unchanged.
bool campos_en_el_dict(PyTypeObject* tipo)
{
    if (tipo->tp_getattro != PyObject_GenericGetAttr) {
        return false;
    }
    if (clase_de_mapa.es(tipo)) {
        return true;
    }
    clase_de_mapa.olvidar();
    bool con_dict = PyType_HasFeature(tipo, Py_TPFLAGS_MANAGED_DICT) || tipo->tp_dictoffset != 0;
    if (!con_dict || PyUnstable_Type_AssignVersionTag(tipo) == 0 || tipo->tp_mro == nullptr) {
        return false;
    }
    unsigned int version = tipo->tp_version_tag;
    Ref mro = Ref::borrow(tipo->tp_mro);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro.get()); ++i) {
        Ref dict =
            Ref::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro.get(), i))));
        for (const Texto* campo : campos_) {
            Ref valor;
            if (!dict || PyDict_GetItemRef(dict.get(), campo->get(), valor.salida()) < 0 ||
                (valor && !es_valor_llano(valor.get()))) {
                PyErr_Clear();
                return false;
            }
        }
    }
    // A look-up in a dict with odd keys may have run code that changed the class.
    if (tipo->tp_version_tag != version) {
        return false;
    }
    clase_de_mapa.recordar(tipo, version);
    return true;
}

// getattr(mapa, <field i>). A map that holds the field in its dict is read
// there directly: the same answer without the class look-up getattr makes on
// every call. The map's __init__ sets the fields in their order, so the i-th
// entry of the dict is tried first; it is taken only when its key is the
// field's name itself (interned, as are the attribute names in a class's
// code); otherwise the dict is searched.
Ref campo(PyObject* mapa, Campo i)
{
    const Texto& nombre = *campos_[i];
    if (campos_en_el_dict(Py_TYPE(mapa))) {
        Ref dict = Ref::steal(PyObject_GenericGetDict(mapa, nullptr));
        if (dict) {
            auto posicion = static_cast<Py_ssize_t>(i);
            PyObject* clave = nullptr;
            PyObject* valor = nullptr;
            if (PyDict_Next(dict.get(), &posicion, &clave, &valor) != 0 && clave == nombre.get()) {
                return Ref::borrow(valor);
            }
            Ref hallado;
            int hay = PyDict_GetItemRef(dict.get(), nombre.get(), hallado.salida());
            if (hay != 0) {
                return hallado; // the value, or the look-up's own error
            }
            // Not there: the class's default, or the AttributeError.
        } else {
            PyErr_Clear(); // no room for the dict: getattr itself needs none
        }
    }
    return atributo(mapa, nombre);
}

// bool(o), with a field's usual str answered here.
int verdad(PyObject* o)
{
    return PyUnicode_CheckExact(o) ? PyUnicode_GET_LENGTH(o) != 0 : PyObject_IsTrue(o);
}

// _esta_en(texto, carpeta) as a truth value, through `funcion` (the module's
// _esta_en); the module's own one is answered here for two exact str.
int esta_en(PyObject* funcion, RutaNormal& texto, PyObject* carpeta)
{
    if (texto.es_texto() && PyUnicode_CheckExact(carpeta) && es_propia(funcion, def_esta_en)) {
        return dentro_de(texto.vista(), carpeta) ? 1 : 0;
    }
    PyObject* objeto = texto.objeto();
    Ref r = objeto != nullptr ? llamar(funcion, objeto, carpeta) : Ref();
    return r ? PyObject_IsTrue(r.get()) : -1;
}

// 1, 0 or -1: whether `texto` lies in one of the `otros` profiles.
int en_otro_perfil(Funcion* f, PyObject* otros, RutaNormal& texto)
{
    if (PyTuple_CheckExact(otros)) {
        // While only exact str meet the module's own _esta_en no other code
        // runs, so one look-up serves every entry until a call is made.
        Py_ssize_t i = 0;
        while (i < PyTuple_GET_SIZE(otros)) {
            Ref funcion = g__esta_en.leer(f);
            if (!funcion) {
                return -1;
            }
            if (texto.es_texto() && es_propia(funcion.get(), def_esta_en)) {
                int r = en_alguno(texto.vista(), otros, i);
                if (r != 2) {
                    return r;
                }
            }
            int dentro = esta_en(funcion.get(), texto, PyTuple_GET_ITEM(otros, i));
            if (dentro != 0) {
                return dentro;
            }
            ++i;
        }
        return 0;
    }
    Ref it = Ref::steal(PyObject_GetIter(otros));
    if (!it) {
        return -1;
    }
    while (Ref perfil = Ref::steal(PyIter_Next(it.get()))) {
        Ref funcion = g__esta_en.leer(f);
        int dentro = funcion ? esta_en(funcion.get(), texto, perfil.get()) : -1;
        if (dentro != 0) {
            return dentro;
        }
    }
    return PyErr_Occurred() ? -1 : 0;
}

// 1, 0 or -1: whether `texto` starts with `carpeta` (the profiles folder)
// followed by "/".
int debajo_de_carpeta(PyObject* carpeta, RutaNormal& texto)
{
    if (texto.es_texto() && PyUnicode_CheckExact(carpeta)) {
        return debajo_de(texto.vista(), vista(carpeta)) ? 1 : 0;
    }
    PyObject* objeto = texto.objeto();
    Ref prefijo = objeto != nullptr ? Ref::steal(PyNumber_Add(carpeta, t_barra.get())) : Ref();
    Ref empieza = prefijo ? metodo(objeto, t_startswith, prefijo.get()) : Ref();
    return empieza ? PyObject_IsTrue(empieza.get()) : -1;
}

// 1, 0 or -1: for a `texto` below `carpeta` (the profiles folder), whether
// its first segment there is not one of CARPETAS_COMPARTIDAS.
int segmento_no_compartido(Funcion* f, PyObject* carpeta, RutaNormal& texto)
{
    if (texto.es_texto() && PyUnicode_CheckExact(carpeta)) {
        const Vista& v = texto.vista();
        Py_ssize_t inicio = PyUnicode_GET_LENGTH(carpeta) + 1;
        Py_ssize_t fin = inicio;
        while (fin < v.largo && v[fin] != '/') {
            ++fin;
        }
        Ref compartidas = g_CARPETAS_COMPARTIDAS.leer(f);
        if (!compartidas) {
            return -1;
        }
        int compartida = segmento_en(compartidas.get(), g_CARPETAS_COMPARTIDAS.vigilado(f), v, inicio, fin);
        if (compartida < 0) {
            auto k = static_cast<size_t>(v.kind);
            Ref segmento = Ref::steal(PyUnicode_FromKindAndData(
                v.kind, static_cast<const char*>(v.datos) + static_cast<size_t>(inicio) * k, fin - inicio));
            compartida = segmento ? PySequence_Contains(compartidas.get(), segmento.get()) : -1;
        }
        return compartida < 0 ? -1 : !compartida;
    }
    PyObject* objeto = texto.objeto();
    Py_ssize_t largo = objeto != nullptr ? PyObject_Size(carpeta) : -1;
    Ref resto = largo < 0 ? Ref() : Ref::steal(PySequence_GetSlice(objeto, largo + 1, PY_SSIZE_T_MAX));
    Ref uno = resto ? Ref::steal(PyLong_FromLong(1)) : Ref();
    Ref partes = uno ? metodo(resto.get(), t_split, t_barra.get(), uno.get()) : Ref();
    Ref segmento = partes ? Ref::steal(PySequence_GetItem(partes.get(), 0)) : Ref();
    Ref compartidas = segmento ? g_CARPETAS_COMPARTIDAS.leer(f) : Ref();
    int compartida = compartidas ? PySequence_Contains(compartidas.get(), segmento.get()) : -1;
    return compartida < 0 ? -1 : !compartida;
}

// 1, 0 or -1: whether `texto` lies in another account's profile by the map.
int decidir(Funcion* f, PyObject* mapa, RutaNormal& texto)
{
    Ref propio = campo(mapa, perfil_propio);
    int hay = propio ? verdad(propio.get()) : -1;
    if (hay > 0) {
        Ref funcion = g__esta_en.leer(f);
        hay = funcion ? esta_en(funcion.get(), texto, propio.get()) : -1;
        if (hay != 0) {
            return hay < 0 ? -1 : 0;
        }
    }
    if (hay < 0) {
        return -1;
    }
    Ref otros = campo(mapa, otros_perfiles);
    int dentro = otros ? en_otro_perfil(f, otros.get(), texto) : -1;
    if (dentro != 0) {
        return dentro;
    }
    Ref carpeta = campo(mapa, carpeta_perfiles);
    hay = carpeta ? verdad(carpeta.get()) : -1;
    if (hay > 0) {
        hay = debajo_de_carpeta(carpeta.get(), texto);
    }
    return hay <= 0 ? hay : segmento_no_compartido(f, carpeta.get(), texto);
}

// The path under test through the module's _normalizar. The module's own one
// given an exact str is run here, leaving the text as bare characters; should
// that fail, the call below repeats it and reports as the function would.
int normalizar(Funcion* f, PyObject* ruta, RutaNormal& texto)
{
    Ref funcion = g__normalizar.leer(f);
    if (!funcion) {
        return -1;
    }
    if (PyUnicode_CheckExact(ruta) && es_propia(funcion.get(), def_normalizar)) {
        Ref clase = g_PurePath.leer(f);
        if (clase && texto.normalizar(clase.get(), g_PurePath.vigilado(f), ruta) == Atajo::hecho) {
            return 0;
        }
        PyErr_Clear();
    }
    Ref r = llamar(funcion.get(), ruta);
    if (!r) {
        return -1;
    }
    texto.adoptar(std::move(r));
    return 0;
}

PyObject* es_de_otra_cuenta(Funcion* f, PyObject* const* args)
{
    RutaNormal texto;
    int r = normalizar(f, args[1], texto) < 0 ? -1 : decidir(f, args[0], texto);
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
        // Any ordinary failure of the sources leaves a map of the own home
        // only; a failure of that fallback keeps the first as its context.
        if (!PyErr_ExceptionMatches(PyExc_Exception)) {
            return nullptr;
        }
        Ref tragada = Ref::steal(PyErr_GetRaisedException());
        EnManejo manejo(tragada.get());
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
