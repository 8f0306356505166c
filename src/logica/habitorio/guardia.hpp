// The guard of the fast paths: one place that says whether everything the
// native core assumes holds at this moment, and the only process-wide state
// the module keeps for them.
//
// What the core assumes: the module's names `_normalizar` and `_esta_en` are
// its own functions; `PurePath` is one of pathlib's own pure path classes,
// and pathlib's classes, the modules their methods read (`os`, `posixpath`,
// `ntpath`) and `os.name` are as pathlib defines them; `CARPETAS_COMPARTIDAS`
// is a frozenset of a few exact str. Once found to hold, that is remembered
// until one of two things moves:
// - a dict watcher counts every change to the dicts it was read from (the
//   module namespace, pathlib's own namespace and those three modules);
// - CPython renews a class's version tag on any change to the class or to
//   one of its bases, and never hands out a tag twice; the tags of
//   pathlib's two concrete classes, whose bases are all the others, are
//   compared on every call.
// Either way the next call looks again, so a patch is seen, and so is its
// undoing. Everything held here is borrowed: while nothing moves, the dicts
// that were read still hold it.
#pragma once

#include <cstdint>
#include <span>

#include "comun/funcion.hpp"
#include "habitorio/nucleo.hpp"

namespace logica::habitorio {

// What the fast paths may take for granted. Each flag false means: take the
// general path for whatever needs it.
struct Estado {
    bool normalizar_propio = false; // `_normalizar` is the module's own function
    bool esta_en_propio = false;    // `_esta_en` likewise
    bool pathlib_propio = false;    // `PurePath` is pathlib's own, with the rules below
    bool windows = false;           // PurePath(...) follows Windows' rules (else POSIX ones)
    bool compartidas_conocidas = false;
    std::span<const nucleo::Vista> compartidas; // members of CARPETAS_COMPARTIDAS

    // The exact pathlib classes whose objects PurePath(...) reads with the
    // same rules, and where such an object keeps its raw texts and its
    // string form (slots of pathlib's PurePath).
    PyTypeObject* clase_pura = nullptr;
    PyTypeObject* clase_concreta = nullptr;
    Py_ssize_t en_raw_paths = 0;
    Py_ssize_t en_str = 0;
};

// Where the remembered state stands; read on every call.
struct Memoria {
    Estado estado;
    PyObject* globals = nullptr; // the namespace it was found for
    std::uint64_t cambios = 0;   // the watcher's count when it was found
    PyTypeObject* hojas[2] = {}; // pathlib's PosixPath and WindowsPath, when found
    unsigned int etiquetas[2] = {};
};

extern Memoria memoria;
extern std::uint64_t cambios_vigilados;

// Looks at everything again for the namespace `globals`.
const Estado& revisar(PyObject* globals);

// What holds now for the functions resolving their names in `f`'s namespace.
inline const Estado& guardia(Funcion* f)
{
    const Memoria& m = memoria;
    if (m.cambios == cambios_vigilados && m.globals == f->globals &&
        (m.hojas[0] == nullptr ||
         (m.hojas[0]->tp_version_tag == m.etiquetas[0] && m.hojas[1]->tp_version_tag == m.etiquetas[1]))) {
        return m.estado;
    }
    return revisar(f->globals);
}

// The last class found to be a map class, with its version tag.
struct ClaseDeMapa {
    PyTypeObject* tipo = nullptr;
    unsigned int etiqueta = 0;
};

extern ClaseDeMapa clase_de_mapa;

// es_clase_de_mapa() for a class other than the one remembered.
bool revisar_clase_de_mapa(PyTypeObject* tipo);

// Whether getattr on an instance of `tipo` answers the three field names of
// a profile map from the instance's dict: generic attribute access, a dict
// per instance, and no class along the way binding those names to anything
// but a plain value (a field's default). The last class found so is
// remembered with its version tag.
inline bool es_clase_de_mapa(PyTypeObject* tipo)
{
    const ClaseDeMapa& c = clase_de_mapa;
    return (tipo == c.tipo && tipo->tp_version_tag == c.etiqueta) || revisar_clase_de_mapa(tipo);
}

} // namespace logica::habitorio
