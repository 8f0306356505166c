// What the files of the habitorio module share: the definitions of its
// functions.
#pragma once

#include "comun/funcion.hpp"
#include "comun/nombres.hpp"
#include "habitorio/textos.hpp"

namespace logica::habitorio {

extern const DefFuncion def_normalizar;
extern const DefFuncion def_esta_en;
extern const DefFuncion def_es_de_otra_cuenta;
extern const DefFuncion def_sid_usuario_actual;
extern const DefFuncion def_identificador_cuenta_actual;
extern const DefFuncion def_identificadores_cuentas_del_equipo;
extern const DefFuncion def_perfiles_del_registro;
extern const DefFuncion def_hogares_de_otras_cuentas_unix;
extern const DefFuncion def_perfiles_del_equipo;

// Calls the module-level `nombre` with the given arguments.
template <class... A> Ref llamar_global(Funcion* f, const Texto& nombre, A*... args)
{
    Ref callable = global(f, nombre);
    if (!callable) {
        return {};
    }
    return llamar(callable.get(), args...);
}

} // namespace logica::habitorio
