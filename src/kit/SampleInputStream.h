#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace korvel
{

/** The stream handed out for a sample's bytes. It owns what it reads from: the file
    stream, or an archive entry's stream together with the opened archive, which must
    outlive the entry stream. Without an inner stream it reads nothing. */
class SampleInputStream : public juce::InputStream
{
public:
    explicit SampleInputStream (std::unique_ptr<juce::InputStream> inner,
                                std::unique_ptr<juce::ZipFile> archive = nullptr);
    ~SampleInputStream () override;

    juce::int64 getTotalLength () override;
    bool isExhausted () override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition () override;
    bool setPosition (juce::int64 newPosition) override;

private:
    // Declared first, destroyed last: the entry stream reads through the archive.
    std::unique_ptr<juce::ZipFile> archive;
    std::unique_ptr<juce::InputStream> inner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleInputStream)
};

} // namespace korvel
