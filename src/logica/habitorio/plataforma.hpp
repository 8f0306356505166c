// The platform choice, made at each call from `sys.platform` as the module's
// `sys` gives it at that moment.
#pragma once

#include "comun/funcion.hpp"

namespace logica::habitorio {

// 1 when sys.platform equals "win32", 0 when not, -1 with an exception.
int es_windows(Funcion* f);

// The lowest user id of a person's account: 500 when sys.platform equals
// "darwin", 1000 otherwise. 0, or -1 with an exception.
int uid_minimo(Funcion* f, long& minimo);

} // namespace logica::habitorio
