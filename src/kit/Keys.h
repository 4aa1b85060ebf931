/*
 * Turns one macro list of names into `extern` declarations of `juce::Identifier` constants, so
 * code that builds or reads the state tree shares the same key objects. The list takes another
 * macro as its argument, which lets the same names be expanded again wherever their definitions
 * are made. Spelling and case both count: `kit` and `Kit`, or `korvel` and `Korvel`, are different
 * keys.
 */
#pragma once

#include <juce_core/juce_core.h>

/** Every key of the state tree and its documents, one shared identifier each. */
#define KORVEL_TREE_KEYS(X)                                                                       \
    X (korvel) X (version) X (creator) X (state) X (kit) X (importHistory) X (conversion)          \
    X (sounds) X (multiOut) X (sound) X (slot) X (name) X (location) X (alternate) X (origin)      \
    X (md5) X (internal) X (external) X (sampleStart) X (sampleEnd) X (reversed) X (sliced)        \
    X (wasTriggered) X (newSample) X (triggerGroup) X (chokeGroup) X (item) X (index)              \
    X (parameters) X (PARAM) X (id) X (value) X (volume) X (shape) X (compression) X (tuning)       \
    X (mute) X (solo) X (pan) X (tone) X (reserved0) X (reserved1) X (reserved2) X (reserved3)     \
    X (reserved4) X (reserved5) X (macro) X (db) X (ms) X (ct) X (position) X (hz) X (gainDb)      \
    X (q) X (oneTo) X (bypassed) X (makeup) X (attack) X (hold) X (decay) X (release)              \
    X (threshold) X (ratio) X (lowPass) X (highPass) X (notch) X (mapping) X (preset)              \
    X (triggerMap) X (parameterMap) X (padSelectMap) X (midiNote) X (channel) X (midiCC)           \
    X (generalMidiMapping) X (chromatic) X (whiteKeys) X (korvelMappingPreset) X (label) X (ref)   \
    X (date) X (modified) X (meta) X (description) X (viewState) X (selectedSlot)                  \
    X (snapToSliceHints) X (indexChangedOverlayObject) X (Korvel) X (KorvelParams) X (ViewState)   \
    X (gmMapping) X (killGroup) X (note) X (sampled) X (url) X (Kit) X (layers) X (layer)     \
    X (layerSelection) X (velocityLow) X (velocityHigh) X (license)

namespace korvel::Keys
{
// `X (kit)` becomes `extern const juce::Identifier kit;`, so a key has to be a valid C++ name and
// not a keyword.
#define KORVEL_DECLARE_KEY(k) extern const juce::Identifier k;
// Declarations only: each constant still needs exactly one definition in a source file.
KORVEL_TREE_KEYS (KORVEL_DECLARE_KEY)
#undef KORVEL_DECLARE_KEY
} // namespace korvel::Keys
