/*
 * Renders the engine's chain one sample at a time on an Engine's own state, in blocks of at most
 * 512 samples. For each block it zeroes non-finite input into foldBuffer, oversamples it, folds it
 * with a drive ramped across the block, and downsamples it back. A per-sample loop then advances
 * every smoother, steps the LFO, runs both delay lines, the DC blocker and the lowpass per
 * channel, and writes the mixed signal into buffer and the wet signal into wetBuffer. The reverb
 * then runs over wetBuffer, its output is added at the per-sample send gain, and peaks from every
 * block update the seven levels once at the end.
 */
#include "ReferenceChain.h"

#include <algorithm>
#include <cmath>

namespace
{
float finiteOrZero(float x)
{
    return std::isfinite(x) ? x : 0.0f;
}

// The delay is clamped to [1, lim18] samples and the read position is found in double behind
// writeIndex, wrapped up by whole sizes and interpolated linearly. For example, with size 10,
// writeIndex 3 and d 4.5, pos is -1.5, which wraps to 8.5, so i0 is 8, i1 is 9 and frac is 0.5.
float readTap(const DelayLine& line, float d, float lim18)
{
    d = d < 1.0f ? 1.0f : std::min(d, lim18);
    const auto size = static_cast<int>(line.buffer.size());
    double pos = static_cast<double>(line.writeIndex) - static_cast<double>(d);

    while (pos < 0.0)
        pos += static_cast<double>(size);

    const int i0 = static_cast<int>(std::floor(pos)) % size;
    const auto frac = static_cast<float>(pos - std::floor(pos));
    const int i1 = i0 + 1 == size ? 0 : i0 + 1;
    return (1.0f - frac) * line.buffer[static_cast<size_t>(i0)] + frac * line.buffer[static_cast<size_t>(i1)];
}

// Stores at writeIndex and then advances it, so a tap of exactly 1 reads the value written most
// recently.
void write(DelayLine& line, float value)
{
    line.buffer[static_cast<size_t>(line.writeIndex)] = value;
    line.writeIndex = (line.writeIndex + 1) % static_cast<int>(line.buffer.size());
}

void peak(float& p, float v)
{
    p = std::max(p, std::abs(v));
}
} // namespace

void referenceProcess(Engine& e, juce::AudioBuffer<float>& buffer, const Settings& s)
{
    const juce::ScopedNoDenormals noDenormals;
    e.set(s, false);

    float peaks[7] = {};
    const int total = buffer.getNumSamples();

    for (int o = 0; o < total; o += 512)
    {
        const int n = std::min(512, total - o);
        // The last argument asks JUCE to avoid reallocating, so a short final block only shrinks
        // the buffers.
        e.foldBuffer.setSize(2, n, false, false, true);
        e.wetBuffer.setSize(2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                e.foldBuffer.setSample(ch, i, finiteOrZero(buffer.getSample(ch, o + i)));

        juce::dsp::AudioBlock<float> block(e.foldBuffer);
        auto up = e.oversampling.processSamplesUp(block);
        // The drive runs from the fold value now to its value n steps ahead. Because only the copy
        // skips, e.fold itself still advances one step per sample below. A fold moving from 0 to 1
        // gives d0 = 1 and d1 = 4.
        const float d0 = 3.0f * e.fold.getCurrentValue() + 1.0f;
        auto copy = e.fold;
        const float d1 = 3.0f * copy.skip(n) + 1.0f;
        const auto upCount = static_cast<int>(up.getNumSamples());

        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (int j = 0; j < upCount; ++j)
            {
                // The ramp is linear over the oversampled samples and reaches d1 only at the start
                // of the next block.
                const float drive = static_cast<float>(j) * (d1 - d0) / static_cast<float>(upCount) + d0;
                float& u = up.getChannelPointer(ch)[j];
                u = std::asin(std::sin(drive * u)) * 0.63661975f;
            }
        }

        // Downsampling writes back through block into foldBuffer, which the sample loop reads as
        // the folded signal.
        e.oversampling.processSamplesDown(block);

        float sendGain[512];
        float mixValue[512];
        const auto srf = static_cast<float>(e.sampleRate);
        const auto lim04 = static_cast<float>(0.4 * e.sampleRate);
        const auto lim18 = static_cast<float>(1.8 * e.sampleRate);
        // The phase is stepped in a local copy and stored back into the engine after the block.
        double phase = e.lfoPhase;

        for (int i = 0; i < n; ++i)
        {
            const float timeA = e.timeA.getNextValue();
            const float timeB = e.timeB.getNextValue();
            const float feedback = e.feedback.getNextValue();
            const float cutoff = e.cutoff.getNextValue();
            const float fold = e.fold.getNextValue();
            const float space = e.space.getNextValue();
            const float motion = e.motion.getNextValue();
            const float mix = e.mix.getNextValue();
            const float rate = e.rate.getNextValue();
            const float gain = e.gain.getNextValue();
            const float series = e.seriesMix.getNextValue();

            sendGain[i] = space * mix * 0.32f * gain;
            mixValue[i] = mix;

            phase += rate / e.sampleRate;
            // The phase is wrapped only once per sample, so this holds only while rate /
            // sampleRate stays below 1.
            if (phase >= 1.0)
                phase -= 1.0;
            const auto pf = static_cast<float>(phase);
            const float lfo = std::sin(pf * 6.2831855f);

            const float fc = cutoff * std::exp2(motion * lfo);
            float g = 0.0f;
            // Below 30 Hz the coefficient is fixed. Above it, the cutoff is capped at 0.4 times
            // the sample rate.
            if (fc < 30.0f)
                g = 1.0f - std::exp(-188.49556f / srf);
            else
                g = 1.0f - std::exp(-6.2831855f * std::min(fc, lim04) / srf);

            const float dA = timeA * srf * 0.001f;
            const float dB = timeB * srf * 0.001f;

            for (size_t ch = 0; ch < 2; ++ch)
            {
                auto& a = e.delayA[ch];
                auto& b = e.delayB[ch];
                const float x = finiteOrZero(buffer.getSample(static_cast<int>(ch), o + i));

                // The right channel reads slightly different delay times on each line.
                const float tapA = readTap(a, dA * (ch == 0 ? 1.0f : 1.013f), lim18);
                const float tapB = readTap(b, dB * (ch == 0 ? 1.0f : 0.991f), lim18);

                // The taps are smoothed before feedback, and tanh keeps every written value inside
                // (-1, 1).
                a.damp += (tapA - a.damp) * 0.25f;
                b.damp += (tapB - b.damp) * 0.22f;
                write(a, std::tanh(a.damp * feedback + x));
                // series crossfades line B's input from the dry sample to line A's tap.
                write(b, std::tanh(b.damp * feedback + (x * (1.0f - series) + series * tapA)));

                const float lfoCh = std::sin(pf * 6.2831855f + (ch == 0 ? 0.0f : 0.7f));
                peak(peaks[0], x);

                const float folder =
                    x * (1.0f - fold) + e.foldBuffer.getSample(static_cast<int>(ch), i) * fold;
                // A one-pole DC blocker whose input and output memory live in the engine.
                const float y = 0.995f * e.dcOut[ch] + (folder - e.dcIn[ch]);
                e.dcIn[ch] = folder;
                e.dcOut[ch] = y;
                e.lowpass[ch] += (y - e.lowpass[ch]) * g;

                // series moves weight off tap A and onto tap B.
                const float delays = 0.3f * (1.0f - series) * tapA + (0.3f + 0.25f * series) * tapB;
                const float wet = (0.4f * e.lowpass[ch] + delays) * (1.0f - 0.45f * motion * (1.0f + lfoCh));
                e.wetBuffer.setSample(static_cast<int>(ch), i, wet);
                buffer.setSample(static_cast<int>(ch), o + i, (x * (1.0f - mix) + wet * mix) * gain);

                peak(peaks[4], folder);
                peak(peaks[3], e.lowpass[ch]);
                peak(peaks[2], tapB);
                peak(peaks[1], tapA);
            }
        }

        e.lfoPhase = phase;

        juce::Reverb::Parameters params;
        params.roomSize = 0.86f;
        params.damping = 0.6f;
        params.wetLevel = 1.0f;
        params.dryLevel = 0.0f;
        params.width = 1.0f;
        params.freezeMode = 0.0f;
        // The parameters are set again on every block before the reverb processes wetBuffer in
        // place.
        e.reverb.setParameters(params);
        e.reverb.processStereo(e.wetBuffer.getWritePointer(0), e.wetBuffer.getWritePointer(1), n);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < n; ++i)
            {
                const float r = e.wetBuffer.getSample(ch, i);
                float out = r * sendGain[i] + buffer.getSample(ch, o + i);

                // The soft clip applies only when mix is above zero, and it maps magnitudes above
                // 0.95 into the range from 0.95 to 1.
                if (mixValue[i] > 0.0f && std::abs(out) > 0.95f)
                    out = (out < 0.0f ? -1.0f : 1.0f) *
                          (0.95f + 0.05f * std::tanh(20.0f * (std::abs(out) - 0.95f)));

                buffer.setSample(ch, o + i, out);
                peak(peaks[6], out);
                peak(peaks[5], r);
            }
        }
    }

    // The levels decay by 0.86 once per call, not once per block, and a new peak replaces the
    // decayed level only when it is larger.
    for (size_t k = 0; k < 7; ++k)
        e.levels[k].store(std::max(e.levels[k].load() * 0.86f, peaks[k]));
}
