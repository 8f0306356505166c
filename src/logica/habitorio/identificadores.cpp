// Account identifiers: the running account's SID or "uid:<n>", and the
// identifiers of every account of the computer.
#include "comun/manejo.hpp"
#include "habitorio/cuentas_posix.hpp"

namespace logica::habitorio {

namespace {

Texto t_win32api{"win32api"};
Texto t_win32security{"win32security"};
Texto t_GetCurrentProcess{"GetCurrentProcess"};
Texto t_TOKEN_QUERY{"TOKEN_QUERY"};
Texto t_OpenProcessToken{"OpenProcessToken"};
Texto t_TokenUser{"TokenUser"};
Texto t_GetTokenInformation{"GetTokenInformation"};
Texto t_ConvertSidToStringSid{"ConvertSidToStringSid"};

// "uid:" followed by str() of the user ID.
Ref texto_uid(PyObject* uid)
{
    Ref decimal = Ref::steal(PyObject_Str(uid));
    return decimal ? Ref::steal(PyUnicode_FromFormat("uid:%U", decimal.get())) : Ref();
}

// The SID of the process token through win32api/win32security; null with an
// exception on any failure (the caller decides what to swallow).
Ref consultar_sid(Funcion* f)
{
    Ref win32api = importar(f->globals, t_win32api);
    Ref win32security = win32api ? importar(f->globals, t_win32security) : Ref();
    if (!win32security) {
        return {};
    }
    PyObject* seguridad = win32security.get();
    Ref proceso = metodo(win32api.get(), t_GetCurrentProcess);
    Ref consulta = proceso ? atributo(seguridad, t_TOKEN_QUERY) : Ref();
    Ref token = consulta ? metodo(seguridad, t_OpenProcessToken, proceso.get(), consulta.get()) : Ref();
    Ref token_user = token ? atributo(seguridad, t_TokenUser) : Ref();
    Ref info = token_user ? metodo(seguridad, t_GetTokenInformation, token.get(), token_user.get()) : Ref();
    Ref cero = info ? Ref::steal(PyLong_FromLong(0)) : Ref();
    Ref sid = cero ? Ref::steal(PyObject_GetItem(info.get(), cero.get())) : Ref();
    // The token is released with its object when this call returns.
    return sid ? metodo(seguridad, t_ConvertSidToStringSid, sid.get()) : Ref();
}

PyObject* sid_usuario_actual(Funcion* f, PyObject* const*)
{
    int windows = es_plataforma(f, t_win32);
    if (windows <= 0) {
        return windows < 0 ? nullptr : Py_NewRef(Py_None);
    }
    Ref sid = consultar_sid(f);
    if (!sid && !descartar(PyExc_Exception)) {
        return nullptr;
    }
    return sid ? sid.release() : Py_NewRef(Py_None);
}

PyObject* identificador_cuenta_actual(Funcion* f, PyObject* const*)
{
    int windows = es_plataforma(f, t_win32);
    if (windows < 0) {
        return nullptr;
    }
    if (windows) {
        return llamar_global(f, t_sid_usuario_actual).release();
    }
    Ref os = global(f, t_os);
    Ref uid = os ? metodo(os.get(), t_getuid) : Ref();
    return uid ? texto_uid(uid.get()).release() : nullptr;
}

// SIDs of the registry's profile list.
Ref cuentas_windows(Funcion* f)
{
    Ref resultado = llamar_global(f, t__perfiles_del_registro);
    Ref carpeta, perfiles;
    if (!resultado || desempaquetar2(resultado.get(), carpeta, perfiles) < 0) {
        return {};
    }
    Ref ids = Ref::steal(PySet_New(nullptr));
    Ref it = ids ? Ref::steal(PyObject_GetIter(perfiles.get())) : Ref();
    if (!it) {
        return {};
    }
    while (Ref par = Ref::steal(PyIter_Next(it.get()))) {
        Ref sid, ruta;
        if (desempaquetar2(par.get(), sid, ruta) < 0 || PySet_Add(ids.get(), sid.get()) < 0) {
            return {};
        }
    }
    return PyErr_Occurred() ? Ref() : std::move(ids);
}

// "uid:<n>" of every account of the database from the lowest uid of a
// person's account up.
Ref cuentas_posix(Funcion* f)
{
    Ref ids;
    auto preparar = [&] {
        ids = Ref::steal(PySet_New(nullptr));
        return ids ? 0 : -1;
    };
    auto cada = [&](PyObject* entrada, PyObject* minimo) {
        Ref uid = atributo(entrada, t_pw_uid);
        int cuenta = uid ? compara(uid.get(), minimo, Py_GE) : -1;
        if (cuenta <= 0) {
            return cuenta;
        }
        Ref otra_vez = atributo(entrada, t_pw_uid);
        Ref id = otra_vez ? texto_uid(otra_vez.get()) : Ref();
        return id ? PySet_Add(ids.get(), id.get()) : -1;
    };
    return recorrer_cuentas(f, preparar, cada) < 0 ? Ref() : std::move(ids);
}

PyObject* identificadores_cuentas_del_equipo(Funcion* f, PyObject* const*)
{
    int windows = es_plataforma(f, t_win32);
    Ref ids = windows < 0 ? Ref() : windows ? cuentas_windows(f) : cuentas_posix(f);
    if (!ids) {
        return descartar(PyExc_Exception) ? Py_NewRef(Py_None) : nullptr;
    }
    return PySet_GET_SIZE(ids.get()) > 0 ? ids.release() : Py_NewRef(Py_None);
}

constexpr Anotacion anot_sid[] = {{"return", "str | None"}};
constexpr Anotacion anot_ids[] = {{"return", "set[str] | None"}};

} // namespace

const DefFuncion def_sid_usuario_actual{
    .nombre = "sid_usuario_actual",
    .calificado = "sid_usuario_actual",
    .parametros = {},
    .anotaciones = anot_sid,
    .cuerpo = sid_usuario_actual,
    .archivo = __FILE__,
    .linea = __LINE__,
};
const DefFuncion def_identificador_cuenta_actual{
    .nombre = "identificador_cuenta_actual",
    .calificado = "identificador_cuenta_actual",
    .parametros = {},
    .anotaciones = anot_sid,
    .cuerpo = identificador_cuenta_actual,
    .archivo = __FILE__,
    .linea = __LINE__,
};
const DefFuncion def_identificadores_cuentas_del_equipo{
    .nombre = "identificadores_cuentas_del_equipo",
    .calificado = "identificadores_cuentas_del_equipo",
    .parametros = {},
    .anotaciones = anot_ids,
    .cuerpo = identificadores_cuentas_del_equipo,
    .archivo = __FILE__,
    .linea = __LINE__,
};

} // namespace logica::habitorio
