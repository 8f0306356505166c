// What counts as pathlib's own: the allow-lists that the guard holds
// pathlib's classes, the globals of its modules and the parser modules
// against. A value passes only when it is known to be theirs; anything else
// fails. Nothing here runs Python code.
#pragma once

#include <Python.h>

#include "comun/nombres.hpp"

namespace logica::habitorio {

// The names of the modules the guard reads.
extern Texto t_pathlib__local, t_pathlib__abc, t_posixpath, t_ntpath;

// pathlib as the guard found it: the namespaces of its two modules, the
// modules its classes read, and its classes, all borrowed from watched dicts.
struct Pathlib {
    PyObject* local = nullptr; // pathlib._local's namespace
    PyObject* abc = nullptr;   // pathlib._abc's namespace
    PyObject* os = nullptr;    // os, posixpath and ntpath, the modules
    PyObject* posixpath = nullptr;
    PyObject* ntpath = nullptr;
    PyObject* pure = nullptr; // the classes
    PyObject* pure_posix = nullptr;
    PyObject* pure_windows = nullptr;
    PyObject* posix_path = nullptr;
    PyObject* windows_path = nullptr;
};

// Whether every key of `dict` is an exact str. Only then does looking a str
// up in it run no Python code: a key of another type whose hash matches
// would have its __eq__ called. Every namespace the guard reads is held to it
// before anything is looked up there. A dict found so is remembered until
// olvidar_textos(), which the guard calls as each look starts: nothing in a
// look runs code that could add a key.
bool solo_textos(PyObject* dict) noexcept;
void olvidar_textos() noexcept;

// Whether everything in the contract of guardia.hpp that lies in pathlib
// and its parser modules is their own. `p` has the namespaces and modules
// filled; the classes are filled here.
bool pathlib_intacto(Pathlib& p);

} // namespace logica::habitorio
