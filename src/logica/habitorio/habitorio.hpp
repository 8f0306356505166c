// What the files of the habitorio module share: the definitions of its
// functions and the texts they use.
#pragma once

#include "comun/funcion.hpp"
#include "comun/nombres.hpp"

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

// Module-level names the bodies look up at the moment of use.
extern Texto t_functools, t_os, t_sys, t_Path, t_PurePath, t_CARPETAS_COMPARTIDAS;
extern Texto t__normalizar, t__esta_en, t_PerfilesDelEquipo, t_sid_usuario_actual;
extern Texto t__perfiles_del_registro, t__hogares_de_otras_cuentas_unix;

// Texts shared by several files.
extern Texto t_platform, t_win32, t_darwin, t_barra, t_pathlib, t_startswith, t_casefold;
extern Texto t_pwd, t_getpwall, t_pw_uid, t_getuid;

// The fields of a PerfilesDelEquipo, in their order.
extern Texto t_carpeta_perfiles, t_perfil_propio, t_otros_perfiles;

// 1 when `sys.platform` (read afresh through the module's `sys`) equals
// `plataforma`, 0 when not, -1 on error.
int es_plataforma(Funcion* f, const Texto& plataforma);

// Calls the module-level `nombre` with the given arguments.
template <class... A> Ref llamar_global(Funcion* f, const Texto& nombre, A*... args)
{
    Ref callable = global(f, nombre);
    return callable ? llamar(callable.get(), args...) : Ref();
}

} // namespace logica::habitorio
