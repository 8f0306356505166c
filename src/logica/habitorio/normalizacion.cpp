// Normalised path texts and the containment test built on them.
#include "habitorio/caches_de_proceso.hpp"
#include "habitorio/habitorio.hpp"
#include "habitorio/ruta_normal.hpp"

namespace logica::habitorio {

namespace {

Texto t_as_posix{"as_posix"};
Texto t_rstrip{"rstrip"};

// PurePath(ruta).as_posix().casefold().rstrip("/"), through the module's PurePath.
// While that is pathlib's own class, texts and pathlib's own path objects are
// normalised natively; anything else builds the pure path.
PyObject* normalizar(Funcion* f, PyObject* const* args)
{
    Ref pure_path = g_PurePath.leer(f);
    if (!pure_path) {
        return nullptr;
    }
    RutaNormal rapido;
    switch (rapido.normalizar(pure_path.get(), g_PurePath.vigilado(f), args[0])) {
    case Atajo::hecho:
        return rapido.soltar().release();
    case Atajo::error:
        return nullptr;
    case Atajo::no_aplica:
        break;
    }
    Ref ruta = llamar(pure_path.get(), args[0]);
    Ref posix = ruta ? metodo(ruta.get(), t_as_posix) : Ref();
    Ref plegado = posix ? metodo(posix.get(), t_casefold) : Ref();
    return plegado ? metodo(plegado.get(), t_rstrip, t_barra.get()).release() : nullptr;
}

// texto == carpeta or texto.startswith(carpeta + "/").
PyObject* esta_en(Funcion*, PyObject* const* args)
{
    PyObject* texto = args[0];
    PyObject* carpeta = args[1];
    if (PyUnicode_CheckExact(texto) && PyUnicode_CheckExact(carpeta)) {
        return Py_NewRef(dentro_de(vista(texto), vista(carpeta)) ? Py_True : Py_False);
    }
    int igual = compara(texto, carpeta, Py_EQ);
    if (igual != 0) {
        return igual < 0 ? nullptr : Py_NewRef(Py_True);
    }
    Ref prefijo = Ref::steal(PyNumber_Add(carpeta, t_barra.get()));
    return prefijo ? metodo(texto, t_startswith, prefijo.get()).release() : nullptr;
}

constexpr const char* params_normalizar[] = {"ruta"};
constexpr Anotacion anot_normalizar[] = {{"ruta", "PurePath | str"}, {"return", "str"}};
constexpr const char* params_esta_en[] = {"texto", "carpeta"};
constexpr Anotacion anot_esta_en[] = {{"texto", "str"}, {"carpeta", "str"}, {"return", "bool"}};

} // namespace

const DefFuncion def_normalizar{
    .nombre = "_normalizar",
    .calificado = "_normalizar",
    .parametros = params_normalizar,
    .anotaciones = anot_normalizar,
    .cuerpo = normalizar,
    .archivo = __FILE__,
    .linea = __LINE__,
};
const DefFuncion def_esta_en{
    .nombre = "_esta_en",
    .calificado = "_esta_en",
    .parametros = params_esta_en,
    .anotaciones = anot_esta_en,
    .cuerpo = esta_en,
    .archivo = __FILE__,
    .linea = __LINE__,
};

} // namespace logica::habitorio
