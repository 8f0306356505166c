// The registry's list of user profiles (Windows).
#include "comun/gestor_de_contexto.hpp"
#include "comun/manejo.hpp"
#include "habitorio/habitorio.hpp"

namespace logica::habitorio {

namespace {

// Names looked up as attributes of the winreg module, or of os.path, at each call; the profile
// list is a subkey of HKEY_LOCAL_MACHINE.
LOGICA_TEXTO(t_winreg, "winreg");
LOGICA_TEXTO(t_HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE");
LOGICA_TEXTO(t_KEY_READ, "KEY_READ");
LOGICA_TEXTO(t_KEY_WOW64_64KEY, "KEY_WOW64_64KEY");
LOGICA_TEXTO(t_OpenKey, "OpenKey");
LOGICA_TEXTO(t_QueryValueEx, "QueryValueEx");
LOGICA_TEXTO(t_EnumKey, "EnumKey");
LOGICA_TEXTO(t_lista_perfiles, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");
LOGICA_TEXTO(t_ProfilesDirectory, "ProfilesDirectory");
LOGICA_TEXTO(t_ProfileImagePath, "ProfileImagePath");
LOGICA_TEXTO(t_path, "path");
LOGICA_TEXTO(t_expandvars, "expandvars");

// os.path.expandvars(str(valor)), looking `os` up now.
Ref expandir(Funcion* f, PyObject* valor)
{
    Ref os = global(f, t_os);
    if (!os) {
        return {};
    }
    Ref path = atributo(os.get(), t_path);
    if (!path) {
        return {};
    }
    Ref expandvars = atributo(path.get(), t_expandvars);
    if (!expandvars) {
        return {};
    }
    // The value is made a str before expanding, so a registry value of another type is expanded
    // through its text.
    Ref texto = Ref::steal(PyObject_Str(valor));
    if (!texto) {
        return {};
    }
    return llamar(expandvars.get(), texto.get());
}

// winreg.QueryValueEx(clave, nombre) unpacked into (valor, _).
Ref consultar_valor(PyObject* winreg, PyObject* clave, const Texto& nombre)
{
    // A failed query, or a result that does not unpack into two, gives null with the exception
    // pending; the value's type is dropped.
    Ref par = metodo(winreg, t_QueryValueEx, clave, nombre.get());
    Ref valor, tipo;
    if (!par || desempaquetar2(par.get(), valor, tipo) < 0) {
        return {};
    }
    return valor;
}

// ProfilesDirectory, expanded; an OSError leaves `carpeta` as it was.
int leer_carpeta(Funcion* f, PyObject* winreg, PyObject* clave, Ref& carpeta)
{
    Ref valor = consultar_valor(winreg, clave, t_ProfilesDirectory);
    if (!valor) {
        // An OSError, whether reading or expanding, is cleared and the walk goes on with `carpeta`
        // untouched (None from the caller); any other exception stops it.
        return descartar(PyExc_OSError) ? 0 : -1;
    }
    Ref expandida = expandir(f, valor.get());
    if (!expandida) {
        return descartar(PyExc_OSError) ? 0 : -1;
    }
    carpeta = std::move(expandida);
    return 0;
}

// ProfileImagePath of subkey `sid`: 1 with `ruta` set, 0 when the subkey is
// skipped (an OSError opening, reading or closing it), -1 on other errors.
int leer_perfil(PyObject* winreg, PyObject* clave, PyObject* sid, Ref& ruta)
{
    // The OpenKey result is driven as a context manager through Con, so the subkey is closed the
    // way a with statement would close it.
    Ref gestor = metodo(winreg, t_OpenKey, clave, sid);
    if (gestor) {
        Con subclave(gestor.get());
        if (subclave.abierto()) {
            ruta = consultar_valor(winreg, subclave.valor(), t_ProfileImagePath);
            if (subclave.cerrar() == 0) {
                // An __exit__ that swallowed the read error leaves no value.
                return ruta ? 1 : 0;
            }
        }
    }
    // Every failure path clears `ruta`, so the caller never sees a value whose read or close
    // failed.
    ruta = Ref();
    return descartar(PyExc_OSError) ? 0 : -1;
}

// Steps inside `with OpenKey(...) as clave:`; 0 or -1 with an exception.
int recorrer(Funcion* f, PyObject* winreg, PyObject* clave, Ref& carpeta, PyObject* perfiles)
{
    if (leer_carpeta(f, winreg, clave, carpeta) < 0) {
        return -1;
    }
    for (long indice = 0;;) {
        Ref numero = Ref::steal(PyLong_FromLong(indice));
        if (!numero) {
            return -1;
        }
        Ref sid = metodo(winreg, t_EnumKey, clave, numero.get());
        if (!sid) {
            // EnumKey raises OSError once the index passes the last subkey, and that ends the walk
            // with success; any other error is returned.
            return descartar(PyExc_OSError) ? 0 : -1; // the end of the list
        }
        // Advanced before the subkey is read, so a skipped subkey (leido 0, then continue) does
        // not make the loop ask for the same index again.
        ++indice;
        Ref ruta;
        int leido = leer_perfil(winreg, clave, sid.get(), ruta);
        if (leido < 0) {
            return -1;
        }
        if (leido == 0) {
            continue;
        }
        Ref path = global(f, t_Path);
        if (!path) {
            return -1;
        }
        // ProfileImagePath is expanded like ProfilesDirectory before it becomes a Path.
        Ref expandida = expandir(f, ruta.get());
        if (!expandida) {
            return -1;
        }
        Ref objeto = llamar(path.get(), expandida.get());
        if (!objeto) {
            return -1;
        }
        Ref par = Ref::steal(PyTuple_Pack(2, sid.get(), objeto.get()));
        if (!par || PyList_Append(perfiles, par.get()) < 0) {
            return -1;
        }
    }
}

// winreg.OpenKey(HKEY_LOCAL_MACHINE, <the profile list>, 0, KEY_READ | KEY_WOW64_64KEY);
// null with the exception pending.
Ref abrir_lista(PyObject* reg)
{
    Ref raiz = atributo(reg, t_HKEY_LOCAL_MACHINE);
    if (!raiz) {
        return {};
    }
    Ref lectura = atributo(reg, t_KEY_READ);
    if (!lectura) {
        return {};
    }
    Ref vista = atributo(reg, t_KEY_WOW64_64KEY);
    if (!vista) {
        return {};
    }
    // KEY_READ | KEY_WOW64_64KEY asks for the 64-bit registry view, whatever the bitness of the
    // running Python.
    Ref acceso = Ref::steal(PyNumber_Or(lectura.get(), vista.get()));
    if (!acceso) {
        return {};
    }
    Ref cero = Ref::steal(PyLong_FromLong(0));
    if (!cero) {
        return {};
    }
    return metodo(reg, t_OpenKey, raiz.get(), t_lista_perfiles.get(), cero.get(), acceso.get());
}

// Gives (ProfilesDirectory or None, [(sid, Path), ...]), listing only the subkeys whose
// ProfileImagePath could be read.
PyObject* perfiles_del_registro(Funcion* f, PyObject* const*)
{
    Ref winreg = importar(f->globals, t_winreg);
    if (!winreg) {
        return nullptr;
    }
    Ref perfiles = Ref::steal(PyList_New(0));
    if (!perfiles) {
        return nullptr;
    }
    PyObject* reg = winreg.get();
    // Stays None when ProfilesDirectory cannot be read or the list cannot be opened.
    Ref carpeta = Ref::borrow(Py_None);
    Ref gestor = abrir_lista(reg);
    // Stays -1 when the list could not be opened or entered, so that exception goes through the
    // OSError check below.
    int estado = -1;
    if (gestor) {
        Con clave(gestor.get());
        if (clave.abierto()) {
            // A failure of the walk leaves its exception pending, which
            // cerrar() hands to __exit__ as the with statement would.
            static_cast<void>(recorrer(f, reg, clave.valor(), carpeta, perfiles.get()));
            estado = clave.cerrar();
        }
    }
    // When estado is negative, an OSError is dropped and the tuple is built from whatever had been
    // gathered; any other exception gives null.
    if (estado < 0 && !descartar(PyExc_OSError)) {
        return nullptr;
    }
    return PyTuple_Pack(2, carpeta.get(), perfiles.get());
}

constexpr Anotacion anot_registro[] = {{"return", "tuple[str | None, list[tuple[str, Path]]]"}};

} // namespace

// Exposed as _perfiles_del_registro with no parameters.
const DefFuncion def_perfiles_del_registro{
    .nombre = "_perfiles_del_registro",
    .calificado = "_perfiles_del_registro",
    .parametros = {},
    .anotaciones = anot_registro,
    .cuerpo = perfiles_del_registro,
    .archivo = __FILE__,
    .linea = __LINE__,
};

} // namespace logica::habitorio
