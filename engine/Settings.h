#pragma once

// The engine's input record: a snapshot of the native parameters, taken per block.
// The defaults equal the parameters' defaults (and factory preset 0).
struct Settings
{
    float timeA = 340.0f;   // delay A, ms
    float timeB = 510.0f;   // delay B, ms
    float feedback = 0.42f; // shared delay feedback, 0..0.85
    float cutoff = 6500.0f; // low-pass cutoff, Hz
    float fold = 0.16f;     // wavefolder amount, 0..1
    float space = 0.35f;    // reverb amount, 0..1
    float motion = 0.25f;   // LFO depth, 0..1
    float mix = 0.42f;      // dry/wet, 0 = dry only
    float rate = 0.22f;     // LFO rate, Hz
    float output = 0.0f;    // output gain, dB
    bool series = false;    // delay B fed by delay A's tap
    bool bypass = false;    // wet faded out, gain faded to unity
};
