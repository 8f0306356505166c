"""Many threads at the cached functions while another keeps emptying the caches."""

import sys
import threading
import time

import pytest

from plataforma import BaseDeCuentas, Registro, Seguridad, en_posix, en_windows

HILOS = 8
VUELTAS = 1000  # rounds per worker at least
VACIADOS = 300  # workers go on (up to MAXIMO rounds) until the caches were emptied this often
MAXIMO = 20 * VUELTAS
RUTAS = ["/home/bob/x", "/home/ana/x", "/home/shared/x", "/home/carla", "/tmp", "/srv/carla/y"]


def _martillar(habitorio, rutas=RUTAS):
    """Runs HILOS workers and one cache-clearing thread; returns the maps,
    identifiers and answers seen, the errors, and the number of calls made."""
    errores = []
    vistos = []
    llamadas = [0] * (HILOS + 1)
    parar = threading.Event()
    salida = threading.Barrier(HILOS + 1)

    def trabajador(n):
        propios = []
        try:
            salida.wait()
            vueltas = 0
            while vueltas < VUELTAS or (llamadas[HILOS] < 2 * VACIADOS and vueltas < MAXIMO):
                mapa = habitorio.perfiles_del_equipo()
                sid = habitorio.sid_usuario_actual()
                ident = habitorio.identificador_cuenta_actual()
                respuestas = tuple(mapa.es_de_otra_cuenta(r) for r in rutas)
                llamadas[n] += 3 + len(rutas)
                propios.append((mapa, sid, ident, respuestas))
                vueltas += 1
                if vueltas % 16 == 0:
                    time.sleep(0)  # lets the clearing thread in
        except BaseException as e:  # noqa: BLE001 - every failure is reported
            errores.append(e)
        vistos.extend(propios)

    def vaciador():
        try:
            salida.wait()
            while not parar.is_set():
                habitorio.perfiles_del_equipo.cache_clear()
                habitorio.sid_usuario_actual.cache_clear()
                llamadas[HILOS] += 2
                time.sleep(0)  # hands the interpreter lock to a worker
        except BaseException as e:  # noqa: BLE001
            errores.append(e)

    antes = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        hilos = [threading.Thread(target=trabajador, args=(n,)) for n in range(HILOS)]
        limpiador = threading.Thread(target=vaciador)
        for h in [*hilos, limpiador]:
            h.start()
        for h in hilos:
            h.join()
        parar.set()
        limpiador.join()
    finally:
        sys.setswitchinterval(antes)
    return vistos, errores, llamadas


def _comprobar(vistos, errores, llamadas, escenario):
    assert errores == []
    assert len(vistos) >= HILOS * VUELTAS
    mapa0, sid0, ident0, resp0 = vistos[0]
    distintos = {id(m) for m, *_ in vistos}
    for mapa, sid, ident, resp in vistos:
        assert mapa == mapa0 and sid == sid0 and ident == ident0 and resp == resp0
    print(
        f"\n{escenario}: {sum(llamadas[:HILOS])} calls from {HILOS} threads, "
        f"{llamadas[HILOS]} cache_clear() calls, {len(distintos)} distinct map objects"
    )
    return mapa0, ident0, resp0


def test_hilos_maquina_real(habitorio, capsys):
    vistos, errores, llamadas = _martillar(habitorio)
    _, ident, _ = _comprobar(vistos, errores, llamadas, f"{sys.platform} (this machine)")
    assert ident.startswith("S-1-" if sys.platform == "win32" else "uid:")
    with capsys.disabled():
        print(capsys.readouterr().out, end="")


@pytest.mark.parametrize("plataforma_", ["win32", "linux"])
def test_hilos_con_sustitutos(habitorio, monkeypatch, capsys, plataforma_):
    if plataforma_ == "win32":
        registro = Registro(
            carpeta=r"C:\Users",
            perfiles=[("S-1-5-18", r"C:\Windows\system32\config\systemprofile"), ("S-1-2", r"C:\Users\bob")],
        )
        en_windows(
            monkeypatch, habitorio, registro=registro, seguridad=Seguridad(sid="S-1-1"), hogar=r"C:\Users\Ana"
        )
        rutas = [r"C:\Users\Bob\x", r"C:\Users\Ana", r"C:\Users\Public", r"D:\x", r"C:\Users\Carla"]
        esperado = (True, False, False, False, True)
    else:
        cuentas = BaseDeCuentas([(1000, "/home/ana"), (1001, "/home/bob"), (1002, "/srv/carla")])
        en_posix(monkeypatch, habitorio, cuentas, uid=1000, hogar="/home/ana")
        rutas = RUTAS
        esperado = (True, False, False, True, False, True)
    vistos, errores, llamadas = _martillar(habitorio, rutas)
    _, ident, respuestas = _comprobar(vistos, errores, llamadas, f"stand-ins, {plataforma_}")
    assert respuestas == esperado
    assert ident == ("S-1-1" if plataforma_ == "win32" else "uid:1000")
    with capsys.disabled():
        print(capsys.readouterr().out, end="")
