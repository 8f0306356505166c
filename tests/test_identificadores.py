"""Account identifiers: the running account's SID or uid, and the computer's accounts."""

import gc
import os
import sys
from pathlib import Path

import pytest

from plataforma import BaseDeCuentas, Seguridad, UidCambiante, en_posix, en_windows

SID = "S-1-5-21-1004336348-1177238915-682003330-1001"


class Fallo(Exception):
    pass


def test_sid_consulta_el_token_y_guarda_el_resultado(habitorio, monkeypatch):
    seg = Seguridad(sid=SID)
    en_windows(monkeypatch, habitorio, seguridad=seg)
    sid = habitorio.sid_usuario_actual()
    assert sid == SID
    token = seg.tokens[0]()
    assert token is None  # nothing keeps the token once the call is over
    assert seg.llamadas == [
        ("GetCurrentProcess", ()),
        ("OpenProcessToken", (Seguridad.PROCESO, Seguridad.TOKEN_QUERY)),
        ("GetTokenInformation", ("token 0", Seguridad.TokenUser)),
        ("ConvertSidToStringSid", (("PySID", SID),)),
    ]
    antes = len(seg.llamadas)
    assert habitorio.sid_usuario_actual() is sid
    assert habitorio.identificador_cuenta_actual() is sid
    assert len(seg.llamadas) == antes


@pytest.mark.parametrize(
    "seguridad, faltan",
    [
        pytest.param(None, ("win32api", "win32security"), id="sin-modulos"),
        pytest.param(Seguridad(), ("win32security",), id="sin-win32security"),
        pytest.param(Seguridad(), ("win32api",), id="sin-win32api"),
        pytest.param(Seguridad(ausentes={"TOKEN_QUERY"}), (), id="sin-TOKEN_QUERY"),
        pytest.param(Seguridad(ausentes={"ConvertSidToStringSid"}), (), id="sin-Convert"),
        pytest.param(Seguridad(fallos={"GetCurrentProcess": OSError(5, "x")}), (), id="GetCurrentProcess"),
        pytest.param(Seguridad(fallos={"OpenProcessToken": Fallo("denied")}), (), id="OpenProcessToken"),
        pytest.param(Seguridad(fallos={"GetTokenInformation": MemoryError()}), (), id="GetTokenInformation"),
        pytest.param(Seguridad(fallos={"ConvertSidToStringSid": ValueError()}), (), id="ConvertSid"),
        pytest.param(Seguridad(informacion=()), (), id="informacion-vacia"),
        pytest.param(Seguridad(informacion=7), (), id="informacion-no-secuencia"),
    ],
)
def test_sid_fallo_da_none_y_se_guarda(habitorio, monkeypatch, seguridad, faltan):
    en_windows(monkeypatch, habitorio, seguridad=seguridad)
    for nombre in faltan:
        monkeypatch.setitem(sys.modules, nombre, None)
    assert habitorio.sid_usuario_actual() is None
    assert habitorio.identificador_cuenta_actual() is None
    assert habitorio.sid_usuario_actual.cache_info().currsize == 1
    if seguridad is not None:
        if faltan:
            # A module that cannot be imported ends the query before any call.
            assert seguridad.llamadas == []
        llamadas = len(seguridad.llamadas)
        habitorio.sid_usuario_actual()
        assert len(seguridad.llamadas) == llamadas
        for error in seguridad.fallos.values():
            error.__traceback__ = None  # its frames would hold the token
        gc.collect()
        assert all(t() is None for t in seguridad.tokens)


def test_sid_elemento_cero_por_indice(habitorio, monkeypatch):
    # Element 0 is taken as `resultado[0]` takes it, also from a mapping.
    seg = Seguridad(informacion={0: ("PySID", SID)})
    en_windows(monkeypatch, habitorio, seguridad=seg)
    assert habitorio.sid_usuario_actual() == SID


def test_sid_interrupcion_pasa_y_no_se_guarda(habitorio, monkeypatch):
    seg = Seguridad(fallos={"GetTokenInformation": KeyboardInterrupt()})
    en_windows(monkeypatch, habitorio, seguridad=seg)
    with pytest.raises(KeyboardInterrupt):
        habitorio.sid_usuario_actual()
    assert habitorio.sid_usuario_actual.cache_info().currsize == 0
    del seg.fallos["GetTokenInformation"]
    assert habitorio.sid_usuario_actual() == SID


def test_sid_fuera_de_windows_no_importa_nada(habitorio, monkeypatch):
    seg = Seguridad()
    api, seguridad = seg.modulos()
    monkeypatch.setitem(sys.modules, "win32api", api)
    monkeypatch.setitem(sys.modules, "win32security", seguridad)
    for nombre in ("linux", "darwin", "cygwin", "Win32"):
        habitorio.sid_usuario_actual.cache_clear()
        en_posix(monkeypatch, habitorio, nombre=nombre)
        assert habitorio.sid_usuario_actual() is None
    assert seg.llamadas == []


class UidConFormato(int):
    """An int whose format() differs from its str()."""

    def __format__(self, especificacion):
        return "formato"


class UidConTexto(int):
    def __str__(self):
        return "texto"


@pytest.mark.parametrize(
    "uid, texto",
    [
        (0, "uid:0"),
        (1000, "uid:1000"),
        (4294967294, "uid:4294967294"),
        (UidConFormato(1001), "uid:1001"),
        (UidConTexto(1002), "uid:texto"),
    ],
)
def test_identificador_posix_es_uid(habitorio, monkeypatch, uid, texto):
    sistema = en_posix(monkeypatch, habitorio, uid=uid)
    assert habitorio.identificador_cuenta_actual() == texto
    assert sistema.consultas_uid == 1
    # The identifiers of every account are written the same way.
    en_posix(monkeypatch, habitorio, BaseDeCuentas([(uid, "/home/x")]), uid=0)
    assert habitorio.identificadores_cuentas_del_equipo() == ({texto} if uid >= 1000 else None)


def test_identificador_real_y_sin_guarda_en_posix(habitorio, monkeypatch):
    if sys.platform == "win32":
        import win32api
        import win32security

        token = win32security.OpenProcessToken(win32api.GetCurrentProcess(), win32security.TOKEN_QUERY)
        sid = win32security.GetTokenInformation(token, win32security.TokenUser)[0]
        propio = win32security.ConvertSidToStringSid(sid)
    else:
        propio = f"uid:{os.getuid()}"
    assert habitorio.identificador_cuenta_actual() == propio
    en_posix(monkeypatch, habitorio, uid=Fallo("getuid"))
    with pytest.raises(Fallo):
        habitorio.identificador_cuenta_actual()


@pytest.mark.parametrize("respuesta", [SID, None, "S-1-5-18 "])
def test_identificador_windows_llama_al_nombre_del_modulo(habitorio, monkeypatch, respuesta):
    en_windows(monkeypatch, habitorio)
    llamadas = []

    def sustituto():
        llamadas.append(1)
        return respuesta

    monkeypatch.setattr(habitorio, "sid_usuario_actual", sustituto)
    assert habitorio.identificador_cuenta_actual() is respuesta
    assert habitorio.identificador_cuenta_actual() is respuesta
    assert len(llamadas) == 2
    monkeypatch.setattr(habitorio, "sid_usuario_actual", _lanza(Fallo()))
    with pytest.raises(Fallo):
        habitorio.identificador_cuenta_actual()


@pytest.mark.parametrize(
    "nombre, uids, esperado",
    [
        ("linux", [0, 999, 1000, 1001, 60000, 65534], {"uid:1000", "uid:1001", "uid:60000", "uid:65534"}),
        ("darwin", [0, 499, 500, 501], {"uid:500", "uid:501"}),
        ("freebsd", [499, 500, 501, 1000], {"uid:1000"}),
        ("linux", [1001, 1001, 1002], {"uid:1001", "uid:1002"}),
        ("linux", [0, 1, 999], None),
        ("linux", [], None),
    ],
)
def test_cuentas_posix_umbral(habitorio, monkeypatch, nombre, uids, esperado):
    # The running account (uid 1000) is counted like any other.
    en_posix(
        monkeypatch, habitorio, BaseDeCuentas([(u, f"/home/u{u}") for u in uids]), uid=1000, nombre=nombre
    )
    assert habitorio.identificadores_cuentas_del_equipo() == esperado


def test_cuentas_escribe_la_segunda_lectura_del_uid(habitorio, monkeypatch):
    cuenta = UidCambiante((1500, 2000), "/home/x")
    en_posix(monkeypatch, habitorio, BaseDeCuentas([cuenta]))
    assert habitorio.identificadores_cuentas_del_equipo() == {"uid:2000"}
    assert cuenta.lecturas == 2


def test_cuentas_cada_llamada_da_un_conjunto_nuevo(habitorio, monkeypatch):
    en_posix(monkeypatch, habitorio, BaseDeCuentas([(1001, "/home/a")]))
    primero = habitorio.identificadores_cuentas_del_equipo()
    primero.add("uid:0")
    segundo = habitorio.identificadores_cuentas_del_equipo()
    assert type(segundo) is set and segundo == {"uid:1001"} and segundo is not primero


def test_cuentas_windows_del_registro(habitorio, monkeypatch):
    en_windows(monkeypatch, habitorio)
    perfiles = [
        ("S-1-5-18", Path("C:/Windows/system32/config/systemprofile")),
        ("S-1-5-19", Path("C:/Windows/ServiceProfiles/LocalService")),
        (SID, Path("C:/Users/ana")),
        (SID, Path("C:/Users/ana2")),
        ("s-1-5-21-x", Path("C:/Users/x")),
    ]
    monkeypatch.setattr(habitorio, "_perfiles_del_registro", lambda: (None, perfiles))
    ids = habitorio.identificadores_cuentas_del_equipo()
    assert ids == {"S-1-5-18", "S-1-5-19", SID, "s-1-5-21-x"}
    ids.clear()
    assert habitorio.identificadores_cuentas_del_equipo() == {"S-1-5-18", "S-1-5-19", SID, "s-1-5-21-x"}
    # Any iterable of pairs will do, and the folder is not looked at.
    monkeypatch.setattr(habitorio, "_perfiles_del_registro", lambda: ["C:", iter([["S-1", None]])])
    assert habitorio.identificadores_cuentas_del_equipo() == {"S-1"}


def _lanza(error):
    def f(*args):
        raise error

    return f


def _un_par_y_un_fallo():
    # Profiles whose iteration fails after a good pair.
    yield ("S-1", Path("a"))
    raise Fallo("a medias")


@pytest.mark.parametrize(
    "fuente",
    [
        pytest.param(lambda: ("C:", []), id="lista-vacia"),
        pytest.param(_lanza(OSError(5, "denied")), id="oserror"),
        pytest.param(_lanza(Fallo()), id="otra-exception"),
        pytest.param(_lanza(ModuleNotFoundError("winreg")), id="sin-winreg"),
        pytest.param(lambda: ("C:", [], []), id="tres-miembros"),
        pytest.param(lambda: None, id="none"),
        pytest.param(lambda: ("C:", [("S-1", Path("a")), ("S-2",)]), id="par-corto"),
        pytest.param(lambda: ("C:", [("S-1", Path("a")), ("S-2", Path("b"), 3)]), id="par-largo"),
        pytest.param(lambda: ("C:", [(["no", "hashable"], Path("a"))]), id="sid-no-hashable"),
        pytest.param(lambda: ("C:", 5), id="no-iterable"),
        pytest.param(lambda: ("C:", _un_par_y_un_fallo()), id="a-medias"),
    ],
)
def test_cuentas_windows_fallos_dan_none(habitorio, monkeypatch, fuente):
    en_windows(monkeypatch, habitorio)
    monkeypatch.setattr(habitorio, "_perfiles_del_registro", fuente)
    assert habitorio.identificadores_cuentas_del_equipo() is None


@pytest.mark.parametrize(
    "preparar",
    [
        pytest.param(lambda m, mp: en_posix(mp, m, None), id="sin-pwd"),
        pytest.param(lambda m, mp: en_posix(mp, m, BaseDeCuentas(fallo=PermissionError())), id="getpwall"),
        pytest.param(
            lambda m, mp: en_posix(mp, m, BaseDeCuentas([(1001, "/a"), ("x", "/b")])), id="uid-no-comparable"
        ),
        pytest.param(lambda m, mp: mp.setattr(m, "sys", object()), id="sin-platform"),
        pytest.param(
            lambda m, mp: en_posix(mp, m, BaseDeCuentas([(1001, "/a")], fallo=Fallo(), a_medias=True)),
            id="a-medias",
        ),
    ],
)
def test_cuentas_posix_fallos_dan_none(habitorio, monkeypatch, preparar):
    preparar(habitorio, monkeypatch)
    assert habitorio.identificadores_cuentas_del_equipo() is None


@pytest.mark.parametrize("plataforma_", ["win32", "linux"])
def test_cuentas_baseexception_pasa(habitorio, monkeypatch, plataforma_):
    if plataforma_ == "win32":
        en_windows(monkeypatch, habitorio)
        monkeypatch.setattr(habitorio, "_perfiles_del_registro", _lanza(KeyboardInterrupt()))
    else:
        en_posix(monkeypatch, habitorio, BaseDeCuentas(fallo=SystemExit(3)))
    with pytest.raises((KeyboardInterrupt, SystemExit)):
        habitorio.identificadores_cuentas_del_equipo()
