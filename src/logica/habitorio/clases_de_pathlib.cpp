#include "habitorio/clases_de_pathlib.hpp"

#include <cstdint>
#include <iterator>

#include "habitorio/caches_de_proceso.hpp"
#include "habitorio/habitorio.hpp"

namespace logica::habitorio {

namespace {

Texto t_pathlib_local{"pathlib._local"};
Texto t_PurePosixPath{"PurePosixPath"};
Texto t_PureWindowsPath{"PureWindowsPath"};
Texto t_PosixPath{"PosixPath"};
Texto t_WindowsPath{"WindowsPath"};

// An object of pathlib's recognised by identity. The weak reference tells
// whether the object at that address is still the one seen, without keeping
// it alive or changing its reference count.
struct Conocido {
    PyObject* objeto = nullptr;
    PyObject* debil = nullptr;

    [[nodiscard]] bool es(PyObject* o) const noexcept
    {
        if (o != objeto || o == nullptr) {
            return false;
        }
        PyObject* vivo = nullptr;
        if (PyWeakref_GetRef(debil, &vivo) != 1) {
            return false;
        }
        Py_DECREF(vivo);
        return vivo == o;
    }

    bool recordar(PyObject* o) noexcept
    {
        debil = PyWeakref_NewRef(o, nullptr);
        objeto = debil != nullptr ? o : nullptr;
        return debil != nullptr;
    }

    void olvidar() noexcept
    {
        Py_CLEAR(debil);
        objeto = nullptr;
    }
};

// pathlib's pure path classes, its concrete ones, and the `os` module whose
// `name` decides which rules pathlib.PurePath() follows. Filled on first use
// from the modules already imported; the process has one interpreter.
struct Pathlib {
    bool listo = false;
    Conocido pure, pure_posix, pure_windows, posix_path, windows_path, os;
};

Pathlib pathlib_;

// `nombre` of `modulo` when it is a class, else an empty Ref (no exception).
Ref clase_de(PyObject* modulo, const Texto& nombre)
{
    Ref c;
    if (PyObject_GetOptionalAttr(modulo, nombre.get(), c.salida()) < 0 || !c || !PyType_Check(c.get())) {
        PyErr_Clear();
        return {};
    }
    return c;
}

// Fills `p` from the modules already imported, if it can.
void llenar(Pathlib& p)
{
    // Only what is already in sys.modules: this never imports anything.
    Ref modulo = Ref::steal(PyImport_GetModule(t_pathlib.get()));
    Ref local = modulo ? Ref::steal(PyImport_GetModule(t_pathlib_local.get())) : Ref();
    Ref os;
    if (local && PyObject_GetOptionalAttr(local.get(), t_os.get(), os.salida()) < 0) {
        os = Ref();
    }
    PyErr_Clear();
    if (!modulo) {
        return;
    }
    Ref clases[] = {clase_de(modulo.get(), t_PurePath), clase_de(modulo.get(), t_PurePosixPath),
                    clase_de(modulo.get(), t_PureWindowsPath), clase_de(modulo.get(), t_PosixPath),
                    clase_de(modulo.get(), t_WindowsPath)};
    Conocido* destinos[] = {&p.pure, &p.pure_posix, &p.pure_windows, &p.posix_path, &p.windows_path};
    bool bien = true;
    for (size_t i = 0; i < std::size(clases) && bien; ++i) {
        bien = clases[i] && destinos[i]->recordar(clases[i].get());
    }
    // Without pathlib's own `os` module only the two explicit classes qualify.
    if (bien && os && PyModule_CheckExact(os.get()) && !p.os.recordar(os.get())) {
        bien = false;
    }
    if (!bien) {
        PyErr_Clear();
        for (Conocido* d : destinos) {
            d->olvidar();
        }
        p.os.olvidar();
        return;
    }
    p.listo = true;
}

const Pathlib& pathlib()
{
    if (!pathlib_.listo) {
        llenar(pathlib_);
    }
    return pathlib_;
}

// The rules pathlib.PurePath() picks at this moment: os.name, read as
// PurePath.__new__ reads it. False when that cannot be told without running
// other code.
bool reglas_de_purepath(const Pathlib& p, Reglas& reglas, bool& vigilado)
{
    static Recordado os_name;
    PyObject* os = p.os.objeto;
    if (!p.os.es(os)) {
        return false;
    }
    PyObject* dict = PyModule_GetDict(os);
    Ref nombre;
    if (dict == nullptr || leer_recordado(dict, t_name, os_name, nombre) <= 0 ||
        !PyUnicode_CheckExact(nombre.get())) {
        PyErr_Clear();
        return false;
    }
    vigilado = os_name.vigente(dict);
    bool nt = PyUnicode_GET_LENGTH(nombre.get()) == 2 && PyUnicode_READ_CHAR(nombre.get(), 0) == 'n' &&
              PyUnicode_READ_CHAR(nombre.get(), 1) == 't';
    reglas = nt ? Reglas::windows : Reglas::posix;
    return true;
}

// The rules of the pure path class `clase`: false when it is none of
// pathlib's own. What a class bound in the watched namespace was found to be
// is remembered in clase_vista, unless finding out changed a watched dict.
bool reglas_de_clase(const Pathlib& p, PyObject* clase, bool vigilada, Reglas& reglas)
{
    ClaseVista& visto = clase_vista;
    std::uint64_t antes = cambios_vigilados;
    bool estable = true;
    bool propia = true;
    reglas = Reglas::posix;
    if (p.pure_windows.es(clase)) {
        reglas = Reglas::windows;
    } else if (!p.pure_posix.es(clase)) {
        propia = p.pure.es(clase) && reglas_de_purepath(p, reglas, estable);
    }
    visto.clase = nullptr;
    if (vigilada && estable) {
        visto = {clase, antes, propia, reglas};
    }
    return propia;
}

} // namespace

ClaseVista clase_vista;

bool buscar_reglas(PyObject* clase, bool vigilada, PyObject* ruta, Reglas& reglas)
{
    const Pathlib& p = pathlib();
    if (!p.listo || !reglas_de_clase(p, clase, vigilada, reglas)) {
        return false;
    }
    return PyUnicode_CheckExact(ruta) || ruta_de_pathlib(ruta, reglas);
}

bool ruta_de_pathlib(PyObject* ruta, Reglas reglas) noexcept
{
    const Pathlib& p = pathlib_;
    auto tipo = reinterpret_cast<PyObject*>(Py_TYPE(ruta));
    return reglas == Reglas::posix ? p.pure_posix.es(tipo) || p.posix_path.es(tipo)
                                   : p.pure_windows.es(tipo) || p.windows_path.es(tipo);
}

} // namespace logica::habitorio
