#include "habitorio/ruta_normal.hpp"

#include <cstring>
#include <span>
#include <utility>

#include "habitorio/caches_de_proceso.hpp"
#include "habitorio/clases_de_pathlib.hpp"
#include "habitorio/habitorio.hpp"

namespace logica::habitorio {

namespace {

// a[inicio:fin] == b for an exact str `b`.
bool segmento_igual(const Vista& a, Py_ssize_t inicio, Py_ssize_t fin, PyObject* b) noexcept
{
    return PyUnicode_GET_LENGTH(b) == fin - inicio && iguales_desde(a, inicio, vista(b));
}

} // namespace

RutaNormal::~RutaNormal()
{
    if (propia_ != nullptr) {
        PyMem_Free(propia_);
    }
}

// Room for `n` characters of width C, kept until the RutaNormal goes. (The
// normal form is never longer than its text plus two.)
template <class C> C* RutaNormal::sitio(Py_ssize_t n)
{
    auto bytes = static_cast<size_t>(n) * sizeof(C);
    if (bytes <= sizeof(local_)) {
        return reinterpret_cast<C*>(local_);
    }
    PyMem_Free(propia_);
    propia_ = PyMem_Malloc(bytes);
    if (propia_ == nullptr) {
        PyErr_NoMemory();
    }
    return static_cast<C*>(propia_);
}

// The normal form of s (the characters of `texto`) into our own room,
// lowered when the text is ASCII.
template <class C> Atajo RutaNormal::escribir(PyObject* texto, const C* s, bool windows)
{
    Py_ssize_t n = PyUnicode_GET_LENGTH(texto);
    C* m = sitio<C>(n + 2);
    if (m == nullptr) {
        return Atajo::error;
    }
    Py_ssize_t largo = windows ? normalizar_windows(s, n, m) : normalizar_posix(s, n, m);
    if constexpr (sizeof(C) == 1) {
        if (ascii_) {
            bajar_ascii(m, largo);
        }
    }
    vista_ = {m, largo, static_cast<int>(sizeof(C))};
    entrada_ = texto;
    es_texto_ = true;
    return Atajo::hecho;
}

template <class C> Atajo RutaNormal::normalizar_de(PyObject* texto, const C* s, bool windows)
{
    Py_ssize_t n = PyUnicode_GET_LENGTH(texto);
    if constexpr (sizeof(C) == 1) {
        if (PyUnicode_IS_ASCII(texto)) {
            // ASCII: lowering the normal form is all the folding it needs.
            ascii_ = true;
            // Whole words are written: room for the text rounded up to eight.
            Py_UCS1* m = n <= static_cast<Py_ssize_t>(sizeof(local_)) - 8 ? local_ : nullptr;
            if (m != nullptr && (windows ? copiar_limpio<true>(s, n, m) : copiar_limpio<false>(s, n, m))) {
                vista_ = {m, n, PyUnicode_1BYTE_KIND};
                entrada_ = texto;
                es_texto_ = true;
                return Atajo::hecho;
            }
            return escribir(texto, s, windows);
        }
    } else {
        // Windows' own splitting goes through UTF-16, which would pair lone
        // surrogates up; such texts are left to pathlib.
        if (windows && tiene_sustitutos(s, n)) {
            return Atajo::no_aplica;
        }
    }
    if (!windows || dos_puntos_tras_ascii(s, n)) {
        // Folded first, then put in normal form: one new text instead of two.
        // The order does not matter here: no character folds to anything
        // holding a separator, a dot, a colon or a question mark, or starting
        // with a letter of "UNC", so the separators, the "." segments and the
        // \\?\UNC\ prefix are found alike. The drive and "./" rules also
        // look at the character just before a colon, which a fold might widen
        // unless it is ASCII.
        plegado_ = metodo(texto, t_casefold);
        if (!plegado_) {
            return Atajo::error;
        }
        const void* datos = PyUnicode_DATA(plegado_.get());
        switch (PyUnicode_KIND(plegado_.get())) {
        case PyUnicode_1BYTE_KIND:
            return escribir(plegado_.get(), static_cast<const Py_UCS1*>(datos), windows);
        case PyUnicode_2BYTE_KIND:
            return escribir(plegado_.get(), static_cast<const Py_UCS2*>(datos), windows);
        default:
            return escribir(plegado_.get(), static_cast<const Py_UCS4*>(datos), windows);
        }
    }
    // Normal form first, then folded by str.casefold itself: folding never
    // makes or removes a "/", so the trailing ones are already gone.
    C* m = sitio<C>(n + 2);
    if (m == nullptr) {
        return Atajo::error;
    }
    Py_ssize_t largo = windows ? normalizar_windows(s, n, m) : normalizar_posix(s, n, m);
    bool igual = largo == n && std::memcmp(m, s, static_cast<size_t>(n) * sizeof(C)) == 0;
    Ref normal = igual ? Ref::borrow(texto)
                       : Ref::steal(PyUnicode_FromKindAndData(static_cast<int>(sizeof(C)), m, largo));
    objeto_ = normal ? metodo(normal.get(), t_casefold) : Ref();
    if (!objeto_) {
        return Atajo::error;
    }
    vista_ = habitorio::vista(objeto_.get());
    es_texto_ = true;
    return Atajo::hecho;
}

Atajo RutaNormal::normalizar(PyObject* clase, bool vigilada, PyObject* ruta)
{
    Reglas reglas = Reglas::posix;
    if (!reglas_para(clase, vigilada, ruta, reglas)) {
        return Atajo::no_aplica;
    }
    PyObject* texto = ruta;
    if (!PyUnicode_CheckExact(ruta)) {
        // A path object with the same rules: its text is already in normal
        // form, and normalising that text again gives what the object would.
        fuente_ = Ref::steal(PyObject_Str(ruta));
        if (!fuente_) {
            return Atajo::error;
        }
        if (!PyUnicode_CheckExact(fuente_.get())) {
            return Atajo::no_aplica;
        }
        texto = fuente_.get();
    }
    bool windows = reglas == Reglas::windows;
    const void* datos = PyUnicode_DATA(texto);
    switch (PyUnicode_KIND(texto)) {
    case PyUnicode_1BYTE_KIND:
        return normalizar_de(texto, static_cast<const Py_UCS1*>(datos), windows);
    case PyUnicode_2BYTE_KIND:
        return normalizar_de(texto, static_cast<const Py_UCS2*>(datos), windows);
    default:
        return normalizar_de(texto, static_cast<const Py_UCS4*>(datos), windows);
    }
}

void RutaNormal::adoptar(Ref objeto) noexcept
{
    objeto_ = std::move(objeto);
    es_texto_ = PyUnicode_CheckExact(objeto_.get());
    if (es_texto_) {
        vista_ = habitorio::vista(objeto_.get());
    }
}

PyObject* RutaNormal::objeto()
{
    if (!objeto_) {
        // A text already in normal form is handed back itself.
        const Vista& v = vista_;
        auto bytes = static_cast<size_t>(v.largo) * static_cast<size_t>(v.kind);
        if (entrada_ != nullptr && PyUnicode_GET_LENGTH(entrada_) == v.largo &&
            PyUnicode_KIND(entrada_) == v.kind &&
            std::memcmp(PyUnicode_DATA(entrada_), v.datos, bytes) == 0) {
            objeto_ = Ref::borrow(entrada_);
        } else if (ascii_) {
            objeto_ = Ref::steal(PyUnicode_New(v.largo, 127));
            if (objeto_) {
                std::memcpy(PyUnicode_DATA(objeto_.get()), v.datos, bytes);
            }
        } else {
            objeto_ = Ref::steal(PyUnicode_FromKindAndData(v.kind, v.datos, v.largo));
        }
    }
    return objeto_.get();
}

Ref RutaNormal::soltar()
{
    return objeto() != nullptr ? std::move(objeto_) : Ref();
}

int segmento_en(PyObject* conjunto, bool vigilado, const Vista& texto, Py_ssize_t inicio,
                Py_ssize_t fin) noexcept
{
    std::span<PyObject* const> miembros;
    if (!vigilado || !PyFrozenSet_CheckExact(conjunto) || !miembros_recordados(conjunto, miembros)) {
        return -1;
    }
    for (PyObject* miembro : miembros) {
        if (segmento_igual(texto, inicio, fin, miembro)) {
            return 1;
        }
    }
    return 0;
}

} // namespace logica::habitorio
