// The core of the path rules, as plain C++ on arrays of code points: the
// normal form of pathlib's two pure path flavours (CPython 3.13), the
// containment test on texts in that form, and the whole other-account
// decision. Nothing here sees a Python object, so a native test or fuzzer can
// drive these functions directly; the differential tests compare them with
// pathlib on every kind of input.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace logica::habitorio::nucleo {

// The characters of a text, one, two or four bytes each (`kind`, the width
// CPython's str also calls its kind).
struct Vista {
    const void* datos;
    std::ptrdiff_t largo;
    int kind; // 1, 2 or 4

    [[nodiscard]] std::uint32_t operator[](std::ptrdiff_t i) const noexcept
    {
        if (kind == 1) {
            return static_cast<const std::uint8_t*>(datos)[i];
        }
        if (kind == 2) {
            return static_cast<const std::uint16_t*>(datos)[i];
        }
        return static_cast<const std::uint32_t*>(datos)[i];
    }
};

// a[0:n] == b[0:n] for two byte texts. The last character goes first, as
// profile folders tend to share their beginnings.
inline bool iguales_bytes(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t n) noexcept
{
    return n == 0 || (a[n - 1] == b[n - 1] && std::memcmp(a, b, static_cast<size_t>(n - 1)) == 0);
}

// a[inicio:inicio + len(b)] == b, with room for it in `a`.
inline bool iguales_desde(const Vista& a, std::ptrdiff_t inicio, const Vista& b) noexcept
{
    if (a.kind == b.kind) {
        if (a.kind == 1) {
            return iguales_bytes(static_cast<const std::uint8_t*>(a.datos) + inicio,
                                 static_cast<const std::uint8_t*>(b.datos), b.largo);
        }
        auto k = static_cast<size_t>(a.kind);
        return std::memcmp(static_cast<const char*>(a.datos) + static_cast<size_t>(inicio) * k, b.datos,
                           static_cast<size_t>(b.largo) * k) == 0;
    }
    for (std::ptrdiff_t i = 0; i < b.largo; ++i) {
        if (a[inicio + i] != b[i]) {
            return false;
        }
    }
    return true;
}

// texto.startswith(carpeta + "/").
inline bool debajo_de(const Vista& texto, const Vista& carpeta) noexcept
{
    return texto.largo > carpeta.largo && texto[carpeta.largo] == '/' && iguales_desde(texto, 0, carpeta);
}

// texto == carpeta or texto.startswith(carpeta + "/"). Most folders are
// told apart by their length or by the character after them.
inline bool dentro_de(const Vista& texto, const Vista& carpeta) noexcept
{
    if (carpeta.largo > texto.largo) {
        return false;
    }
    if (carpeta.largo < texto.largo && texto[carpeta.largo] != '/') {
        return false;
    }
    return iguales_desde(texto, 0, carpeta);
}

// texto[inicio:fin] == otro.
inline bool segmento_igual(const Vista& texto, std::ptrdiff_t inicio, std::ptrdiff_t fin,
                           const Vista& otro) noexcept
{
    return fin - inicio == otro.largo && iguales_desde(texto, inicio, otro);
}

// The normal form.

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
inline void bajar_ascii(std::uint8_t* p, std::ptrdiff_t n) noexcept
{
    std::ptrdiff_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + k, 8);
        x = bajar_palabra(x);
        std::memcpy(p + k, &x, 8);
    }
    for (; k < n; ++k) {
        if (p[k] >= 'A' && p[k] <= 'Z') {
            p[k] = static_cast<std::uint8_t>(p[k] + ('a' - 'A'));
        }
    }
}

// The output being written.
template <class C> struct Escritor {
    C* p;
    std::ptrdiff_t n = 0;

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
    return static_cast<std::uint32_t>(c) <= 0xFFFF;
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
void segmentos(const C* s, std::ptrdiff_t i, std::ptrdiff_t n, bool marcar_unidad, Escritor<C>& w) noexcept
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
        std::ptrdiff_t inicio = i;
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
template <class C> std::ptrdiff_t normalizar_posix(const C* s, std::ptrdiff_t n, C* salida) noexcept
{
    Escritor<C> w{salida};
    std::ptrdiff_t i = 0;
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
template <class C> std::ptrdiff_t normalizar_windows(const C* s, std::ptrdiff_t n, C* salida) noexcept
{
    Escritor<C> w{salida};
    if (n == 0) {
        w.poner('.');
        return w.n;
    }
    auto sep = [&](std::ptrdiff_t i) { return i < n && es_separador_windows(s[i]); };
    auto siguiente = [&](std::ptrdiff_t i) {
        while (i < n && !es_separador_windows(s[i])) {
            ++i;
        }
        return i;
    };
    std::ptrdiff_t unidad = 0; // length of the drive
    std::ptrdiff_t resto = 0;  // where the segments start
    bool raiz = false;
    if (sep(0)) {
        if (sep(1)) {
            bool unc = n >= 8 && s[2] == '?' && sep(3) && (s[4] == 'U' || s[4] == 'u') &&
                       (s[5] == 'N' || s[5] == 'n') && (s[6] == 'C' || s[6] == 'c') && sep(7);
            std::ptrdiff_t primero = siguiente(unc ? 8 : 2);
            std::ptrdiff_t segundo = primero < n ? siguiente(primero + 1) : n;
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
    for (std::ptrdiff_t i = 0; i < unidad; ++i) {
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

// PurePath(s).as_posix().rstrip("/") under the flavour's rules, written to
// `salida`, which has room for n + 2 characters; its length.
template <class C> std::ptrdiff_t forma_normal(const C* s, std::ptrdiff_t n, bool windows, C* salida) noexcept
{
    return windows ? normalizar_windows(s, n, salida) : normalizar_posix(s, n, salida);
}

// 0x80 in each byte of `x` equal to `c`; every byte of `x` below 0x80.
constexpr std::uint64_t bytes_iguales(std::uint64_t x, std::uint8_t c) noexcept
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
template <bool Windows> bool copiar_limpio(const std::uint8_t* s, std::ptrdiff_t n, std::uint8_t* o) noexcept
{
    if constexpr (std::endian::native != std::endian::little) {
        return false; // the byte masks below read a word's first character as its low byte
    }
    if (n == 0 || es_separador<std::uint8_t, Windows>(s[n - 1])) {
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
    for (std::ptrdiff_t k = 0; k < n; k += 8) {
        // Whole words are read as they are; the last few characters come
        // from the text's final eight (or one by one when it is shorter), so
        // that nothing past its end is read. The zero bytes above them match
        // nothing, and `o` has room for whole words.
        std::uint64_t x = 0;
        std::ptrdiff_t quedan = n - k;
        if (quedan >= 8) {
            std::memcpy(&x, s + k, 8);
        } else if (n >= 8) {
            std::memcpy(&x, s + n - 8, 8);
            x >>= 8 * (8 - quedan);
        } else {
            for (std::ptrdiff_t j = quedan - 1; j >= 0; --j) {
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

// Whether s holds a surrogate code point (U+D800 to U+DFFF).
template <class C> bool tiene_sustitutos(const C* s, std::ptrdiff_t n) noexcept
{
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// Whether every ":" of s comes after an ASCII character (or first).
template <class C> bool dos_puntos_tras_ascii(const C* s, std::ptrdiff_t n) noexcept
{
    for (std::ptrdiff_t i = 1; i < n; ++i) {
        if (s[i] == ':' && s[i - 1] > 0x7F) {
            return false;
        }
    }
    return true;
}

// The other-account test on a normalised path text `texto`, for a map whose
// fields are `propio` (the own profile), `otros` (the other profiles:
// anything with size() and an operator[] that gives a Vista) and `carpeta`
// (the profiles folder), with `compartidas` the names of the shared folders
// (read as `otros` is). An empty `propio` or `carpeta` switches its rule off.
template <class Otros, class Compartidas>
bool de_otra_cuenta(const Vista& texto, const Vista& propio, const Otros& otros, const Vista& carpeta,
                    const Compartidas& compartidas) noexcept
{
    // The own profile wins.
    if (propio.largo > 0 && dentro_de(texto, propio)) {
        return false;
    }
    // Then any other account's profile.
    for (std::size_t i = 0; i < otros.size(); ++i) {
        if (dentro_de(texto, otros[i])) {
            return true;
        }
    }
    // Then a folder below the profiles folder, unless it is a shared one.
    if (carpeta.largo == 0 || !debajo_de(texto, carpeta)) {
        return false;
    }
    std::ptrdiff_t inicio = carpeta.largo + 1;
    std::ptrdiff_t fin = inicio;
    while (fin < texto.largo && texto[fin] != '/') {
        ++fin;
    }
    for (std::size_t i = 0; i < compartidas.size(); ++i) {
        if (segmento_igual(texto, inicio, fin, compartidas[i])) {
            return false;
        }
    }
    return true;
}

} // namespace logica::habitorio::nucleo
