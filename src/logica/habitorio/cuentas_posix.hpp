// The walk through the POSIX account database that the bodies reading it share.
#pragma once

#include "habitorio/habitorio.hpp"
#include "habitorio/plataforma.hpp"

namespace logica::habitorio {

// Imports `pwd`, reads the lowest uid of a person's account through
// sys.platform (500 on macOS, 1000 elsewhere) and runs `preparar()`; then
// calls `cada(entrada, minimo)` for each entry of pwd.getpwall(), in order.
// Both callbacks return 0, or -1 with an exception, which ends the walk.
// 0 at the end, -1 with an exception on the first failure.
template <class Preparar, class Cada> int recorrer_cuentas(Funcion* f, Preparar preparar, Cada cada)
{
    Ref pwd = importar(f->globals, t_pwd);
    if (!pwd) {
        return -1;
    }
    long uid = 0;
    if (uid_minimo(f, uid) < 0) {
        return -1;
    }
    Ref minimo = Ref::steal(PyLong_FromLong(uid));
    if (!minimo) {
        return -1;
    }
    if (preparar() < 0) {
        return -1;
    }
    Ref entradas = metodo(pwd.get(), t_getpwall);
    if (!entradas) {
        return -1;
    }
    Ref it = Ref::steal(PyObject_GetIter(entradas.get()));
    if (!it) {
        return -1;
    }
    while (Ref entrada = Ref::steal(PyIter_Next(it.get()))) {
        if (cada(entrada.get(), minimo.get()) < 0) {
            return -1;
        }
    }
    return PyErr_Occurred() ? -1 : 0;
}

} // namespace logica::habitorio
