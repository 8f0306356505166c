// Normalised path texts and the containment test built on them.
#include "habitorio/atajo.hpp"
#include "habitorio/habitorio.hpp"

namespace logica::habitorio {

namespace {

LOGICA_TEXTO(t_as_posix, "as_posix");
LOGICA_TEXTO(t_rstrip, "rstrip");

// PurePath(ruta).as_posix().casefold().rstrip("/"), through the module's PurePath.
PyObject* normalizar(Funcion* f, PyObject* const* args)
{
    PyObject* ruta = args[0];
    Sitio sitio;
    TextoNormal rapido;
    PyObject* fuente = nullptr;
    // normalizar_rapido settles most paths itself: a negative result is a failure passed on as
    // nullptr, a positive one leaves the text in rapido and fuente, and zero falls through to
    // pathlib.
    int hecho = normalizar_rapido(guardia(f), ruta, sitio, rapido, fuente);
    if (hecho != 0) {
        return hecho < 0 ? nullptr : como_str(rapido, fuente).release();
    }
    // The slow path looks PurePath up through the function's globals on each call, so it follows
    // whatever the module binds there.
    Ref pure_path = global(f, t_PurePath);
    if (!pure_path) {
        return nullptr;
    }
    Ref pura = llamar(pure_path.get(), ruta);
    if (!pura) {
        return nullptr;
    }
    Ref posix = metodo(pura.get(), t_as_posix);
    if (!posix) {
        return nullptr;
    }
    Ref plegado = metodo(posix.get(), t_casefold);
    if (!plegado) {
        return nullptr;
    }
    // Stripping "/" also empties the POSIX root: PurePosixPath("/") gives "/", which becomes "".
    return metodo(plegado.get(), t_rstrip, t_barra.get()).release();
}

// texto == carpeta or texto.startswith(carpeta + "/").
PyObject* esta_en(Funcion*, PyObject* const* args)
{
    PyObject* texto = args[0];
    PyObject* carpeta = args[1];
    // Two exact str are compared by their code points with no Python call; any subclass goes
    // through == and startswith, so its overrides apply.
    if (PyUnicode_CheckExact(texto) && PyUnicode_CheckExact(carpeta)) {
        return Py_NewRef(nucleo::dentro_de(vista(texto), vista(carpeta)) ? Py_True : Py_False);
    }
    // compara gives -1 on failure, which is passed on as nullptr.
    int igual = compara(texto, carpeta, Py_EQ);
    if (igual < 0) {
        return nullptr;
    }
    if (igual) {
        return Py_NewRef(Py_True);
    }
    // The separator keeps sibling names apart: carpeta "/home/ana" gives "/home/ana/", so
    // "/home/anabel" is not inside.
    Ref prefijo = Ref::steal(PyNumber_Add(carpeta, t_barra.get()));
    if (!prefijo) {
        return nullptr;
    }
    return metodo(texto, t_startswith, prefijo.get()).release();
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
