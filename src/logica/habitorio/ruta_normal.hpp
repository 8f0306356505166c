// A path text in the normal form of pathlib's pure paths, made natively from
// a str or a pathlib path object, and the containment tests of such texts
// against profile folders held as str.
#pragma once

#include "comun/ref.hpp"
#include "habitorio/reglas_de_ruta.hpp"

namespace logica::habitorio {

enum class Atajo {
    hecho,     // the normalised text is ready
    error,     // an exception is pending
    no_aplica, // the shortcut cannot promise pathlib's answer: build the pure path
};

// The view of an exact str.
inline Vista vista(PyObject* texto) noexcept
{
    return {PyUnicode_DATA(texto), PyUnicode_GET_LENGTH(texto), static_cast<int>(PyUnicode_KIND(texto))};
}

// dentro_de for a `carpeta` that is an exact str; most profiles are told
// apart by their length or by the character after them.
inline bool dentro_de(const Vista& texto, PyObject* carpeta) noexcept
{
    Py_ssize_t n = PyUnicode_GET_LENGTH(carpeta);
    if (n > texto.largo) {
        return false;
    }
    if (texto.kind == PyUnicode_1BYTE_KIND && PyUnicode_KIND(carpeta) == PyUnicode_1BYTE_KIND) {
        const auto* t = static_cast<const Py_UCS1*>(texto.datos);
        return (n == texto.largo || t[n] == '/') && iguales_bytes(t, PyUnicode_1BYTE_DATA(carpeta), n);
    }
    return dentro_de(texto, vista(carpeta));
}

// Scans tupla[i:] while its entries are exact str: 1 at the first that holds
// `texto` (dentro_de), 0 at the end, 2 at an entry that is no exact str;
// `i` is left at the entry that stopped it.
inline int en_alguno(const Vista& texto, PyObject* tupla, Py_ssize_t& i) noexcept
{
    Py_ssize_t total = PyTuple_GET_SIZE(tupla);
    if (texto.kind == PyUnicode_1BYTE_KIND) {
        const auto* t = static_cast<const Py_UCS1*>(texto.datos);
        for (; i < total; ++i) {
            PyObject* perfil = PyTuple_GET_ITEM(tupla, i);
            if (!PyUnicode_CheckExact(perfil)) {
                return 2;
            }
            Py_ssize_t n = PyUnicode_GET_LENGTH(perfil);
            if (n > texto.largo || (n < texto.largo && t[n] != '/')) {
                continue;
            }
            bool dentro = PyUnicode_KIND(perfil) == PyUnicode_1BYTE_KIND
                              ? iguales_bytes(t, PyUnicode_1BYTE_DATA(perfil), n)
                              : dentro_de(texto, vista(perfil));
            if (dentro) {
                return 1;
            }
        }
        return 0;
    }
    for (; i < total; ++i) {
        PyObject* perfil = PyTuple_GET_ITEM(tupla, i);
        if (!PyUnicode_CheckExact(perfil)) {
            return 2;
        }
        if (dentro_de(texto, perfil)) {
            return 1;
        }
    }
    return 0;
}

// A normalised path text, held as characters and made a str only when asked:
// the other-account test compares it without making one for an ASCII path,
// and with only the folded text str.casefold makes for any other.
class RutaNormal {
  public:
    RutaNormal() noexcept = default;
    RutaNormal(const RutaNormal&) = delete;
    RutaNormal& operator=(const RutaNormal&) = delete;
    ~RutaNormal();

    // PurePath(ruta).as_posix().casefold().rstrip("/") without a pure path,
    // when `clase` (the module's PurePath at this moment) is one of pathlib's
    // own pure path classes and `ruta` an exact str, or a path object of an
    // exact pathlib class with the same rules.
    // `vigilada` tells that `clase` came from the watched namespace, so that
    // what it was found to be may be remembered.
    Atajo normalizar(PyObject* clase, bool vigilada, PyObject* ruta);

    // Takes a text that some other code normalised.
    void adoptar(Ref objeto) noexcept;

    // Whether the text is an exact str that vista() shows.
    [[nodiscard]] bool es_texto() const noexcept { return es_texto_; }
    [[nodiscard]] const Vista& vista() const noexcept { return vista_; }

    // The text as an object, made on first use (nullptr with an exception).
    PyObject* objeto();
    // The object, handed over.
    Ref soltar();

  private:
    Ref objeto_;                  // the str, once there is one
    Ref fuente_;                  // text of a path object
    Ref plegado_;                 // the folded text, when folding came first
    PyObject* entrada_ = nullptr; // the text normalised (borrowed), handed back when unchanged
    void* propia_ = nullptr;      // heap room for long output
    Vista vista_{nullptr, 0, PyUnicode_1BYTE_KIND};
    bool es_texto_ = false;
    bool ascii_ = false;
    alignas(Py_UCS4) unsigned char local_[1024];

    template <class C> C* sitio(Py_ssize_t n);
    template <class C> Atajo escribir(PyObject* texto, const C* s, bool windows);
    template <class C> Atajo normalizar_de(PyObject* texto, const C* s, bool windows);
};

// Whether texto[inicio:fin] is a member of `conjunto`: 1 or 0; -1 when that
// cannot be told without making the text of the segment (no exception is
// set then): `conjunto` must be a frozenset of exact str that came from the
// watched namespace (`vigilado`).
int segmento_en(PyObject* conjunto, bool vigilado, const Vista& texto, Py_ssize_t inicio,
                Py_ssize_t fin) noexcept;

} // namespace logica::habitorio
