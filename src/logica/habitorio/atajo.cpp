#include "habitorio/atajo.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "comun/nombres.hpp"
#include "habitorio/clase_de_mapa.hpp"
#include "habitorio/textos.hpp"

namespace logica::habitorio {

namespace {

// The normal form of the characters `s` of width C into `sitio`.
template <class C> nucleo::Vista escribir(const C* s, Py_ssize_t n, bool windows, C* m) noexcept
{
    return {m, nucleo::forma_normal(s, n, windows, m), static_cast<int>(sizeof(C))};
}

// The normal form of `texto` into `sitio`; `texto` itself when that leaves
// it as it is.
template <class C> int escribir_en(Ref texto, bool windows, Sitio& sitio, TextoNormal& r)
{
    Py_ssize_t n = PyUnicode_GET_LENGTH(texto.get());
    C* m = sitio.pedir<C>(n + 2);
    if (m == nullptr) {
        return -1;
    }
    const auto* s = static_cast<const C*>(PyUnicode_DATA(texto.get()));
    r.vista = escribir(s, n, windows, m);
    if (r.vista.largo == n && std::memcmp(m, s, static_cast<size_t>(n) * sizeof(C)) == 0) {
        r.vista.datos = s;
        r.dueno = std::move(texto);
    }
    return 1;
}

// The normal form of the ASCII text `s` of `n` characters: lowering is all
// the folding it needs. The common text is copied a word at a time, so the
// room is rounded up to eight.
int normalizar_ascii(const std::uint8_t* s, Py_ssize_t n, bool windows, Sitio& sitio, TextoNormal& r)
{
    auto* m = sitio.pedir<std::uint8_t>(n + 8);
    if (m == nullptr) {
        return -1;
    }
    bool limpio = windows ? nucleo::copiar_limpio<true>(s, n, m) : nucleo::copiar_limpio<false>(s, n, m);
    Py_ssize_t largo = limpio ? n : nucleo::forma_normal(s, n, windows, m);
    if (!limpio) {
        nucleo::bajar_ascii(m, largo);
    }
    r.vista = {m, largo, PyUnicode_1BYTE_KIND};
    return 1;
}

// PurePath(texto).as_posix().casefold().rstrip("/") for an exact str.
template <class C> int normalizar_de(PyObject* texto, const C* s, bool windows, Sitio& sitio, TextoNormal& r)
{
    Py_ssize_t n = PyUnicode_GET_LENGTH(texto);
    if constexpr (sizeof(C) == 1) {
        if (PyUnicode_IS_ASCII(texto)) {
            return normalizar_ascii(s, n, windows, sitio, r);
        }
    } else {
        // Windows' own splitting goes through UTF-16, which would pair lone
        // surrogates up; such texts are left to pathlib.
        if (windows && nucleo::tiene_sustitutos(s, n)) {
            return 0;
        }
    }
    if (!windows || nucleo::dos_puntos_tras_ascii(s, n)) {
        // Folded first, then put in normal form. The order does not matter:
        // no character folds to anything holding a separator, a dot, a colon
        // or a question mark, or starting with a letter of "UNC". The drive
        // and "./" rules also look at the character just before a colon,
        // which a fold might widen unless it is ASCII.
        Ref plegado = metodo(texto, t_casefold);
        if (!plegado) {
            return -1;
        }
        switch (PyUnicode_KIND(plegado.get())) {
        case PyUnicode_1BYTE_KIND:
            return escribir_en<Py_UCS1>(std::move(plegado), windows, sitio, r);
        case PyUnicode_2BYTE_KIND:
            return escribir_en<Py_UCS2>(std::move(plegado), windows, sitio, r);
        default:
            return escribir_en<Py_UCS4>(std::move(plegado), windows, sitio, r);
        }
    }
    // Normal form first, then folded by str.casefold itself: folding never
    // makes or removes a "/", so the trailing ones are already gone.
    C* m = sitio.pedir<C>(n + 2);
    if (m == nullptr) {
        return -1;
    }
    r.vista = escribir(s, n, windows, m);
    Ref normal = como_str(r, texto);
    if (!normal) {
        return -1;
    }
    r.dueno = metodo(normal.get(), t_casefold);
    if (!r.dueno) {
        return -1;
    }
    r.vista = vista(r.dueno.get());
    return 1;
}

// normalizar_de() for the exact str `texto`, at its width.
int normalizar_str(PyObject* texto, bool windows, Sitio& sitio, TextoNormal& r)
{
    const void* datos = PyUnicode_DATA(texto);
    switch (PyUnicode_KIND(texto)) {
    case PyUnicode_1BYTE_KIND:
        return normalizar_de(texto, static_cast<const Py_UCS1*>(datos), windows, sitio, r);
    case PyUnicode_2BYTE_KIND:
        return normalizar_de(texto, static_cast<const Py_UCS2*>(datos), windows, sitio, r);
    default:
        return normalizar_de(texto, static_cast<const Py_UCS4*>(datos), windows, sitio, r);
    }
}

// posixpath.join(*segmentos) for a list of exact str: each segment that
// starts with "/" starts afresh, and the others are added with a "/" unless
// the text so far is empty or ends with one. Calls barra() for each "/" put
// in and copiar(segmento) for each segment, in order.
template <class Barra, class Copiar> void unir_posix(PyObject* segmentos, Barra barra, Copiar copiar)
{
    Py_ssize_t n = PyList_GET_SIZE(segmentos);
    Py_ssize_t desde = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* s = PyList_GET_ITEM(segmentos, i);
        if (PyUnicode_GET_LENGTH(s) > 0 && PyUnicode_READ_CHAR(s, 0) == '/') {
            desde = i;
        }
    }
    bool vacio = true;
    Py_UCS4 ultimo = 0;
    for (Py_ssize_t i = desde; i < n; ++i) {
        PyObject* s = PyList_GET_ITEM(segmentos, i);
        Py_ssize_t m = PyUnicode_GET_LENGTH(s);
        if (!vacio && ultimo != '/') {
            barra();
            ultimo = '/';
        }
        if (m > 0) {
            copiar(s);
            vacio = false;
            ultimo = PyUnicode_READ_CHAR(s, m - 1);
        }
    }
}

// The segments joined into a new str.
Ref unidos_en_str(PyObject* segmentos)
{
    Py_ssize_t largo = 0;
    Py_UCS4 mayor = '/';
    unir_posix(
        segmentos, [&] { ++largo; },
        [&](PyObject* s) {
            largo += PyUnicode_GET_LENGTH(s);
            mayor = std::max(mayor, PyUnicode_MAX_CHAR_VALUE(s));
        });
    Ref unido = Ref::steal(PyUnicode_New(largo, mayor));
    if (!unido) {
        return {};
    }
    PyObject* u = unido.get();
    Py_ssize_t hecho = 0;
    unir_posix(
        segmentos, [&] { PyUnicode_WRITE(PyUnicode_KIND(u), PyUnicode_DATA(u), hecho++, '/'); },
        [&](PyObject* s) {
            Py_ssize_t m = PyUnicode_GET_LENGTH(s);
            // Room and widths were counted above: this cannot fail.
            (void)PyUnicode_CopyCharacters(u, hecho, s, 0, m);
            hecho += m;
        });
    return unido;
}

// The segments, all ASCII, joined into `destino`, which has room for all of
// them and a "/" after each; their length.
Py_ssize_t unidos_en_ascii(PyObject* segmentos, std::uint8_t* destino)
{
    Py_ssize_t hecho = 0;
    unir_posix(
        segmentos, [&] { destino[hecho++] = '/'; },
        [&](PyObject* s) {
            Py_ssize_t m = PyUnicode_GET_LENGTH(s);
            std::memcpy(destino + hecho, PyUnicode_DATA(s), static_cast<size_t>(m));
            hecho += m;
        });
    return hecho;
}

// The raw texts that PurePath(ruta) itself joins, `ruta` being an object of
// one of pathlib's exact classes with the rules `e` gives: the list pathlib
// stores, when it holds exact str only (never the string form pathlib may
// have cached). nullptr when the fast path does not read it.
PyObject* segmentos_de_ruta(const Estado& e, PyObject* ruta) noexcept
{
    PyTypeObject* tipo = Py_TYPE(ruta);
    if (tipo != e.clase_pura && tipo != e.clase_concreta) {
        return nullptr;
    }
    PyObject* crudos = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(ruta) + e.en_raw_paths);
    if (crudos == nullptr || !PyList_CheckExact(crudos)) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(crudos); ++i) {
        if (!PyUnicode_CheckExact(PyList_GET_ITEM(crudos, i))) {
            return nullptr;
        }
    }
    return crudos;
}

// _normalizar on the segments of a path object, several of them: joined as
// posixpath joins them, on the stack when all are ASCII. Windows' join has
// rules of its own for drives; those are pathlib's.
int normalizar_unidos(const Estado& e, PyObject* segmentos, Sitio& sitio, TextoNormal& r, PyObject*& fuente)
{
    if (e.windows) {
        return 0;
    }
    Py_ssize_t largo = 0;
    bool ascii = true;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(segmentos); ++i) {
        PyObject* s = PyList_GET_ITEM(segmentos, i);
        largo += PyUnicode_GET_LENGTH(s) + 1;
        ascii = ascii && PyUnicode_IS_ASCII(s);
    }
    if (ascii) {
        Sitio junta;
        auto* texto = junta.pedir<std::uint8_t>(largo + 8);
        if (texto == nullptr) {
            return -1;
        }
        fuente = nullptr;
        return normalizar_ascii(texto, unidos_en_ascii(segmentos, texto), false, sitio, r);
    }
    r.unido = unidos_en_str(segmentos);
    if (!r.unido) {
        return -1;
    }
    fuente = r.unido.get();
    return normalizar_str(fuente, false, sitio, r);
}

// otros_perfiles as the core reads it: a tuple of exact str.
struct Perfiles {
    PyObject* tupla;

    [[nodiscard]] size_t size() const noexcept { return static_cast<size_t>(PyTuple_GET_SIZE(tupla)); }
    nucleo::Vista operator[](size_t i) const noexcept
    {
        return vista(PyTuple_GET_ITEM(tupla, static_cast<Py_ssize_t>(i)));
    }
};

// A field that is an exact str, or None, which switches its rule off as
// the empty text does.
bool campo_de_texto(PyObject* valor, nucleo::Vista& v) noexcept
{
    if (valor == Py_None) {
        v = {"", 0, PyUnicode_1BYTE_KIND};
        return true;
    }
    if (!PyUnicode_CheckExact(valor)) {
        return false;
    }
    v = vista(valor);
    return true;
}

// The three fields, borrowed, in one pass over the map's instance dict,
// which holds them (and nothing else) under the interned names the map's
// __init__ gives them. False when the dict holds anything else.
bool leer_campos(PyObject* dict, PyObject*& carpeta, PyObject*& propio, PyObject*& otros) noexcept
{
    Py_ssize_t pos = 0;
    PyObject* clave = nullptr;
    PyObject* valor = nullptr;
    while (PyDict_Next(dict, &pos, &clave, &valor)) {
        if (clave == t_carpeta_perfiles.get()) {
            carpeta = valor;
        } else if (clave == t_perfil_propio.get()) {
            propio = valor;
        } else if (clave == t_otros_perfiles.get()) {
            otros = valor;
        } else {
            return false;
        }
    }
    return carpeta != nullptr && propio != nullptr && otros != nullptr;
}

bool tupla_de_textos(PyObject* valor) noexcept
{
    if (!PyTuple_CheckExact(valor)) {
        return false;
    }
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(valor); ++i) {
        if (!PyUnicode_CheckExact(PyTuple_GET_ITEM(valor, i))) {
            return false;
        }
    }
    return true;
}

} // namespace

int normalizar_rapido(const Estado& e, PyObject* ruta, Sitio& sitio, TextoNormal& r, PyObject*& fuente)
{
    if (!e.pathlib_propio) {
        return 0;
    }
    if (PyUnicode_CheckExact(ruta)) {
        fuente = ruta;
        return normalizar_str(fuente, e.windows, sitio, r);
    }
    PyObject* segmentos = segmentos_de_ruta(e, ruta);
    if (segmentos == nullptr) {
        return 0;
    }
    switch (PyList_GET_SIZE(segmentos)) {
    case 0:
        fuente = t_vacio.get();
        break;
    case 1:
        fuente = PyList_GET_ITEM(segmentos, 0);
        break;
    default:
        return normalizar_unidos(e, segmentos, sitio, r, fuente);
    }
    return normalizar_str(fuente, e.windows, sitio, r);
}

Ref como_str(TextoNormal& r, PyObject* fuente)
{
    if (r.dueno) {
        return std::move(r.dueno);
    }
    const nucleo::Vista& v = r.vista;
    if (fuente != nullptr && PyUnicode_GET_LENGTH(fuente) == v.largo && PyUnicode_KIND(fuente) == v.kind &&
        std::memcmp(PyUnicode_DATA(fuente), v.datos, static_cast<size_t>(v.largo * v.kind)) == 0) {
        return Ref::borrow(fuente);
    }
    return Ref::steal(PyUnicode_FromKindAndData(v.kind, v.datos, v.largo));
}

int de_otra_cuenta_rapido(const Estado& e, PyObject* mapa, PyObject* ruta)
{
    if (!e.normalizar_propio || !e.esta_en_propio || !e.pathlib_propio || !e.compartidas_conocidas ||
        !es_clase_de_mapa(Py_TYPE(mapa))) {
        return 2;
    }
    Sitio sitio;
    TextoNormal texto;
    PyObject* fuente = nullptr;
    int hecho = normalizar_rapido(e, ruta, sitio, texto, fuente);
    if (hecho <= 0) {
        return hecho < 0 ? -1 : 2;
    }
    // The fields are read last: from here on nothing allocates, so no other
    // code can run and change the map while they are borrowed.
    Ref dict = Ref::steal(PyObject_GenericGetDict(mapa, nullptr));
    if (!dict) {
        PyErr_Clear();
        return 2;
    }
    PyObject* carpeta = nullptr;
    PyObject* propio = nullptr;
    PyObject* otros = nullptr;
    nucleo::Vista v_propio{};
    nucleo::Vista v_carpeta{};
    if (!leer_campos(dict.get(), carpeta, propio, otros) || !campo_de_texto(propio, v_propio) ||
        !campo_de_texto(carpeta, v_carpeta) || !tupla_de_textos(otros)) {
        return 2;
    }
    // The normalisation may have run other code (a collection, through its
    // allocations): the shared names are read only if nothing watched moved.
    if (!e.vigente()) {
        return 2;
    }
    return nucleo::de_otra_cuenta(texto.vista, v_propio, Perfiles{otros}, v_carpeta, e.de_compartidas()) ? 1
                                                                                                         : 0;
}

} // namespace logica::habitorio
