#include "fma_peak.h"

#include <algorithm>
#include <ctime>

namespace fmapeak
{
namespace
{
// One multiply-add into accumulator n from two operands that never change, so the chains are
// independent and only the FMA units limit the rate. 24 chains cover FMA latency times ports
// with room to spare (4 cycles x 2 ports needs 8).
// clang-format off
#define FMA(reg, n) "vfmadd231ps %%" reg "24, %%" reg "25, %%" reg #n "\n\t"
#define FMA24(reg)                                                                    \
    FMA(reg, 0)  FMA(reg, 1)  FMA(reg, 2)  FMA(reg, 3)  FMA(reg, 4)  FMA(reg, 5)      \
    FMA(reg, 6)  FMA(reg, 7)  FMA(reg, 8)  FMA(reg, 9)  FMA(reg, 10) FMA(reg, 11)     \
    FMA(reg, 12) FMA(reg, 13) FMA(reg, 14) FMA(reg, 15) FMA(reg, 16) FMA(reg, 17)     \
    FMA(reg, 18) FMA(reg, 19) FMA(reg, 20) FMA(reg, 21) FMA(reg, 22) FMA(reg, 23)
#define ZERO(n) "vxorps %%xmm" #n ", %%xmm" #n ", %%xmm" #n "\n\t"
#define ZERO16                                                                        \
    ZERO(0)  ZERO(1)  ZERO(2)  ZERO(3)  ZERO(4)  ZERO(5)  ZERO(6)  ZERO(7)            \
    ZERO(8)  ZERO(9)  ZERO(10) ZERO(11) ZERO(12) ZERO(13) ZERO(14) ZERO(15)
// Registers 16 to 31 exist with AVX-512 only: cleared as zmm, which needs no more than AVX-512F.
#define ZEROZ(n) "vpxord %%zmm" #n ", %%zmm" #n ", %%zmm" #n "\n\t"
#define ZERO26                                                                        \
    ZEROZ(0)  ZEROZ(1)  ZEROZ(2)  ZEROZ(3)  ZEROZ(4)  ZEROZ(5)  ZEROZ(6)  ZEROZ(7)    \
    ZEROZ(8)  ZEROZ(9)  ZEROZ(10) ZEROZ(11) ZEROZ(12) ZEROZ(13) ZEROZ(14) ZEROZ(15)   \
    ZEROZ(16) ZEROZ(17) ZEROZ(18) ZEROZ(19) ZEROZ(20) ZEROZ(21) ZEROZ(22) ZEROZ(23)   \
    ZEROZ(24) ZEROZ(25)
#define CLOBBER16                                                                     \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",   \
    "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc"
#define CLOBBER26                                                                     \
    CLOBBER16, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", \
    "xmm24", "xmm25"
// AVX2 alone has 16 ymm registers: 14 chains, still well above latency times ports.
#define FMA14(n) "vfmadd231ps %%ymm14, %%ymm15, %%ymm" #n "\n\t"
#define FMA14ALL                                                                      \
    FMA14(0) FMA14(1) FMA14(2) FMA14(3) FMA14(4)  FMA14(5)  FMA14(6)                  \
    FMA14(7) FMA14(8) FMA14(9) FMA14(10) FMA14(11) FMA14(12) FMA14(13)
// clang-format on

__attribute__((target("avx512f"))) void zmmLoop(long rounds)
{
    // Zeroed operands: 0 * 0 + 0 keeps every value zero, so no denormal slows a lane.
    __asm__ volatile(ZERO26 "1:\n\t" FMA24("zmm") "dec %0\n\tjnz 1b\n\tvzeroupper"
                     : "+r"(rounds)
                     :
                     : CLOBBER26);
}

__attribute__((target("avx512f,avx512vl"))) void ymmLoop(long rounds)
{
    __asm__ volatile(ZERO26 "1:\n\t" FMA24("ymm") "dec %0\n\tjnz 1b\n\tvzeroupper"
                     : "+r"(rounds)
                     :
                     : CLOBBER26);
}

__attribute__((target("avx2,fma"))) void ymmLoop16(long rounds)
{
    __asm__ volatile(ZERO16 "1:\n\t" FMA14ALL "dec %0\n\tjnz 1b\n\tvzeroupper" : "+r"(rounds) : : CLOBBER16);
}

// __builtin_cpu_supports takes only a literal.
#define HAS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature) != 0)
} // namespace

bool supported(Width w)
{
    if (w == Width::Zmm)
        return HAS("avx512f");
    return HAS("avx2") && HAS("fma");
}

double run(Width w, long rounds)
{
    if (rounds <= 0 || !supported(w))
        return 0.0;
    if (w == Width::Zmm)
    {
        zmmLoop(rounds);
        return 2.0 * 16 * 24 * static_cast<double>(rounds);
    }
    if (HAS("avx512vl"))
    {
        ymmLoop(rounds);
        return 2.0 * 8 * 24 * static_cast<double>(rounds);
    }
    ymmLoop16(rounds);
    return 2.0 * 8 * 14 * static_cast<double>(rounds);
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double quickGflops(Width w)
{
    double best = 0.0;
    for (int i = 0; i < 10; ++i)
    {
        const double t0 = cpuSeconds();
        const double flops = run(w, 50000);
        const double t = cpuSeconds() - t0;
        if (t > 0)
            best = std::max(best, flops / t * 1e-9);
    }
    return best;
}
} // namespace fmapeak
