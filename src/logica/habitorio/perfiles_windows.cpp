// The registry's list of user profiles (Windows).
#include "comun/manejo.hpp"
#include "habitorio/habitorio.hpp"

namespace logica::habitorio {

namespace {

Texto t_winreg{"winreg"};
Texto t_HKEY_LOCAL_MACHINE{"HKEY_LOCAL_MACHINE"};
Texto t_KEY_READ{"KEY_READ"};
Texto t_KEY_WOW64_64KEY{"KEY_WOW64_64KEY"};
Texto t_OpenKey{"OpenKey"};
Texto t_QueryValueEx{"QueryValueEx"};
Texto t_EnumKey{"EnumKey"};
Texto t_lista_perfiles{"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"};
Texto t_ProfilesDirectory{"ProfilesDirectory"};
Texto t_ProfileImagePath{"ProfileImagePath"};
Texto t_path{"path"};
Texto t_expandvars{"expandvars"};
Texto t___enter__{"__enter__"};
Texto t___exit__{"__exit__"};

// type(gestor).<nombre> bound to `gestor`, looked up as the with statement
// looks up its methods: on the type alone, never on the instance. 1 with
// `metodo` set, 0 when the type has no such attribute, -1 on error.
int metodo_especial(PyObject* gestor, const Texto& nombre, Ref& metodo)
{
    PyTypeObject* tipo = Py_TYPE(gestor);
    Ref mro = Ref::borrow(tipo->tp_mro);
    Py_ssize_t n = mro ? PyTuple_GET_SIZE(mro.get()) : 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref dict =
            Ref::steal(PyType_GetDict(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro.get(), i))));
        Ref valor;
        int hay = dict ? PyDict_GetItemRef(dict.get(), nombre.get(), valor.salida()) : 0;
        if (hay < 0) {
            return -1;
        }
        if (hay > 0) {
            descrgetfunc enlazar = Py_TYPE(valor.get())->tp_descr_get;
            metodo = enlazar == nullptr
                         ? std::move(valor)
                         : Ref::steal(enlazar(valor.get(), gestor, reinterpret_cast<PyObject*>(tipo)));
            return metodo ? 1 : -1;
        }
    }
    return 0;
}

// `with gestor as valor:` - enter on construction, and `cerrar` runs
// __exit__ with the pending exception (if any) or with three Nones. Like
// the statement, a true result of __exit__ swallows the exception.
class Con {
  public:
    explicit Con(PyObject* gestor)
    {
        Ref entrar;
        int hay = metodo_especial(gestor, t___enter__, entrar);
        if (hay > 0) {
            hay = metodo_especial(gestor, t___exit__, salida_);
            if (hay == 0) {
                PyErr_Format(PyExc_TypeError,
                             "'%.200s' object does not support the context manager protocol (missed "
                             "__exit__ method)",
                             Py_TYPE(gestor)->tp_name);
            }
        } else if (hay == 0) {
            PyErr_Format(PyExc_TypeError, "'%.200s' object does not support the context manager protocol",
                         Py_TYPE(gestor)->tp_name);
        }
        if (salida_) {
            valor_ = llamar(entrar.get());
        }
    }
    [[nodiscard]] PyObject* valor() const { return valor_.get(); }

    // 0 when the block ends cleanly (or its exception was swallowed), -1
    // with the exception (the block's, or the one __exit__ raised) pending.
    // __exit__ runs with the block's exception as the one being handled, so
    // that one it raises is chained to it as the statement chains it.
    int cerrar()
    {
        PyObject* pendiente = PyErr_GetRaisedException();
        if (pendiente == nullptr) {
            return llamar(salida_.get(), Py_None, Py_None, Py_None) ? 0 : -1;
        }
        Ref excepcion = Ref::steal(pendiente);
        Ref tipo = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(pendiente)));
        Ref traza = Ref::steal(PyException_GetTraceback(pendiente));
        int tragar = -1;
        {
            EnManejo manejo(pendiente);
            Ref r = llamar(salida_.get(), tipo.get(), pendiente, traza ? traza.get() : Py_None);
            tragar = r ? PyObject_IsTrue(r.get()) : -1;
        }
        if (tragar > 0) {
            return 0;
        }
        if (tragar == 0) {
            PyErr_SetRaisedException(excepcion.release());
        }
        return -1;
    }

    [[nodiscard]] bool abierto() const { return static_cast<bool>(valor_); }

  private:
    Ref salida_;
    Ref valor_;
};

// The same pending error, swallowed when it is an OSError.
bool descartar_oserror()
{
    if (!PyErr_ExceptionMatches(PyExc_OSError)) {
        return false;
    }
    PyErr_Clear();
    return true;
}

// os.path.expandvars(str(valor)), looking `os` up now.
Ref expandir(Funcion* f, PyObject* valor)
{
    Ref os = global(f, t_os);
    Ref path = os ? atributo(os.get(), t_path) : Ref();
    Ref expandvars = path ? atributo(path.get(), t_expandvars) : Ref();
    Ref texto = expandvars ? Ref::steal(PyObject_Str(valor)) : Ref();
    return texto ? llamar(expandvars.get(), texto.get()) : Ref();
}

// winreg.QueryValueEx(clave, nombre) unpacked into (valor, _).
Ref consultar_valor(PyObject* winreg, PyObject* clave, const Texto& nombre)
{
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
    Ref expandida = valor ? expandir(f, valor.get()) : Ref();
    if (expandida) {
        carpeta = std::move(expandida);
        return 0;
    }
    return descartar_oserror() ? 0 : -1;
}

// ProfileImagePath of subkey `sid`: 1 with `ruta` set, 0 when the subkey is
// skipped (an OSError opening, reading or closing it), -1 on other errors.
int leer_perfil(PyObject* winreg, PyObject* clave, PyObject* sid, Ref& ruta)
{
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
    ruta = Ref();
    return descartar_oserror() ? 0 : -1;
}

// Steps inside `with OpenKey(...) as clave:`; 0 or -1 with an exception.
int recorrer(Funcion* f, PyObject* winreg, PyObject* clave, Ref& carpeta, PyObject* perfiles)
{
    if (leer_carpeta(f, winreg, clave, carpeta) < 0) {
        return -1;
    }
    for (long indice = 0;;) {
        Ref numero = Ref::steal(PyLong_FromLong(indice));
        Ref sid = numero ? metodo(winreg, t_EnumKey, clave, numero.get()) : Ref();
        if (!sid) {
            return descartar_oserror() ? 0 : -1; // the end of the list
        }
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
        Ref expandida = path ? expandir(f, ruta.get()) : Ref();
        Ref objeto = expandida ? llamar(path.get(), expandida.get()) : Ref();
        Ref par = objeto ? Ref::steal(PyTuple_Pack(2, sid.get(), objeto.get())) : Ref();
        if (!par || PyList_Append(perfiles, par.get()) < 0) {
            return -1;
        }
    }
}

PyObject* perfiles_del_registro(Funcion* f, PyObject* const*)
{
    Ref winreg = importar(f->globals, t_winreg);
    Ref perfiles = winreg ? Ref::steal(PyList_New(0)) : Ref();
    if (!perfiles) {
        return nullptr;
    }
    PyObject* reg = winreg.get();
    Ref carpeta = Ref::borrow(Py_None);
    Ref raiz = atributo(reg, t_HKEY_LOCAL_MACHINE);
    Ref lectura = raiz ? atributo(reg, t_KEY_READ) : Ref();
    Ref vista = lectura ? atributo(reg, t_KEY_WOW64_64KEY) : Ref();
    Ref acceso = vista ? Ref::steal(PyNumber_Or(lectura.get(), vista.get())) : Ref();
    Ref cero = acceso ? Ref::steal(PyLong_FromLong(0)) : Ref();
    Ref gestor =
        cero ? metodo(reg, t_OpenKey, raiz.get(), t_lista_perfiles.get(), cero.get(), acceso.get()) : Ref();
    int estado = -1;
    if (gestor) {
        Con clave(gestor.get());
        if (clave.abierto()) {
            recorrer(f, reg, clave.valor(), carpeta, perfiles.get());
            estado = clave.cerrar();
        }
    }
    if (estado < 0 && !descartar_oserror()) {
        return nullptr;
    }
    return PyTuple_Pack(2, carpeta.get(), perfiles.get());
}

constexpr Anotacion anot_registro[] = {{"return", "tuple[str | None, list[tuple[str, Path]]]"}};

} // namespace

const DefFuncion def_perfiles_del_registro{"_perfiles_del_registro",
                                           "_perfiles_del_registro",
                                           {},
                                           anot_registro,
                                           perfiles_del_registro,
                                           __FILE__,
                                           __LINE__};

} // namespace logica::habitorio
