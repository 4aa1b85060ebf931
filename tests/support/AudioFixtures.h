#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace korvel::test
{

/** A folder below the system's temporary folder, deleted with its contents at the end. */
class TemporaryFolder
{
public:
    TemporaryFolder ();
    ~TemporaryFolder ();
    const juce::File& get () const noexcept { return folder; }
    juce::File operator[] (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;
};

/** A decaying sine per channel (each channel a different pitch), starting after
    `silentFrames` frames of silence. Values stay within ±amplitude. */
juce::AudioBuffer<float> makeDecayingSine (int channels, int frames, double sampleRate, int silentFrames = 0,
                                           float amplitude = 0.8f);

/** The framework's FLAC reader shifts negative integers left, which the sanitizer build
    rejects as undefined; FLAC fixtures for that build keep their samples non-negative. */
void makeNonNegative (juce::AudioBuffer<float>& buffer);

/** Writes the buffer with the framework's writer for the file's extension (.wav, .aif,
    .aiff, .flac, .ogg); 32 bits in a WAV file are floats. */
bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                     int bitsPerSample);

/** Reads a whole file back with the framework's reader, for comparison. */
juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* sampleRate = nullptr);

/** Writes a zip archive holding the given files under the given names, uncompressed. */
bool writeZip (const juce::File& archive, const juce::StringArray& entryNames, const juce::Array<juce::File>& files);

/** Keeps the files's first `bytes` bytes. */
bool truncateFile (const juce::File& file, juce::int64 bytes);

} // namespace korvel::test
