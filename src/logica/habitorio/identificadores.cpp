// Account identifiers: the running account's SID or "uid:<n>", and the
// identifiers of every account of the computer.
#include "comun/manejo.hpp"
#include "habitorio/cuentas_posix.hpp"
#include "habitorio/plataforma.hpp"

namespace logica::habitorio {

namespace {

// Names of the modules that consultar_sid imports and of the members it reads or calls on them.
LOGICA_TEXTO(t_win32api, "win32api");
LOGICA_TEXTO(t_win32security, "win32security");
LOGICA_TEXTO(t_GetCurrentProcess, "GetCurrentProcess");
LOGICA_TEXTO(t_TOKEN_QUERY, "TOKEN_QUERY");
LOGICA_TEXTO(t_OpenProcessToken, "OpenProcessToken");
LOGICA_TEXTO(t_TokenUser, "TokenUser");
LOGICA_TEXTO(t_GetTokenInformation, "GetTokenInformation");
LOGICA_TEXTO(t_ConvertSidToStringSid, "ConvertSidToStringSid");

// "uid:" followed by str() of the user ID.
Ref texto_uid(PyObject* uid)
{
    // str() of the ID: a uid of 1000 gives "1000", and the format below turns it into "uid:1000";
    // %U takes that str, so a failed str() stops here.
    Ref decimal = Ref::steal(PyObject_Str(uid));
    if (!decimal) {
        return {};
    }
    return Ref::steal(PyUnicode_FromFormat("uid:%U", decimal.get()));
}

// The SID of the process token through win32api/win32security; null with an
// exception on any failure (the caller decides what to swallow).
Ref consultar_sid(Funcion* f)
{
    // Both imports resolve against the module's globals, and a failed import returns null like
    // every later step, so sid_usuario_actual sees one failure whatever step raised it.
    Ref win32api = importar(f->globals, t_win32api);
    if (!win32api) {
        return {};
    }
    Ref win32security = importar(f->globals, t_win32security);
    if (!win32security) {
        return {};
    }
    PyObject* seguridad = win32security.get();
    Ref proceso = metodo(win32api.get(), t_GetCurrentProcess);
    if (!proceso) {
        return {};
    }
    Ref consulta = atributo(seguridad, t_TOKEN_QUERY);
    if (!consulta) {
        return {};
    }
    // The token is opened for TOKEN_QUERY on the current process, the access GetTokenInformation
    // needs for the TokenUser query.
    Ref token = metodo(seguridad, t_OpenProcessToken, proceso.get(), consulta.get());
    if (!token) {
        return {};
    }
    Ref token_user = atributo(seguridad, t_TokenUser);
    if (!token_user) {
        return {};
    }
    Ref info = metodo(seguridad, t_GetTokenInformation, token.get(), token_user.get());
    if (!info) {
        return {};
    }
    Ref cero = Ref::steal(PyLong_FromLong(0));
    if (!cero) {
        return {};
    }
    // The SID is item 0 of what GetTokenInformation returns for TokenUser; it is taken with a
    // generic subscript, so any subscriptable result with that item works.
    Ref sid = Ref::steal(PyObject_GetItem(info.get(), cero.get()));
    if (!sid) {
        return {};
    }
    // The token is released with its object when this call returns.
    return metodo(seguridad, t_ConvertSidToStringSid, sid.get());
}

PyObject* sid_usuario_actual(Funcion* f, PyObject* const*)
{
    int windows = es_windows(f);
    if (windows <= 0) {
        // Not Windows gives None; an error from es_windows propagates.
        return windows < 0 ? nullptr : Py_NewRef(Py_None);
    }
    Ref sid = consultar_sid(f);
    // An Exception-derived failure of the query is swallowed and gives None; anything else, such
    // as KeyboardInterrupt, stays set and propagates.
    if (!sid && !descartar(PyExc_Exception)) {
        return nullptr;
    }
    return sid ? sid.release() : Py_NewRef(Py_None);
}

PyObject* identificador_cuenta_actual(Funcion* f, PyObject* const*)
{
    int windows = es_windows(f);
    if (windows < 0) {
        return nullptr;
    }
    if (windows) {
        // Calls the module-level sid_usuario_actual, looked up now, so the lru_cache wrapper bound
        // in vincular answers and the query runs once.
        return llamar_global(f, t_sid_usuario_actual).release();
    }
    Ref os = global(f, t_os);
    if (!os) {
        return nullptr;
    }
    // os.getuid() is looked up on the module's os now; unlike the Windows path, its failures are
    // not swallowed.
    Ref uid = metodo(os.get(), t_getuid);
    if (!uid) {
        return nullptr;
    }
    return texto_uid(uid.get()).release();
}

// SIDs of the registry's profile list.
Ref cuentas_windows(Funcion* f)
{
    // _perfiles_del_registro returns a pair of the profiles folder and the profiles; only the
    // profiles are used, each of which must unpack into a (sid, path) pair.
    Ref resultado = llamar_global(f, t__perfiles_del_registro);
    if (!resultado) {
        return {};
    }
    Ref carpeta;
    Ref perfiles;
    if (desempaquetar2(resultado.get(), carpeta, perfiles) < 0) {
        return {};
    }
    Ref ids = Ref::steal(PySet_New(nullptr));
    if (!ids) {
        return {};
    }
    Ref it = Ref::steal(PyObject_GetIter(perfiles.get()));
    if (!it) {
        return {};
    }
    // PyIter_Next returns null both at the end and on error, so the PyErr_Occurred check below
    // tells the two apart.
    while (Ref par = Ref::steal(PyIter_Next(it.get()))) {
        Ref sid;
        Ref ruta;
        // A SID seen twice is kept once, as the result is a set.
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
    // ids is made by preparar, and cada adds to it.
    auto preparar = [&] {
        ids = Ref::steal(PySet_New(nullptr));
        return ids ? 0 : -1;
    };
    auto cada = [&](PyObject* entrada, PyObject* minimo) {
        Ref uid = atributo(entrada, t_pw_uid);
        if (!uid) {
            return -1;
        }
        // Entries below minimo are skipped: with minimo 1000, pw_uid 999 returns 0 and adds
        // nothing, while 1000 adds "uid:1000".
        int cuenta = compara(uid.get(), minimo, Py_GE);
        if (cuenta <= 0) {
            return cuenta;
        }
        Ref otra_vez = atributo(entrada, t_pw_uid);
        if (!otra_vez) {
            return -1;
        }
        Ref id = texto_uid(otra_vez.get());
        if (!id) {
            return -1;
        }
        return PySet_Add(ids.get(), id.get());
    };
    return recorrer_cuentas(f, preparar, cada) < 0 ? Ref() : std::move(ids);
}

PyObject* identificadores_cuentas_del_equipo(Funcion* f, PyObject* const*)
{
    int windows = es_windows(f);
    Ref ids;
    if (windows >= 0) {
        // When es_windows fails, ids stays null and its exception goes through the same swallowing
        // below.
        ids = windows ? cuentas_windows(f) : cuentas_posix(f);
    }
    if (!ids) {
        // An Exception-derived failure gives None; any other exception propagates.
        return descartar(PyExc_Exception) ? Py_NewRef(Py_None) : nullptr;
    }
    // An empty set also gives None, so callers never receive an empty set.
    return PySet_GET_SIZE(ids.get()) > 0 ? ids.release() : Py_NewRef(Py_None);
}

constexpr Anotacion anot_sid[] = {{"return", "str | None"}};
constexpr Anotacion anot_ids[] = {{"return", "set[str] | None"}};

} // namespace

// The definition that modulo.cpp binds through lru_cache(maxsize=1); __FILE__ and __LINE__ record
// where the body is defined.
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
