#include "habitorio/autoprueba.hpp"

#include <string_view>

#include "comun/nombres.hpp"
#include "habitorio/atajo.hpp"
#include "habitorio/textos.hpp"

namespace logica::habitorio {

namespace {

using namespace std::string_view_literals;

// Texts where pathlib's rules of either flavour have corners, in UTF-8 with
// lone surrogates as "surrogatepass" writes them: roots and runs of
// separators, dots, UNC and device paths, drives and drive-relative paths,
// NUL, and folds outside ASCII of each width (ß, ﬃ, the Kelvin sign, Σ,
// İ, a mathematical letter). One of each kind: the table runs after every
// change the guard sees, so it is kept short.
constexpr std::string_view esquinas[] = {
    ""sv,
    "."sv,
    "/"sv,
    "//"sv,
    "///"sv,
    "//a//b"sv,
    "a/./b/../c/"sv,
    "a\\b"sv,
    "/\0/"sv,
    "/a/\xed\xb2\x80"sv,
    "/Home/ANA/"sv,
    "./."sv,
    "x:stream"sv,
    "\xc3\x9f"sv,
    "\xef\xac\x83"sv,
    "\xe2\x84\xaa"sv,
    "/\xce\xa3\xce\x91\xce\xa3/\xcf\x82"sv,
    "/\xc4\xb0/x"sv,
    "/\xf0\x9d\x94\x84/\xc7\x85"sv,
    "\\"sv,
    "C:"sv,
    "C:\\"sv,
    "C:foo"sv,
    "C:.."sv,
    "./c:foo"sv,
    "\\\\srv\\"sv,
    "\\\\?\\C:\\x"sv,
    "\\\\.\\dev"sv,
    "\\\\?\\UNC\\s\\sh\\"sv,
    "//server/share"sv,
    "\\\\?\\UNC\\\\a"sv,
    "\\\\?\\UXC\\a\\b"sv,
    "\\\\?\\UNX\\a\\.\\b"sv,
    "\\\\..\\x"sv,
    "C:/Users/Ana/../Bob"sv,
    "\xed\xa0\x80:\\x"sv,
    ".\\C:"sv,
    "a\\..\\C:x"sv,
    "C:\\Users\\\xc3\x9f\\\xef\xac\x83"sv,
    "\\\\Srv\\\xc3\x9f\\\xce\xa3"sv,
};

// Path objects of several segments, which PurePath joins with its parser.
constexpr std::string_view segmentos[][4] = {
    {"/Home//X/."sv},      {"/home/Ana"sv, "x"sv},  {"a//"sv, "/B"sv, ""sv},
    {""sv, "x"sv, "y/"sv}, {"\\\\s\\h"sv, "\\z"sv}, {"C:\\x"sv, "D:y"sv},
};

Ref texto(std::string_view s)
{
    return Ref::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass"));
}

// What to answer for the exception set now: 2 for lack of memory, 0 for any
// other Exception (pathlib failed where the core answers), -1 for the rest.
int fallo()
{
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
        PyErr_Clear();
        return 2;
    }
    if (PyErr_ExceptionMatches(PyExc_Exception)) {
        PyErr_Clear();
        return 0;
    }
    return -1;
}

// `ruta` through pathlib and through the fast path: 1 alike (or the fast
// path does not answer for it), else as autoprueba().
int comparar(const Estado& e, PyObject* ligada, PyObject* ruta)
{
    Ref pura = llamar(ligada, ruta);
    if (!pura) {
        return fallo();
    }
    Ref posix = metodo(pura.get(), t_as_posix);
    if (!posix) {
        return fallo();
    }
    Ref plegado = metodo(posix.get(), t_casefold);
    if (!plegado) {
        return fallo();
    }
    Ref esperado = metodo(plegado.get(), t_rstrip, t_barra.get());
    if (!esperado) {
        return fallo();
    }
    Sitio sitio;
    TextoNormal r;
    PyObject* fuente = nullptr;
    int hecho = normalizar_rapido(e, ruta, sitio, r, fuente);
    if (hecho <= 0) {
        return hecho < 0 ? fallo() : 1;
    }
    Ref obtenido = como_str(r, fuente);
    if (!obtenido) {
        return fallo();
    }
    return PyUnicode_CheckExact(esperado.get()) && PyUnicode_Compare(obtenido.get(), esperado.get()) == 0 ? 1
                                                                                                          : 0;
}

// A path object of the flavour `e` reads, made of the segments `partes`.
Ref objeto(const Estado& e, const std::string_view (&partes)[4])
{
    Ref args = Ref::steal(PyTuple_New(0));
    for (std::string_view parte : partes) {
        if (parte.data() == nullptr) {
            break;
        }
        Ref t = texto(parte);
        if (!args || !t) {
            return {};
        }
        Ref mas = Ref::steal(PyTuple_Pack(1, t.get()));
        if (!mas) {
            return {};
        }
        args = Ref::steal(PySequence_Concat(args.get(), mas.get()));
    }
    if (!args) {
        return {};
    }
    return Ref::steal(PyObject_Call(reinterpret_cast<PyObject*>(e.clase_pura), args.get(), nullptr));
}

} // namespace

int autoprueba(const Estado& e, PyObject* ligada)
{
    for (std::string_view s : esquinas) {
        Ref ruta = texto(s);
        if (!ruta) {
            return fallo();
        }
        if (int r = comparar(e, ligada, ruta.get()); r != 1) {
            return r;
        }
    }
    for (const auto& partes : segmentos) {
        Ref ruta = objeto(e, partes);
        if (!ruta) {
            return fallo();
        }
        if (int r = comparar(e, ligada, ruta.get()); r != 1) {
            return r;
        }
    }
    return 1;
}

} // namespace logica::habitorio
