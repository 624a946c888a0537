#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// 10 to the power x from the C library's base-10 exponent; std::pow(10, x) is off by one ulp for
// some gains.
float tenToThe(float x)
{
#ifdef __APPLE__
    return __exp10f(x);
#else
    return ::exp10f(x);
#endif
}

// The eleven smoothers in the order set() feeds them and process() advances them.
constexpr std::array<Engine::Smoother Engine::*, 11> smootherMembers{
    &Engine::timeA,  &Engine::timeB, &Engine::feedback, &Engine::cutoff, &Engine::fold,     &Engine::space,
    &Engine::motion, &Engine::mix,   &Engine::rate,     &Engine::gain,   &Engine::seriesMix
};

constexpr float twoPi = 6.2831855f;
constexpr float minusTwoPiTimes30 = -188.49556f; // the coefficient used for every cutoff below 30 Hz
constexpr float twoOverPi = 0.63661975f;
constexpr float meterDecay = 0.86f;

// Per-channel constants: the right channel runs slightly different delay times
// and a phase-shifted wet LFO.
constexpr std::array<float, 2> tapScaleA{ 1.0f, 1.013f };
constexpr std::array<float, 2> tapScaleB{ 1.0f, 0.991f };
constexpr float rightLfoOffset = 0.7f;

// The reverb runs fully wet on the wet bus; the send gain sets how much returns.
constexpr juce::Reverb::Parameters reverbParameters{
    0.86f, // room size
    0.6f,  // damping
    1.0f,  // wet level
    0.0f,  // dry level
    1.0f,  // width
    0.0f   // freeze mode
};

// JUCE 7.0.5's SmoothedValue compares a new target exactly; later versions treat
// values within a float's rounding error as the same target. Applying the tolerant
// test here gives the same ramps with either, and keeps a running ramp undisturbed
// by a value that only differs in its last bit.
bool isSameTarget(float v, float target) noexcept
{
    if (!(std::isfinite(v) && std::isfinite(target)))
        return v == target;

    const auto diff = std::abs(v - target);
    return diff <= std::numeric_limits<float>::min() ||
           diff <= std::numeric_limits<float>::epsilon() * std::max(std::abs(v), std::abs(target));
}

void retarget(Engine::Smoother& smoother, float v) noexcept
{
    if (!isSameTarget(v, smoother.getTargetValue()))
        smoother.setTargetValue(v);
}

bool isRunnableRate(double rate) noexcept
{
    return rate >= Engine::minimumSampleRate && rate <= Engine::maximumSampleRate; // false for NaN
}

// Reads are kept between 1 sample and lim18 behind the write position. Written
// with min and max so that a non-finite delay time lands on a limit instead of
// an index (NaN on the near one).
inline float limitDelay(float d, float lim18) noexcept
{
    return std::max(1.0f, std::min(d, lim18));
}

// Where a read d samples back (1 <= d < line size) lands: between `back` and
// back - 1 samples behind the write position, `frac` of the way towards the
// later one. The read position writeIndex - d and its floor and fraction are
// exact in double, and so are whole and part here in float, so this gives the
// same samples and weights as working the position out in double.
inline void planTap(float d, int& back, float& frac) noexcept
{
    const auto whole = static_cast<int>(d); // d >= 1, so truncation is floor
    const float part = d - static_cast<float>(whole);
    const float complement = 1.0f - part;
    const bool between = part > 0.0f;
    back = whole + (between ? 1 : 0);
    frac = between ? complement : 0.0f;
}

inline float readTap(const float* line, int size, int writeIndex, int back, float frac) noexcept
{
    int i0 = writeIndex - back;

    if (i0 < 0)
        i0 += size;

    const int i1 = i0 + 1 == size ? 0 : i0 + 1;
    return (1.0f - frac) * line[i0] + frac * line[i1];
}

// One smoother's values for the next n samples, advancing it n times.
void advance(Engine::Smoother& smoother, float* values, int n) noexcept
{
    if (!smoother.isSmoothing())
    {
        std::fill(values, values + n, smoother.getTargetValue());
        return;
    }

    for (int i = 0; i < n; ++i)
        values[i] = smoother.getNextValue();
}

inline float finiteOrZero(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}

inline void takePeak(float& peak, float candidate) noexcept
{
    // A NaN candidate leaves the peak as it is.
    peak = std::max(peak, std::abs(candidate));
}
} // namespace

// Largest magnitudes seen during one process() call, in meter order.
struct Engine::Peaks
{
    enum Index
    {
        input,
        tapA,
        tapB,
        lowpass,
        folder,
        reverb,
        output,
        count
    };

    std::array<float, count> value{};
};

// Everything the per-channel loops need that is the same for both channels,
// worked out once per sample of the chunk.
struct Engine::ChunkControls
{
    float lim18 = 0.0f;
    float delayA[maxChunk];      // delay A time in samples, before the channel's scale
    float delayB[maxChunk];      // delay B time in samples, before the channel's scale
    float feedback[maxChunk];    // feedback factor
    float fold[maxChunk];        // wavefolder share
    float series[maxChunk];      // parallel (0) to series (1) crossfade
    float coefficient[maxChunk]; // one-pole low-pass coefficient
    float mix[maxChunk];         // wet share, also the soft clip's gate
    float gain[maxChunk];        // output gain
    float sendGain[maxChunk];    // reverb return gain
    float wetAmp[2][maxChunk];   // LFO-swept wet amplitude, per channel
};

Engine::Engine()
    : oversampling(2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
{
}

Engine::~Engine() = default;

void Engine::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    lfoPhase = 0.0;

    // An engine asked for a rate it cannot run at keeps no delay memory, which
    // makes process() leave blocks alone until a usable rate comes.
    const bool runnable = isRunnableRate(newSampleRate);
    const auto lineSize =
        runnable ? static_cast<size_t>(static_cast<int32_t>(2.0 * newSampleRate) + 8) : size_t{ 0 };

    for (size_t ch = 0; ch < 2; ++ch)
    {
        for (auto* line : { &delayA[ch], &delayB[ch] })
        {
            line->buffer.assign(lineSize, 0.0f);
            line->writeIndex = 0;
            line->damp = 0.0f;
        }

        lowpass[ch] = 0.0f;
        dcIn[ch] = 0.0f;
        dcOut[ch] = 0.0f;
    }

    for (auto member : smootherMembers)
    {
        // JUCE's reset(rate, seconds) wants a positive rate and an int-sized ramp.
        if (newSampleRate > 0.0 && newSampleRate <= maximumSampleRate)
            (this->*member).reset(newSampleRate, rampSeconds);
        else
            (this->*member).reset(0);
    }

    seriesMix.setCurrentAndTargetValue(0.0f);

    if (runnable)
    {
        reverb.setSampleRate(newSampleRate);
        reverb.reset();

        foldBuffer.setSize(2, maxChunk);
        wetBuffer.setSize(2, maxChunk);

        oversampling.reset();
        oversampling.initProcessing(maxChunk);
    }

    set(Settings{}, true);
}

void Engine::set(const Settings& s, bool immediate)
{
    float outputGain = 0.0f;

    if (std::abs(s.output) < 0.0001f)
        outputGain = 1.0f;
    else if (s.output > -100.0f)
        outputGain = tenToThe(0.05f * s.output);

    const std::array<float, smootherMembers.size()> values{ s.timeA,
                                                            s.timeB,
                                                            s.feedback,
                                                            s.cutoff,
                                                            s.fold,
                                                            s.space,
                                                            s.motion,
                                                            s.bypass ? 0.0f : s.mix,
                                                            s.rate,
                                                            s.bypass ? 1.0f : outputGain,
                                                            s.series ? 1.0f : 0.0f };

    for (size_t k = 0; k < smootherMembers.size(); ++k)
    {
        auto& smoother = this->*smootherMembers[k];

        if (immediate)
            smoother.setCurrentAndTargetValue(values[k]);
        else
            retarget(smoother, values[k]);
    }
}

void Engine::reset()
{
    lfoPhase = 0.0;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        for (auto* line : { &delayA[ch], &delayB[ch] })
        {
            std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
            line->writeIndex = 0;
            line->damp = 0.0f;
        }

        lowpass[ch] = 0.0f;
        dcIn[ch] = 0.0f;
        dcOut[ch] = 0.0f;
    }

    reverb.reset();
    oversampling.reset();
    foldBuffer.clear();
    wetBuffer.clear();

    for (auto& level : levels)
        level.store(0.0f);
}

void Engine::process(juce::AudioBuffer<float>& buffer, const Settings& s)
{
    if (!isPrepared() || buffer.getNumChannels() < 2)
        return;

    const juce::ScopedNoDenormals noDenormals;

    set(s, false);

    Peaks peaks;
    const int numSamples = buffer.getNumSamples();
    float* const left = buffer.getWritePointer(0);
    float* const right = buffer.getWritePointer(1);

    for (int o = 0; o < numSamples; o += maxChunk)
        processChunk(left + o, right + o, std::min(maxChunk, numSamples - o), peaks);

    for (size_t k = 0; k < levels.size(); ++k)
        levels[k].store(std::max(levels[k].load() * meterDecay, peaks.value[k]));
}

void Engine::processChunk(float* left, float* right, int n, Peaks& peaks)
{
    foldBuffer.setSize(2, n, false, false, true);
    wetBuffer.setSize(2, n, false, false, true);

    float* const io[2] = { left, right };

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* dest = foldBuffer.getWritePointer(ch);

        for (int i = 0; i < n; ++i)
            dest[i] = finiteOrZero(io[ch][i]);
    }

    foldChunk(n);

    ChunkControls controls;
    advanceControls(controls, n);

    for (int ch = 0; ch < 2; ++ch)
        runChannel(ch, io[ch], controls, n, peaks);

    reverb.setParameters(reverbParameters);
    reverb.processStereo(wetBuffer.getWritePointer(0), wetBuffer.getWritePointer(1), n);

    for (int ch = 0; ch < 2; ++ch)
        finishChannel(ch, io[ch], controls, n, peaks);
}

void Engine::foldChunk(int n)
{
    juce::dsp::AudioBlock<float> block(foldBuffer);
    auto up = oversampling.processSamplesUp(block);

    // The drive moves linearly across the chunk, from the fold smoother's value
    // now to the value it will hold n samples on.
    auto ahead = fold;
    const float d0 = 3.0f * fold.getCurrentValue() + 1.0f;
    const float d1 = 3.0f * ahead.skip(n) + 1.0f;

    const int upCount = static_cast<int>(up.getNumSamples());
    const float span = d1 - d0;
    const auto upCountF = static_cast<float>(upCount);
    float drive[2 * maxChunk];

    for (int j = 0; j < upCount; ++j)
        drive[j] = static_cast<float>(j) * span / upCountF + d0;

    // asin(sin(.)) folds any input into [-1, 1] as a triangle wave.
    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto* u = up.getChannelPointer(ch);

        for (int j = 0; j < upCount; ++j)
            u[j] = std::asin(std::sin(drive[j] * u[j])) * twoOverPi;
    }

    oversampling.processSamplesDown(block);
}

void Engine::advanceControls(ChunkControls& c, int n)
{
    const auto srf = static_cast<float>(sampleRate);
    const auto lim04 = static_cast<float>(0.4 * sampleRate);
    c.lim18 = static_cast<float>(1.8 * sampleRate);

    // The smoothers do not depend on one another, so each runs through the chunk
    // on its own; some fill arrays that are then turned into what they drive.
    float motionValues[maxChunk];
    float rateValues[maxChunk];
    const bool steadyRate = !rate.isSmoothing();

    advance(timeA, c.delayA, n);
    advance(timeB, c.delayB, n);
    advance(feedback, c.feedback, n);
    advance(cutoff, c.coefficient, n);
    advance(fold, c.fold, n);
    advance(space, c.sendGain, n);
    advance(motion, motionValues, n);
    advance(mix, c.mix, n);
    advance(rate, rateValues, n);
    advance(gain, c.gain, n);
    advance(seriesMix, c.series, n);

    for (int i = 0; i < n; ++i)
    {
        c.sendGain[i] = c.sendGain[i] * c.mix[i] * 0.32f * c.gain[i];
        c.delayA[i] = c.delayA[i] * srf * 0.001f;
        c.delayB[i] = c.delayB[i] * srf * 0.001f;
    }

    // LFO: the phase runs in double; its increment needs dividing per sample only
    // while the rate ramps. The left channel's LFO has no offset, so the left wet
    // amplitude and the cutoff sweep share one sine.
    float* const lfoLeft = c.wetAmp[0];
    float* const lfoRight = c.wetAmp[1];
    const double steadyIncrement = static_cast<double>(rateValues[0]) / sampleRate;
    double phase = lfoPhase;

    for (int i = 0; i < n; ++i)
    {
        phase += steadyRate ? steadyIncrement : static_cast<double>(rateValues[i]) / sampleRate;

        if (phase >= 1.0)
            phase -= 1.0;

        lfoLeft[i] = static_cast<float>(phase) * twoPi;
    }

    lfoPhase = phase;

    for (int i = 0; i < n; ++i)
    {
        const float angle = lfoLeft[i];
        lfoLeft[i] = std::sin(angle);
        lfoRight[i] = std::sin(angle + rightLfoOffset);
    }

    for (int i = 0; i < n; ++i)
    {
        const float fc = c.coefficient[i] * std::exp2(motionValues[i] * lfoLeft[i]);
        const float numerator = fc < 30.0f ? minusTwoPiTimes30 : -twoPi * std::min(fc, lim04);
        c.coefficient[i] = 1.0f - std::exp(numerator / srf);
    }

    for (auto* amp : c.wetAmp)
        for (int i = 0; i < n; ++i)
            amp[i] = 1.0f - 0.45f * motionValues[i] * (1.0f + amp[i]);
}

void Engine::runChannel(int channel, float* io, const ChunkControls& c, int n, Peaks& peaks)
{
    const auto ch = static_cast<size_t>(channel);
    auto& lineA = delayA[ch];
    auto& lineB = delayB[ch];
    float* const bufA = lineA.buffer.data();
    float* const bufB = lineB.buffer.data();
    const auto sizeA = static_cast<int>(lineA.buffer.size());
    const auto sizeB = static_cast<int>(lineB.buffer.size());
    const float lim18 = c.lim18;

    int backA[maxChunk], backB[maxChunk];
    float fracA[maxChunk], fracB[maxChunk];
    const float scaleA = tapScaleA[ch];
    const float scaleB = tapScaleB[ch];
    int nearest = sizeA;

    for (int i = 0; i < n; ++i)
    {
        planTap(limitDelay(c.delayA[i] * scaleA, lim18), backA[i], fracA[i]);
        planTap(limitDelay(c.delayB[i] * scaleB, lim18), backB[i], fracB[i]);
        nearest = std::min(nearest, std::min(backA[i], backB[i]));
    }

    // Every read of this chunk reaches more than nearest - 1 samples back, so
    // within a run of nearest - 2 samples no read touches a sample written in the
    // same run. Each run therefore reads and filters first, keeping the values to
    // write, and saturates and writes them afterwards: the same result as sample
    // by sample, with the library calls out of the filter loop.
    const int run = std::clamp(nearest - 2, 1, n);

    // Channel state lives in locals for the loops and is written back after them.
    int writeA = lineA.writeIndex;
    int writeB = lineB.writeIndex;
    float dampA = lineA.damp;
    float dampB = lineB.damp;
    float dcPrevIn = dcIn[ch];
    float dcPrevOut = dcOut[ch];
    float lp = lowpass[ch];

    const float* const folded = foldBuffer.getReadPointer(channel);
    float* const wet = wetBuffer.getWritePointer(channel);
    const float* const wetAmp = c.wetAmp[ch];

    auto& pk = peaks.value;
    float pkInput = pk[Peaks::input], pkTapA = pk[Peaks::tapA], pkTapB = pk[Peaks::tapB];
    float pkLowpass = pk[Peaks::lowpass], pkFolder = pk[Peaks::folder];

    float toA[maxChunk];
    float toB[maxChunk];

    for (int start = 0; start < n; start += run)
    {
        const int end = std::min(n, start + run);
        int readFromA = writeA;
        int readFromB = writeB;

        for (int i = start; i < end; ++i)
        {
            const float x = finiteOrZero(io[i]);

            const float tapA = readTap(bufA, sizeA, readFromA, backA[i], fracA[i]);
            const float tapB = readTap(bufB, sizeB, readFromB, backB[i], fracB[i]);
            readFromA = readFromA + 1 == sizeA ? 0 : readFromA + 1;
            readFromB = readFromB + 1 == sizeB ? 0 : readFromB + 1;

            dampA += (tapA - dampA) * 0.25f;
            dampB += (tapB - dampB) * 0.22f;

            // In series B is fed by A's undamped tap of this sample.
            const float fb = c.feedback[i];
            const float series = c.series[i];
            toA[i] = dampA * fb + x;
            toB[i] = dampB * fb + (x * (1.0f - series) + series * tapA);

            const float fd = c.fold[i];
            const float folder = x * (1.0f - fd) + folded[i] * fd;

            const float y = 0.995f * dcPrevOut + (folder - dcPrevIn);
            dcPrevIn = folder;
            dcPrevOut = y;

            lp += (y - lp) * c.coefficient[i];

            const float delays = 0.3f * (1.0f - series) * tapA + (0.3f + 0.25f * series) * tapB;
            const float w = (0.4f * lp + delays) * wetAmp[i];
            wet[i] = w;

            const float m = c.mix[i];
            io[i] = (x * (1.0f - m) + w * m) * c.gain[i];

            takePeak(pkInput, x);
            takePeak(pkFolder, folder);
            takePeak(pkLowpass, lp);
            takePeak(pkTapB, tapB);
            takePeak(pkTapA, tapA);
        }

        for (int i = start; i < end; ++i)
        {
            bufA[writeA] = std::tanh(toA[i]);
            bufB[writeB] = std::tanh(toB[i]);
            writeA = writeA + 1 == sizeA ? 0 : writeA + 1;
            writeB = writeB + 1 == sizeB ? 0 : writeB + 1;
        }
    }

    lineA.writeIndex = writeA;
    lineB.writeIndex = writeB;
    lineA.damp = dampA;
    lineB.damp = dampB;
    dcIn[ch] = dcPrevIn;
    dcOut[ch] = dcPrevOut;
    lowpass[ch] = lp;

    pk[Peaks::input] = pkInput;
    pk[Peaks::tapA] = pkTapA;
    pk[Peaks::tapB] = pkTapB;
    pk[Peaks::lowpass] = pkLowpass;
    pk[Peaks::folder] = pkFolder;
}

void Engine::finishChannel(int channel, float* io, const ChunkControls& c, int n, Peaks& peaks)
{
    const float* const r = wetBuffer.getReadPointer(channel);
    float pkOutput = peaks.value[Peaks::output];
    float pkReverb = peaks.value[Peaks::reverb];

    for (int i = 0; i < n; ++i)
    {
        float out = r[i] * c.sendGain[i] + io[i];
        const float magnitude = std::abs(out);

        // Soft clip above 0.95; the magnitude never exceeds 1.
        if (c.mix[i] > 0.0f && magnitude > 0.95f)
            out = std::copysign(0.95f + 0.05f * std::tanh(20.0f * (magnitude - 0.95f)), out);

        io[i] = out;
        takePeak(pkOutput, out);
        takePeak(pkReverb, r[i]);
    }

    peaks.value[Peaks::output] = pkOutput;
    peaks.value[Peaks::reverb] = pkReverb;
}
