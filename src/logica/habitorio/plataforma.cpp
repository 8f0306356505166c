/*
 * Answers platform questions from sys.platform, reached through the module's global `sys` at each
 * call, so a replaced `sys` is seen at once. Each result is 1, 0, or -1 with an exception pending.
 */
#include "habitorio/plataforma.hpp"

#include "habitorio/textos.hpp"

namespace logica::habitorio {

namespace {

LOGICA_TEXTO(t_platform, "platform");
LOGICA_TEXTO(t_win32, "win32");
LOGICA_TEXTO(t_darwin, "darwin");

// sys.platform == plataforma, with `sys` looked up now.
int es_plataforma(Funcion* f, const Texto& plataforma)
{
    Ref sys = global(f, t_sys);
    if (!sys) {
        return -1;
    }
    Ref actual = atributo(sys.get(), t_platform);
    if (!actual) {
        return -1;
    }
    return compara(actual.get(), plataforma.get(), Py_EQ);
}

} // namespace

int es_windows(Funcion* f)
{
    return es_plataforma(f, t_win32);
}

int uid_minimo(Funcion* f, long& minimo)
{
    int darwin = es_plataforma(f, t_darwin);
    if (darwin < 0) {
        return -1;
    }
    // Any nonzero answer from es_plataforma, even an odd one, counts as darwin and gives 500.
    minimo = darwin ? 500 : 1000;
    return 0;
}

} // namespace logica::habitorio
