// pathlib's own path classes, recognised by identity: which of the two
// flavours' rules a pure path class follows.
#pragma once

#include <Python.h>

namespace logica::habitorio {

enum class Reglas { posix, windows };

// The rules of the pure path class `clase` (the module's PurePath at this
// moment): false when it is none of pathlib's own pure path classes, or when
// pathlib has not been imported. `vigilada` tells that `clase` came from
// the watched namespace, so that what it was found to be may be remembered.
bool reglas_de(PyObject* clase, bool vigilada, Reglas& reglas);

// Whether `tipo` is pathlib's pure or concrete path class with the rules
// `reglas`. Meant for after reglas_de() has answered true.
bool clase_de_ruta_con(PyObject* tipo, Reglas reglas) noexcept;

} // namespace logica::habitorio
