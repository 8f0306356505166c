// Path texts without pure path objects. The rules below are pathlib's own
// (CPython 3.13): how a pure path splits a text into drive, root and
// segments, and how it writes them back; the differential tests compare the
// two on every kind of input.
#include "habitorio/ruta_rapida.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "habitorio/habitorio.hpp"

namespace logica::habitorio {

std::uint64_t cambios_vigilados = 0;

namespace {

Texto t_pathlib{"pathlib"};
Texto t_pathlib_local{"pathlib._local"};
Texto t_PurePosixPath{"PurePosixPath"};
Texto t_PureWindowsPath{"PureWindowsPath"};
Texto t_PosixPath{"PosixPath"};
Texto t_WindowsPath{"WindowsPath"};
Texto t_name{"name"};
Texto t_casefold{"casefold"};

enum class Reglas { posix, windows };

// An object of pathlib's recognised by identity. The weak reference tells
// whether the object at that address is still the one seen, without keeping
// it alive or changing its reference count.
struct Conocido {
    PyObject* objeto = nullptr;
    PyObject* debil = nullptr;

    [[nodiscard]] bool es(PyObject* o) const noexcept
    {
        if (o != objeto || o == nullptr) {
            return false;
        }
        PyObject* vivo = nullptr;
        if (PyWeakref_GetRef(debil, &vivo) != 1) {
            return false;
        }
        Py_DECREF(vivo);
        return vivo == o;
    }

    bool recordar(PyObject* o) noexcept
    {
        debil = PyWeakref_NewRef(o, nullptr);
        objeto = debil != nullptr ? o : nullptr;
        return debil != nullptr;
    }

    void olvidar() noexcept
    {
        Py_CLEAR(debil);
        objeto = nullptr;
    }
};

// Dictionaries whose entries the fast paths remember: the module namespace
// and the `os` module's. A dict watcher counts every change made to them, so
// a remembered entry is used only while the count has not moved since it was
// read; until then the dict still holds it, and a fresh look-up would find
// the very same object.
int vigilante_ = -1; // the watcher's id; -2 when the interpreter has none left

int al_cambiar(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) noexcept
{
    ++cambios_vigilados;
    return 0;
}

bool vigilar(PyObject* dict) noexcept
{
    if (vigilante_ == -1) {
        vigilante_ = PyDict_AddWatcher(al_cambiar);
        if (vigilante_ < 0) {
            PyErr_Clear();
            vigilante_ = -2;
        }
    }
    if (vigilante_ < 0 || PyDict_Watch(vigilante_, dict) < 0) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// dict[nombre] into `valor`: 1 when there, 0 when not, -1 on error.
int leer(PyObject* dict, const Texto& nombre, Recordado& r, Ref& valor)
{
    if (r.vigente(dict)) {
        valor = Ref::borrow(r.valor);
        return 1;
    }
    r.dict = nullptr;
    bool vigilado = vigilar(dict);
    std::uint64_t antes = cambios_vigilados; // a look-up that changes the dict must not be remembered
    int hay = PyDict_GetItemRef(dict, nombre.get(), valor.salida());
    if (hay > 0 && vigilado) {
        r = {dict, antes, valor.get()};
    }
    return hay;
}

// pathlib's pure path classes, its concrete ones, and the `os` module whose
// `name` decides which rules pathlib.PurePath() follows. Filled on first use
// from the modules already imported; the process has one interpreter.
struct Pathlib {
    bool listo = false;
    Conocido pure, pure_posix, pure_windows, posix_path, windows_path, os;
};

Pathlib pathlib_;

// `nombre` of `modulo` when it is a class, else an empty Ref (no exception).
Ref clase_de(PyObject* modulo, const Texto& nombre)
{
    Ref c;
    if (PyObject_GetOptionalAttr(modulo, nombre.get(), c.salida()) < 0 || !c || !PyType_Check(c.get())) {
        PyErr_Clear();
        return {};
    }
    return c;
}

const Pathlib& pathlib()
{
    Pathlib& p = pathlib_;
    if (p.listo) {
        return p;
    }
    // Only what is already in sys.modules: this never imports anything.
    Ref modulo = Ref::steal(PyImport_GetModule(t_pathlib.get()));
    Ref local = modulo ? Ref::steal(PyImport_GetModule(t_pathlib_local.get())) : Ref();
    Ref os;
    if (local && PyObject_GetOptionalAttr(local.get(), t_os.get(), os.salida()) < 0) {
        os = Ref();
    }
    PyErr_Clear();
    if (!modulo) {
        return p;
    }
    Ref clases[] = {clase_de(modulo.get(), t_PurePath), clase_de(modulo.get(), t_PurePosixPath),
                    clase_de(modulo.get(), t_PureWindowsPath), clase_de(modulo.get(), t_PosixPath),
                    clase_de(modulo.get(), t_WindowsPath)};
    Conocido* destinos[] = {&p.pure, &p.pure_posix, &p.pure_windows, &p.posix_path, &p.windows_path};
    bool bien = true;
    for (size_t i = 0; i < std::size(clases) && bien; ++i) {
        bien = clases[i] && destinos[i]->recordar(clases[i].get());
    }
    // Without pathlib's own `os` module only the two explicit classes qualify.
    if (bien && os && PyModule_CheckExact(os.get()) && !p.os.recordar(os.get())) {
        bien = false;
    }
    if (!bien) {
        PyErr_Clear();
        for (Conocido* d : destinos) {
            d->olvidar();
        }
        p.os.olvidar();
        return p;
    }
    p.listo = true;
    return p;
}

// The rules pathlib.PurePath() picks at this moment: os.name, read as
// PurePath.__new__ reads it. False when that cannot be told without running
// other code.
bool reglas_de_purepath(const Pathlib& p, Reglas& reglas, bool& vigilado)
{
    static Recordado os_name;
    PyObject* os = p.os.objeto;
    if (!p.os.es(os)) {
        return false;
    }
    PyObject* dict = PyModule_GetDict(os);
    Ref nombre;
    if (dict == nullptr || leer(dict, t_name, os_name, nombre) <= 0 || !PyUnicode_CheckExact(nombre.get())) {
        PyErr_Clear();
        return false;
    }
    vigilado = os_name.vigente(dict);
    bool nt = PyUnicode_GET_LENGTH(nombre.get()) == 2 && PyUnicode_READ_CHAR(nombre.get(), 0) == 'n' &&
              PyUnicode_READ_CHAR(nombre.get(), 1) == 't';
    reglas = nt ? Reglas::windows : Reglas::posix;
    return true;
}

// The rules of the pure path class `clase`: false when it is none of
// pathlib's own. What a class bound in the watched namespace was found to be
// holds until a watched dict changes.
bool reglas_de(const Pathlib& p, PyObject* clase, bool vigilada, Reglas& reglas)
{
    static struct {
        PyObject* clase = nullptr;
        std::uint64_t cambios = 0;
        bool propia = false;
        Reglas reglas = Reglas::posix;
    } visto;
    if (vigilada && visto.clase == clase && visto.cambios == cambios_vigilados) {
        reglas = visto.reglas;
        return visto.propia;
    }
    std::uint64_t antes = cambios_vigilados;
    bool estable = true;
    bool propia = true;
    reglas = Reglas::posix;
    if (p.pure_posix.es(clase)) {
        reglas = Reglas::posix;
    } else if (p.pure_windows.es(clase)) {
        reglas = Reglas::windows;
    } else {
        propia = p.pure.es(clase) && reglas_de_purepath(p, reglas, estable);
    }
    visto.clase = nullptr;
    if (vigilada && estable) {
        visto = {clase, antes, propia, reglas};
    }
    return propia;
}

// Lowers A-Z in eight ASCII characters: a byte gets its 0x20 bit when it is
// at least 'A' and not above 'Z'. For ASCII, lowering is exactly what case
// folding does.
constexpr std::uint64_t bajar_palabra(std::uint64_t x) noexcept
{
    constexpr std::uint64_t unos = 0x0101010101010101u;
    std::uint64_t desde_a = x + (0x80 - 'A') * unos;
    std::uint64_t tras_z = x + (0x7f - 'Z') * unos;
    return x | ((desde_a & ~tras_z & 0x80 * unos) >> 2);
}

// Lowers an ASCII text in place.
void bajar_ascii(Py_UCS1* p, Py_ssize_t n) noexcept
{
    Py_ssize_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + k, 8);
        x = bajar_palabra(x);
        std::memcpy(p + k, &x, 8);
    }
    for (; k < n; ++k) {
        if (p[k] >= 'A' && p[k] <= 'Z') {
            p[k] = static_cast<Py_UCS1>(p[k] + ('a' - 'A'));
        }
    }
}

// The output being written.
template <class C> struct Escritor {
    C* p;
    Py_ssize_t n = 0;

    void poner(C c) noexcept { p[n++] = c; }
    void barra() noexcept { p[n++] = static_cast<C>('/'); }
    void quitar_barras_finales() noexcept
    {
        while (n > 0 && p[n - 1] == '/') {
            --n;
        }
    }
};

template <class C> bool es_separador_windows(C c) noexcept
{
    return c == '/' || c == '\\';
}

// Whether `c` followed by ":" makes a drive. Windows itself splits a path
// in UTF-16, where a character beyond U+FFFF takes two units and the colon
// is then not the second; pathlib there uses that splitting, elsewhere its
// own, which counts characters.
template <class C> bool antes_de_unidad(C c) noexcept
{
#ifdef _WIN32
    return static_cast<Py_UCS4>(c) <= 0xFFFF;
#else
    static_cast<void>(c);
    return true;
#endif
}

template <class C, bool Windows> bool es_separador(C c) noexcept
{
    if constexpr (Windows) {
        return es_separador_windows(c);
    } else {
        return c == '/';
    }
}

// Appends the segments of s[i:n] that are neither empty nor ".", joined by
// "/"; the first one is preceded by "./" when `marcar_unidad` holds and it
// looks like a drive ("X:..."), as pathlib writes a relative path whose first
// segment would otherwise read as one. Copies while it scans, and takes a
// "." back once it turns out to be one. (The cursor is a local so that the
// stores, which may alias anything, do not force it back to memory.)
template <class C, bool Windows>
void segmentos(const C* s, Py_ssize_t i, Py_ssize_t n, bool marcar_unidad, Escritor<C>& w) noexcept
{
    C* o = w.p + w.n;
    bool primero = true;
    while (i < n) {
        if (es_separador<C, Windows>(s[i])) {
            ++i;
            continue;
        }
        C* marca = o;
        if (primero) {
            if (marcar_unidad && i + 1 < n && s[i + 1] == ':' && antes_de_unidad(s[i])) {
                *o++ = static_cast<C>('.');
                *o++ = static_cast<C>('/');
            }
        } else {
            *o++ = static_cast<C>('/');
        }
        Py_ssize_t inicio = i;
        for (C c; i < n && !es_separador<C, Windows>(c = s[i]); ++i) {
            *o++ = c;
        }
        if (i - inicio == 1 && s[inicio] == '.') {
            o = marca;
        } else {
            primero = false;
        }
    }
    w.n = o - w.p;
}

// POSIX rules. A root of exactly two slashes is kept, one or three and more
// give one; segments that are empty or "." go; the empty path is ".".
template <class C> Py_ssize_t normalizar_posix(const C* s, Py_ssize_t n, C* salida) noexcept
{
    Escritor<C> w{salida};
    Py_ssize_t i = 0;
    if (n > 0 && s[0] == '/') {
        bool dos = n >= 2 && s[1] == '/' && !(n >= 3 && s[2] == '/');
        i = dos ? 2 : 1;
        w.barra();
        if (dos) {
            w.barra();
        }
    }
    segmentos<C, false>(s, i, n, false, w);
    if (w.n == 0) {
        w.poner('.');
    }
    w.quitar_barras_finales();
    return w.n;
}

// Windows rules, with both separators the same. The drive is a letter pair
// "X:" (any character before the colon), or for a path that starts with two
// separators everything up to the separator after the second component
// (after "\\?\UNC\", in any case, the components start there instead). The
// drive is copied as written, separators made "/". (pathlib also gives a
// root to a drive that is the whole path, such as \\server\share; that root
// would be the last character, and the final strip takes it away.)
template <class C> Py_ssize_t normalizar_windows(const C* s, Py_ssize_t n, C* salida) noexcept
{
    Escritor<C> w{salida};
    if (n == 0) {
        w.poner('.');
        return w.n;
    }
    auto sep = [&](Py_ssize_t i) { return i < n && es_separador_windows(s[i]); };
    auto siguiente = [&](Py_ssize_t i) {
        while (i < n && !es_separador_windows(s[i])) {
            ++i;
        }
        return i;
    };
    Py_ssize_t unidad = 0; // length of the drive
    Py_ssize_t resto = 0;  // where the segments start
    bool raiz = false;
    if (sep(0)) {
        if (sep(1)) {
            bool unc = n >= 8 && s[2] == '?' && sep(3) && (s[4] == 'U' || s[4] == 'u') &&
                       (s[5] == 'N' || s[5] == 'n') && (s[6] == 'C' || s[6] == 'c') && sep(7);
            Py_ssize_t primero = siguiente(unc ? 8 : 2);
            Py_ssize_t segundo = primero < n ? siguiente(primero + 1) : n;
            if (segundo < n) {
                unidad = segundo;
                raiz = true;
                resto = segundo + 1;
            } else {
                unidad = n;
                resto = n;
            }
        } else {
            raiz = true;
            resto = 1;
        }
    } else if (n >= 2 && s[1] == ':' && antes_de_unidad(s[0])) {
        unidad = 2;
        raiz = sep(2);
        resto = raiz ? 3 : 2;
    }
    for (Py_ssize_t i = 0; i < unidad; ++i) {
        if (sep(i)) {
            w.barra();
        } else {
            w.poner(s[i]);
        }
    }
    if (raiz) {
        w.barra();
    }
    segmentos<C, true>(s, resto, n, unidad == 0 && !raiz, w);
    if (w.n == 0) {
        w.poner('.');
    }
    w.quitar_barras_finales();
    return w.n;
}

// 0x80 in each byte of `x` equal to `c`; every byte of `x` below 0x80.
constexpr std::uint64_t bytes_iguales(std::uint64_t x, Py_UCS1 c) noexcept
{
    constexpr std::uint64_t unos = 0x0101010101010101u;
    std::uint64_t t = x ^ (c * unos); // 0 where equal, below 0x80 everywhere
    return ~(t + 0x7f * unos) & 0x80 * unos;
}

// The common case of an ASCII text already in normal form but for its case
// and (on Windows) its backslashes: a single root or none, a drive "X:" on
// Windows, no empty segment, no segment starting with "." and no trailing
// separator. Its normal form is the text itself, lowered, with "/" for every
// separator, written to `o` here eight characters at a time. False (with `o`
// half-written) as soon as the text needs the full rules.
template <bool Windows> bool copiar_limpio(const Py_UCS1* s, Py_ssize_t n, Py_UCS1* o) noexcept
{
    if constexpr (std::endian::native != std::endian::little) {
        return false; // the byte masks below read a word's first character as its low byte
    }
    if (n == 0 || es_separador<Py_UCS1, Windows>(s[n - 1])) {
        return false;
    }
    // Bit 7 of each byte that starts a segment, beyond those after a separator.
    std::uint64_t inicio = 0x80;
    if constexpr (Windows) {
        if (n >= 2 && s[1] == ':' && !es_separador_windows(s[0])) {
            inicio |= std::uint64_t{0x80} << 16; // after the drive "X:"
        }
    }
    std::uint64_t arrastre = 0; // 0x80 when the previous word ended with a separator
    for (Py_ssize_t k = 0; k < n; k += 8) {
        // Whole words are read as they are; the last few characters come
        // from the text's final eight (or one by one when it is shorter), so
        // that nothing past its end is read. The zero bytes above them match
        // nothing, and `o` has room for whole words.
        std::uint64_t x = 0;
        Py_ssize_t quedan = n - k;
        if (quedan >= 8) {
            std::memcpy(&x, s + k, 8);
        } else if (n >= 8) {
            std::memcpy(&x, s + n - 8, 8);
            x >>= 8 * (8 - quedan);
        } else {
            for (Py_ssize_t j = quedan - 1; j >= 0; --j) {
                x = (x << 8) | s[k + j];
            }
        }
        std::uint64_t invertidas = Windows ? bytes_iguales(x, '\\') : 0;
        std::uint64_t separadores = bytes_iguales(x, '/') | invertidas;
        std::uint64_t tras_separador = (separadores << 8) | arrastre;
        if ((separadores & tras_separador) != 0 || (bytes_iguales(x, '.') & (tras_separador | inicio)) != 0) {
            return false;
        }
        arrastre = separadores >> 56;
        inicio = 0;
        x = bajar_palabra(x) ^ ((invertidas >> 7) * ('\\' ^ '/'));
        std::memcpy(o + k, &x, 8);
    }
    return true;
}

template <class C> bool tiene_sustitutos(const C* s, Py_ssize_t n) noexcept
{
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// Whether every ":" of s comes after an ASCII character (or first).
template <class C> bool dos_puntos_tras_ascii(const C* s, Py_ssize_t n) noexcept
{
    for (Py_ssize_t i = 1; i < n; ++i) {
        if (s[i] == ':' && s[i - 1] > 0x7F) {
            return false;
        }
    }
    return true;
}

// a[inicio:fin] == b for an exact str `b`.
bool segmento_igual(const Vista& a, Py_ssize_t inicio, Py_ssize_t fin, PyObject* b) noexcept
{
    return PyUnicode_GET_LENGTH(b) == fin - inicio && iguales_desde(a, inicio, vista(b));
}

// The members of the frozenset last asked about: exact str, borrowed from it
// while the namespace that holds it is unchanged.
struct Compartidas {
    PyObject* conjunto = nullptr;
    std::uint64_t cambios = 0;
    bool utilizable = false;
    PyObject* miembros[8] = {};
    Py_ssize_t cuantos = 0;
};

Compartidas compartidas_;

// Reads a frozenset's members once; leaves it unusable when they are not
// all exact str or too many to go through one by one.
void recordar_compartidas(PyObject* conjunto)
{
    Compartidas& c = compartidas_;
    c = {conjunto, cambios_vigilados, false, {}, 0};
    if (PySet_GET_SIZE(conjunto) > static_cast<Py_ssize_t>(std::size(c.miembros))) {
        return;
    }
    Ref it = Ref::steal(PyObject_GetIter(conjunto));
    if (!it) {
        PyErr_Clear();
        c.conjunto = nullptr;
        return;
    }
    while (Ref miembro = Ref::steal(PyIter_Next(it.get()))) {
        if (!PyUnicode_CheckExact(miembro.get()) ||
            c.cuantos == static_cast<Py_ssize_t>(std::size(c.miembros))) {
            return;
        }
        c.miembros[c.cuantos++] = miembro.get(); // the frozenset keeps it alive
    }
    if (PyErr_Occurred()) {
        PyErr_Clear();
        c.conjunto = nullptr;
        return;
    }
    c.utilizable = true;
}

} // namespace

Global g_PurePath{t_PurePath};
Global g__normalizar{t__normalizar};
Global g__esta_en{t__esta_en};
Global g_CARPETAS_COMPARTIDAS{t_CARPETAS_COMPARTIDAS};

Ref Global::buscar(Funcion* f)
{
    Ref valor;
    int hay = habitorio::leer(f->globals, nombre_, recordado_, valor);
    // Not in the namespace: the builtins, or the NameError.
    return hay == 0 ? global(f, nombre_) : std::move(valor);
}

RutaNormal::~RutaNormal()
{
    if (propia_ != nullptr) {
        PyMem_Free(propia_);
    }
}

// Room for `n` characters of width C, kept until the RutaNormal goes. (The
// normal form is never longer than its text plus two.)
template <class C> C* RutaNormal::sitio(Py_ssize_t n)
{
    auto bytes = static_cast<size_t>(n) * sizeof(C);
    if (bytes <= sizeof(local_)) {
        return reinterpret_cast<C*>(local_);
    }
    PyMem_Free(propia_);
    propia_ = PyMem_Malloc(bytes);
    if (propia_ == nullptr) {
        PyErr_NoMemory();
    }
    return static_cast<C*>(propia_);
}

// The normal form of s (the characters of `texto`) into our own room,
// lowered when the text is ASCII.
template <class C> Atajo RutaNormal::escribir(PyObject* texto, const C* s, bool windows)
{
    Py_ssize_t n = PyUnicode_GET_LENGTH(texto);
    C* m = sitio<C>(n + 2);
    if (m == nullptr) {
        return Atajo::error;
    }
    Py_ssize_t largo = windows ? normalizar_windows(s, n, m) : normalizar_posix(s, n, m);
    if constexpr (sizeof(C) == 1) {
        if (ascii_) {
            bajar_ascii(m, largo);
        }
    }
    vista_ = {m, largo, static_cast<int>(sizeof(C))};
    entrada_ = texto;
    es_texto_ = true;
    return Atajo::hecho;
}

template <class C> Atajo RutaNormal::normalizar_de(PyObject* texto, const C* s, bool windows)
{
    Py_ssize_t n = PyUnicode_GET_LENGTH(texto);
    if constexpr (sizeof(C) == 1) {
        if (PyUnicode_IS_ASCII(texto)) {
            // ASCII: lowering the normal form is all the folding it needs.
            ascii_ = true;
            // Whole words are written: room for the text rounded up to eight.
            Py_UCS1* m = n <= static_cast<Py_ssize_t>(sizeof(local_)) - 8 ? local_ : nullptr;
            if (m != nullptr && (windows ? copiar_limpio<true>(s, n, m) : copiar_limpio<false>(s, n, m))) {
                vista_ = {m, n, PyUnicode_1BYTE_KIND};
                entrada_ = texto;
                es_texto_ = true;
                return Atajo::hecho;
            }
            return escribir(texto, s, windows);
        }
    } else {
        // Windows' own splitting goes through UTF-16, which would pair lone
        // surrogates up; such texts are left to pathlib.
        if (windows && tiene_sustitutos(s, n)) {
            return Atajo::no_aplica;
        }
    }
    if (!windows || dos_puntos_tras_ascii(s, n)) {
        // Folded first, then put in normal form: one new text instead of two.
        // The order does not matter here: no character folds to anything
        // holding a separator, a dot, a colon or a question mark, or starting
        // with a letter of "UNC", so the separators, the "." segments and the
        // \\?\UNC\ prefix are found alike. The drive and "./" rules also
        // look at the character just before a colon, which a fold might widen
        // unless it is ASCII.
        plegado_ = metodo(texto, t_casefold);
        if (!plegado_) {
            return Atajo::error;
        }
        const void* datos = PyUnicode_DATA(plegado_.get());
        switch (PyUnicode_KIND(plegado_.get())) {
        case PyUnicode_1BYTE_KIND:
            return escribir(plegado_.get(), static_cast<const Py_UCS1*>(datos), windows);
        case PyUnicode_2BYTE_KIND:
            return escribir(plegado_.get(), static_cast<const Py_UCS2*>(datos), windows);
        default:
            return escribir(plegado_.get(), static_cast<const Py_UCS4*>(datos), windows);
        }
    }
    // Normal form first, then folded by str.casefold itself: folding never
    // makes or removes a "/", so the trailing ones are already gone.
    C* m = sitio<C>(n + 2);
    if (m == nullptr) {
        return Atajo::error;
    }
    Py_ssize_t largo = windows ? normalizar_windows(s, n, m) : normalizar_posix(s, n, m);
    bool igual = largo == n && std::memcmp(m, s, static_cast<size_t>(n) * sizeof(C)) == 0;
    Ref normal = igual ? Ref::borrow(texto)
                       : Ref::steal(PyUnicode_FromKindAndData(static_cast<int>(sizeof(C)), m, largo));
    objeto_ = normal ? metodo(normal.get(), t_casefold) : Ref();
    if (!objeto_) {
        return Atajo::error;
    }
    vista_ = habitorio::vista(objeto_.get());
    es_texto_ = true;
    return Atajo::hecho;
}

Atajo RutaNormal::normalizar(PyObject* clase, bool vigilada, PyObject* ruta)
{
    const Pathlib& p = pathlib();
    Reglas reglas = Reglas::posix;
    if (!p.listo || !reglas_de(p, clase, vigilada, reglas)) {
        return Atajo::no_aplica;
    }
    PyObject* texto = ruta;
    if (!PyUnicode_CheckExact(ruta)) {
        // A path object with the same rules: its text is already in normal
        // form, and normalising that text again gives what the object would.
        auto tipo = reinterpret_cast<PyObject*>(Py_TYPE(ruta));
        bool mismo = reglas == Reglas::posix ? p.pure_posix.es(tipo) || p.posix_path.es(tipo)
                                             : p.pure_windows.es(tipo) || p.windows_path.es(tipo);
        if (!mismo) {
            return Atajo::no_aplica;
        }
        fuente_ = Ref::steal(PyObject_Str(ruta));
        if (!fuente_) {
            return Atajo::error;
        }
        if (!PyUnicode_CheckExact(fuente_.get())) {
            return Atajo::no_aplica;
        }
        texto = fuente_.get();
    }
    bool windows = reglas == Reglas::windows;
    const void* datos = PyUnicode_DATA(texto);
    switch (PyUnicode_KIND(texto)) {
    case PyUnicode_1BYTE_KIND:
        return normalizar_de(texto, static_cast<const Py_UCS1*>(datos), windows);
    case PyUnicode_2BYTE_KIND:
        return normalizar_de(texto, static_cast<const Py_UCS2*>(datos), windows);
    default:
        return normalizar_de(texto, static_cast<const Py_UCS4*>(datos), windows);
    }
}

void RutaNormal::adoptar(Ref objeto) noexcept
{
    objeto_ = std::move(objeto);
    es_texto_ = PyUnicode_CheckExact(objeto_.get());
    if (es_texto_) {
        vista_ = habitorio::vista(objeto_.get());
    }
}

PyObject* RutaNormal::objeto()
{
    if (!objeto_) {
        // A text already in normal form is handed back itself.
        const Vista& v = vista_;
        auto bytes = static_cast<size_t>(v.largo) * static_cast<size_t>(v.kind);
        if (entrada_ != nullptr && PyUnicode_GET_LENGTH(entrada_) == v.largo &&
            PyUnicode_KIND(entrada_) == v.kind &&
            std::memcmp(PyUnicode_DATA(entrada_), v.datos, bytes) == 0) {
            objeto_ = Ref::borrow(entrada_);
        } else if (ascii_) {
            objeto_ = Ref::steal(PyUnicode_New(v.largo, 127));
            if (objeto_) {
                std::memcpy(PyUnicode_DATA(objeto_.get()), v.datos, bytes);
            }
        } else {
            objeto_ = Ref::steal(PyUnicode_FromKindAndData(v.kind, v.datos, v.largo));
        }
    }
    return objeto_.get();
}

Ref RutaNormal::soltar()
{
    return objeto() != nullptr ? std::move(objeto_) : Ref();
}

int segmento_en(PyObject* conjunto, bool vigilado, const Vista& texto, Py_ssize_t inicio,
                Py_ssize_t fin) noexcept
{
    if (!vigilado || !PyFrozenSet_CheckExact(conjunto)) {
        return -1;
    }
    Compartidas& c = compartidas_;
    if (c.conjunto != conjunto || c.cambios != cambios_vigilados) {
        recordar_compartidas(conjunto);
    }
    if (!c.utilizable) {
        return -1;
    }
    for (Py_ssize_t m = 0; m < c.cuantos; ++m) {
        if (segmento_igual(texto, inicio, fin, c.miembros[m])) {
            return 1;
        }
    }
    return 0;
}

} // namespace logica::habitorio
