// Home folders of the computer's other accounts, from the POSIX account database.
#include "habitorio/cuentas_posix.hpp"

namespace logica::habitorio {

namespace {

LOGICA_TEXTO(t_pw_dir, "pw_dir");
LOGICA_TEXTO(t_var_empty, "/var/empty");
LOGICA_TEXTO(t_dev_null, "/dev/null");
LOGICA_TEXTO(t_nonexistent, "/nonexistent");

// 1 when `hogar` names no usable home of another account: a relative or
// empty text, or one of the placeholder homes. -1 on error.
int hogar_descartado(PyObject* hogar)
{
    if (PyUnicode_CheckExact(hogar)) {
        Py_ssize_t n = PyUnicode_GET_LENGTH(hogar);
        if (n == 0 || PyUnicode_READ_CHAR(hogar, 0) != '/') {
            return 1;
        }
    } else {
        Ref absoluto = metodo(hogar, t_startswith, t_barra.get());
        if (!absoluto) {
            return -1;
        }
        int si = PyObject_IsTrue(absoluto.get());
        if (si <= 0) {
            return si < 0 ? -1 : 1;
        }
    }
    for (const Texto* ficticio : {&t_var_empty, &t_dev_null, &t_nonexistent}) {
        int igual = compara(hogar, ficticio->get(), Py_EQ);
        if (igual != 0) {
            return igual;
        }
    }
    return 0;
}

// 1 when the normalised home is no other account's: the empty text (the
// filesystem root, however it is spelt, which would make every absolute
// path count as that account's) or the caller's own home. -1 on error.
int hogar_propio_o_raiz(PyObject* normalizado, PyObject* propio)
{
    int algo = PyObject_IsTrue(normalizado);
    if (algo <= 0) {
        return algo < 0 ? -1 : 1;
    }
    return compara(normalizado, propio, Py_EQ);
}

// 1 when the entry is skipped before its home is looked at: a system
// account (uid below the minimum) or the running account. -1 on error.
int cuenta_descartada(Funcion* f, PyObject* entrada, PyObject* minimo)
{
    Ref uid = atributo(entrada, t_pw_uid);
    if (!uid) {
        return -1;
    }
    int sistema = compara(uid.get(), minimo, Py_LT);
    if (sistema != 0) {
        return sistema;
    }
    uid = atributo(entrada, t_pw_uid);
    if (!uid) {
        return -1;
    }
    Ref os = global(f, t_os);
    if (!os) {
        return -1;
    }
    Ref propio = metodo(os.get(), t_getuid);
    if (!propio) {
        return -1;
    }
    return compara(uid.get(), propio.get(), Py_EQ);
}

PyObject* hogares_de_otras_cuentas_unix(Funcion* f, PyObject* const* args)
{
    Ref propio, hogares;
    auto preparar = [&] {
        propio = llamar_global(f, t__normalizar, args[0]);
        if (!propio) {
            return -1;
        }
        hogares = Ref::steal(PyList_New(0));
        return hogares ? 0 : -1;
    };
    auto cada = [&](PyObject* entrada, PyObject* minimo) {
        Ref hogar = atributo(entrada, t_pw_dir);
        if (!hogar) {
            return -1;
        }
        int hay = PyObject_IsTrue(hogar.get());
        if (hay < 0) {
            return -1;
        }
        if (hay == 0) {
            hogar = Ref::borrow(t_vacio.get());
        }
        int fuera = cuenta_descartada(f, entrada, minimo);
        if (fuera == 0) {
            fuera = hogar_descartado(hogar.get());
        }
        if (fuera == 0) {
            Ref normalizado = llamar_global(f, t__normalizar, hogar.get());
            if (!normalizado) {
                return -1;
            }
            fuera = hogar_propio_o_raiz(normalizado.get(), propio.get());
        }
        if (fuera != 0) {
            return fuera < 0 ? -1 : 0;
        }
        Ref ruta = llamar_global(f, t_Path, hogar.get());
        if (!ruta) {
            return -1;
        }
        return PyList_Append(hogares.get(), ruta.get());
    };
    return recorrer_cuentas(f, preparar, cada) < 0 ? nullptr : hogares.release();
}

constexpr const char* params_hogares[] = {"propio"};
constexpr Anotacion anot_hogares[] = {{"propio", "Path"}, {"return", "list[Path]"}};

} // namespace

const DefFuncion def_hogares_de_otras_cuentas_unix{
    .nombre = "_hogares_de_otras_cuentas_unix",
    .calificado = "_hogares_de_otras_cuentas_unix",
    .parametros = params_hogares,
    .anotaciones = anot_hogares,
    .cuerpo = hogares_de_otras_cuentas_unix,
    .archivo = __FILE__,
    .linea = __LINE__,
};

} // namespace logica::habitorio
