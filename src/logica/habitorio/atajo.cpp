#include "habitorio/atajo.hpp"

#include <cstring>
#include <utility>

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

// PurePath(texto).as_posix().casefold().rstrip("/") for an exact str.
template <class C> int normalizar_de(PyObject* texto, const C* s, bool windows, Sitio& sitio, TextoNormal& r)
{
    Py_ssize_t n = PyUnicode_GET_LENGTH(texto);
    if constexpr (sizeof(C) == 1) {
        if (PyUnicode_IS_ASCII(texto)) {
            // ASCII: lowering is all the folding it needs. The common text is
            // copied a word at a time, so the room is rounded up to eight.
            auto* m = sitio.pedir<std::uint8_t>(n + 8);
            if (m == nullptr) {
                return -1;
            }
            bool limpio =
                windows ? nucleo::copiar_limpio<true>(s, n, m) : nucleo::copiar_limpio<false>(s, n, m);
            Py_ssize_t largo = limpio ? n : nucleo::forma_normal(s, n, windows, m);
            if (!limpio) {
                nucleo::bajar_ascii(m, largo);
            }
            r.vista = {m, largo, PyUnicode_1BYTE_KIND};
            return 1;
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

// The text that PurePath(ruta) itself takes from `ruta`, an object of one of
// pathlib's exact classes with the rules `e` gives: its one raw text, or its
// string form once pathlib has made it (a text already in normal form, which
// normalising again leaves as it is). nullptr when there is no such text to
// read.
PyObject* texto_de_ruta(const Estado& e, PyObject* ruta) noexcept
{
    PyTypeObject* tipo = Py_TYPE(ruta);
    if (tipo != e.clase_pura && tipo != e.clase_concreta) {
        return nullptr;
    }
    auto* base = reinterpret_cast<char*>(ruta);
    PyObject* crudos = *reinterpret_cast<PyObject**>(base + e.en_raw_paths);
    if (crudos != nullptr && PyList_CheckExact(crudos)) {
        if (PyList_GET_SIZE(crudos) == 0) {
            return t_vacio.get();
        }
        if (PyList_GET_SIZE(crudos) == 1 && PyUnicode_CheckExact(PyList_GET_ITEM(crudos, 0))) {
            return PyList_GET_ITEM(crudos, 0);
        }
    }
    PyObject* texto = *reinterpret_cast<PyObject**>(base + e.en_str);
    return texto != nullptr && PyUnicode_CheckExact(texto) ? texto : nullptr;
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
    fuente = PyUnicode_CheckExact(ruta) ? ruta : texto_de_ruta(e, ruta);
    if (fuente == nullptr) {
        return 0;
    }
    const void* datos = PyUnicode_DATA(fuente);
    switch (PyUnicode_KIND(fuente)) {
    case PyUnicode_1BYTE_KIND:
        return normalizar_de(fuente, static_cast<const Py_UCS1*>(datos), e.windows, sitio, r);
    case PyUnicode_2BYTE_KIND:
        return normalizar_de(fuente, static_cast<const Py_UCS2*>(datos), e.windows, sitio, r);
    default:
        return normalizar_de(fuente, static_cast<const Py_UCS4*>(datos), e.windows, sitio, r);
    }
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
    return nucleo::de_otra_cuenta(texto.vista, v_propio, Perfiles{otros}, v_carpeta, e.compartidas) ? 1 : 0;
}

} // namespace logica::habitorio
