// The guard of the fast paths: the one place that decides whether the native
// core may answer for `_normalizar` and `es_de_otra_cuenta`, and the only
// process-wide state the module keeps for them.
//
// The contract. The core answers exactly as PurePath(ruta).as_posix()
// .casefold().rstrip("/") does with the pathlib that is running, and as the
// map's rules do through the module's own functions, while all of this is
// as pathlib and the module define it:
// - the module's names `_normalizar` and `_esta_en` (its own functions),
//   `PurePath` (one of pathlib's three pure classes) and
//   `CARPETAS_COMPARTIDAS` (an exact frozenset of at most eight exact str);
// - every name in the dicts of pathlib's classes along the method
//   resolution orders of PosixPath and WindowsPath, special names included;
// - the raw texts that path objects store (their cached string form is
//   never read);
// - the globals of pathlib's modules, pathlib._local and pathlib._abc;
// - the functions and separators of the parser modules, posixpath and
//   ntpath;
// - the code and defaults of those functions;
// - os.name.
// Every namespace the guard reads (the module's, those of pathlib's and the
// parser modules, sys.modules and any module it checks a value against) must
// have exact str keys only, or the call takes the general path: a key of
// another type whose hash matches a name would run its __eq__ during the
// look-up, and the guard runs no code of the host's.
// A change to any of these is seen at the next call. What is not pathlib's
// own by the allow-lists (pathlib_propio.hpp) takes the general path: each
// value passes only when it is known to be pathlib's, anything unknown
// fails. A function whose code or defaults were changed in place is still
// the same object, so it is the self-check below that judges it. Once a
// change is undone the fast path comes back.
//
// How changes are seen: a dict watcher counts every change to the module
// namespace, pathlib's two modules, os, posixpath, ntpath, sys and builtins;
// a function watcher counts every change to any function's code or
// defaults; and CPython renews the version tag of a class on any change to
// it or to a base, and never hands out a tag twice, so the tags of
// PosixPath and WindowsPath, whose bases are all the other classes, are
// compared on every call.
//
// Outside the contract, as with CPython's own C-accelerated functions: what
// the modules os, sys and builtins bind (os.fspath, sys.intern, isinstance
// and the like), and code that a host compiles into pathlib's own namespace.
// Those are caught whenever they change a corner answer: each time the
// structure is found intact (at first use and after every change seen) the
// core is run against the bound PurePath on a table of corner paths of both
// flavours (autoprueba.hpp), and on any difference the fast path stays off
// until the next change. The same run ties the core to the 3.13 patch
// release that is running.
//
// Everything remembered here is borrowed: while nothing moves, the dicts
// that were read still hold it.
#pragma once

#include <cstdint>

#include "comun/funcion.hpp"
#include "habitorio/estado.hpp"

namespace logica::habitorio {

// Where the remembered state stands; read on every call.
struct Memoria {
    Estado estado;
    PyObject* globals = nullptr; // the namespace it was found for
    std::uint64_t cambios = 0;   // the watchers' count when it was found
    PyTypeObject* hojas[2] = {}; // pathlib's PosixPath and WindowsPath, when found
    unsigned int etiquetas[2] = {};
};

extern Memoria memoria;

// Looks at everything again for the namespace `globals` and fills `e`; -1
// when the self-check was interrupted by an exception that is not an
// Exception (KeyboardInterrupt and the like), which is left set.
int revisar(PyObject* globals, Estado& e);

// What holds now for the functions resolving their names in `f`'s
// namespace, copied into `e`; -1 with an exception as revisar().
inline int guardia(Funcion* f, Estado& e)
{
    const Memoria& m = memoria;
    if (m.cambios == cambios_vigilados && m.globals == f->globals &&
        (m.hojas[0] == nullptr ||
         (m.hojas[0]->tp_version_tag == m.etiquetas[0] && m.hojas[1]->tp_version_tag == m.etiquetas[1]))) {
        e = m.estado;
        return 0;
    }
    return revisar(f->globals, e);
}

} // namespace logica::habitorio
