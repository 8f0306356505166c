// The application's version identity, as module constants.
#include "comun/inicio.hpp"
#include "comun/nombres.hpp"

namespace logica::vitrela {

namespace {

LOGICA_TEXTO(t_datetime, "datetime");
LOGICA_TEXTO(t_date, "date");
LOGICA_TEXTO(t_VITRELA, "VITRELA");
LOGICA_TEXTO(t_version, "1.2");
LOGICA_TEXTO(t_FECHA_LINEA_FUNCIONES, "FECHA_LINEA_FUNCIONES");
LOGICA_TEXTO(t_EMAIL_SOPORTE, "EMAIL_SOPORTE");
// The host application's own address, given to the build (CMakeLists.txt).
LOGICA_TEXTO(t_email, LOGICA_EMAIL_SOPORTE);
LOGICA_TEXTO(t_URL_DESCARGAS, "URL_DESCARGAS");

// Fills the module namespace in order and returns -1 at the first step that fails; entries already
// set stay in the dict.
int vincular(PyObject* modulo)
{
    PyObject* ns = PyModule_GetDict(modulo);
    const Texto* de_datetime[] = {&t_date};
    if (importar_desde(ns, t_datetime, de_datetime, 1) < 0 ||
        PyDict_SetItem(ns, t_VITRELA.get(), t_version.get()) < 0) {
        return -1;
    }
    // The class is taken back from the namespace after the import, so the date called is whatever
    // importar_desde bound there.
    Ref clase = buscar(ns, t_date);
    if (!clase) {
        return -1;
    }
    Ref anio = Ref::steal(PyLong_FromLong(2026));
    if (!anio) {
        return -1;
    }
    Ref mes = Ref::steal(PyLong_FromLong(11));
    if (!mes) {
        return -1;
    }
    Ref dia = Ref::steal(PyLong_FromLong(25));
    if (!dia) {
        return -1;
    }
    // Builds the FECHA_LINEA_FUNCIONES value by calling that class with the three integers above
    // as year, month and day.
    Ref fecha = llamar(clase.get(), anio.get(), mes.get(), dia.get());
    // The || chain stops at the first failed call, so later constants are not set; URL_DESCARGAS
    // gets the shared empty text.
    if (!fecha || PyDict_SetItem(ns, t_FECHA_LINEA_FUNCIONES.get(), fecha.get()) < 0 ||
        PyDict_SetItem(ns, t_EMAIL_SOPORTE.get(), t_email.get()) < 0 ||
        PyDict_SetItem(ns, t_URL_DESCARGAS.get(), t_vacio.get()) < 0) {
        return -1;
    }
    // The empty dict is created last; the module's __test__ entry is only set when creating it
    // succeeded.
    Ref prueba = Ref::steal(PyDict_New());
    return prueba ? PyDict_SetItem(ns, t___test__.get(), prueba.get()) : -1;
}

Inicio inicio{"vitrela", "src.logica.vitrela", vincular};

} // namespace

} // namespace logica::vitrela

PyMODINIT_FUNC PyInit_vitrela()
{
    // Hands Python the module definition built from `inicio`, which ties the name "vitrela" and
    // its qualified name to vincular.
    return logica::definicion<logica::vitrela::inicio>();
}
