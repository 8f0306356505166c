// Stand-in for the part of the Universal CRT's <math.h> that Wine's lacks:
// declarations of the long double functions (and two others) that libc++'s
// <math.h> names. For cmake/clang-cl.cmake's build: the modules call none
// of them, so they are declared and never linked.
#include_next <math.h>

#define LOGICA_UNA(f) long double f(long double);
#define LOGICA_DOS(f) long double f(long double, long double);
extern "C" {
LOGICA_UNA(acosl) LOGICA_UNA(acoshl) LOGICA_UNA(asinl) LOGICA_UNA(asinhl) LOGICA_UNA(atanl)
LOGICA_UNA(atanhl) LOGICA_UNA(cbrtl) LOGICA_UNA(ceill) LOGICA_UNA(cosl) LOGICA_UNA(coshl)
LOGICA_UNA(erfl) LOGICA_UNA(erfcl) LOGICA_UNA(expl) LOGICA_UNA(exp2l) LOGICA_UNA(expm1l)
LOGICA_UNA(fabsl) LOGICA_UNA(floorl) LOGICA_UNA(lgammal) LOGICA_UNA(logl) LOGICA_UNA(log10l)
LOGICA_UNA(log1pl) LOGICA_UNA(log2l) LOGICA_UNA(logbl) LOGICA_UNA(nearbyintl) LOGICA_UNA(sinl)
LOGICA_UNA(sinhl) LOGICA_UNA(sqrtl) LOGICA_UNA(tanl) LOGICA_UNA(tanhl) LOGICA_UNA(tgammal)
LOGICA_DOS(atan2l) LOGICA_DOS(fdiml) LOGICA_DOS(fmaxl) LOGICA_DOS(fminl) LOGICA_DOS(fmodl)
LOGICA_DOS(hypotl) LOGICA_DOS(nextafterl) LOGICA_DOS(nexttowardl) LOGICA_DOS(powl) LOGICA_DOS(remainderl)
long double frexpl(long double, int*);
long double ldexpl(long double, int);
long double modfl(long double, long double*);
int ilogbl(long double);
long double remquol(long double, long double, int*);
long double scalblnl(long double, long);
long double scalbnl(long double, int);
double erfc(double);
float erfcf(float);
double nexttoward(double, long double);
float nexttowardf(float, long double);
}
#undef LOGICA_UNA
#undef LOGICA_DOS
