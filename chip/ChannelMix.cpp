/*
 * Sums three channels' 16-bit samples index by index, and-ing each gated channel with the noise
 * first. One loop body, mixOf, is instantiated for all eight gate combinations, and mixChannels
 * picks the instance once per call, so the loop tests no gate.
 */
#include "ChannelMix.h"

namespace chipruns {

namespace {

const ymu16 ALL_ONES = 0xFFFF;

// Forced inlining compiles the loop within each caller, so mixAvx2 gets it with AVX2 code.
// __restrict requires that sums overlap no input.
template <bool NOISE_A, bool NOISE_B, bool NOISE_C>
inline __attribute__((always_inline)) void mixOf(ymu16* __restrict sums, const ymu16* __restrict a,
                                                 const ymu16* __restrict b, const ymu16* __restrict c,
                                                 const ymu16* __restrict noise, yms32 n) {
    for (yms32 i = 0; i < n; ++i) {
        // An ungated channel never reads noise, so with no gates set the noise buffer's contents
        // don't matter.
        ymu16 na = NOISE_A ? noise[i] : ALL_ONES, nb = NOISE_B ? noise[i] : ALL_ONES, nc = NOISE_C ? noise[i] : ALL_ONES;
        // The cast keeps the low 16 bits, so a sum above 65535 would wrap.
        sums[i] = static_cast<ymu16>((a[i] & na) + (b[i] & nb) + (c[i] & nc));
    }
}

typedef void MixPass(ymu16*, const ymu16*, const ymu16*, const ymu16*, const ymu16*, yms32);

// Built for the baseline of the build (which may vectorise it) ...
template <bool NOISE_A, bool NOISE_B, bool NOISE_C>
void mixPortable(ymu16* sums, const ymu16* a, const ymu16* b, const ymu16* c, const ymu16* noise, yms32 n) {
    mixOf<NOISE_A, NOISE_B, NOISE_C>(sums, a, b, c, noise, n);
}

// Indexed by gate bits: A is 1, B is 2, C is 4.
constexpr MixPass* portablePasses[8] = {
    mixPortable<false, false, false>, mixPortable<true, false, false>, mixPortable<false, true, false>,
    mixPortable<true, true, false>,   mixPortable<false, false, true>, mixPortable<true, false, true>,
    mixPortable<false, true, true>,   mixPortable<true, true, true>,
};

#if CHIPTOON_X86_PASSES
// ... and for AVX2.
template <bool NOISE_A, bool NOISE_B, bool NOISE_C>
CHIPTOON_TARGET_AVX2 void mixAvx2(ymu16* sums, const ymu16* a, const ymu16* b, const ymu16* c, const ymu16* noise,
                                  yms32 n) {
    mixOf<NOISE_A, NOISE_B, NOISE_C>(sums, a, b, c, noise, n);
}

// Same order as portablePasses, since one index serves both tables.
constexpr MixPass* avx2Passes[8] = {
    mixAvx2<false, false, false>, mixAvx2<true, false, false>, mixAvx2<false, true, false>,
    mixAvx2<true, true, false>,   mixAvx2<false, false, true>, mixAvx2<true, false, true>,
    mixAvx2<false, true, true>,   mixAvx2<true, true, true>,
};
#endif

}  // namespace

void mixChannels(PassSet passes, NoiseGates gates, ymu16* sums, const ymu16* a, const ymu16* b, const ymu16* c,
                 const ymu16* noise, yms32 n) {
    // Gates on channels 0 and 2 give 1 | 4 = 5, the <true, false, true> entry.
    int which = (gates.channel[0] ? 1 : 0) | (gates.channel[1] ? 2 : 0) | (gates.channel[2] ? 4 : 0);
    MixPass* pass = portablePasses[which];
#if CHIPTOON_X86_PASSES
    if (passes.allows(InstructionSet::AVX2)) pass = avx2Passes[which];
#else
    (void)passes;
#endif
    pass(sums, a, b, c, noise, n);
}

}  // namespace chipruns
