// The self-check that ties the core to the pathlib that is running: corner
// paths of both flavours through the bound PurePath and through the fast
// path, compared.
#pragma once

#include "habitorio/estado.hpp"

namespace logica::habitorio {

// Runs the table of corner paths through `ligada` (the PurePath the module
// binds), as PurePath(ruta).as_posix().casefold().rstrip("/"), and through
// the fast path with `e`. 1 when every answer of the fast path is pathlib's;
// 0 when one differs or pathlib fails with an Exception; 2 when it could not
// tell (out of memory); -1 with any other exception (KeyboardInterrupt and
// the like) left set. Runs Python code.
int autoprueba(const Estado& e, PyObject* ligada);

} // namespace logica::habitorio
