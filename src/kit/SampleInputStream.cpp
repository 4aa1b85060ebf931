/*
 * Forwards the stream calls to the inner stream and keeps the archive behind it open. Without an
 * inner stream, length and position are -1, reads return 0 and the stream counts as exhausted.
 */
#include "kit/SampleInputStream.h"

namespace korvel
{

SampleInputStream::SampleInputStream (std::unique_ptr<juce::InputStream> innerStream,
                                      std::unique_ptr<juce::ZipFile> archiveToOwn)
    : archive (std::move (archiveToOwn))
    , inner (std::move (innerStream))
{
}

SampleInputStream::~SampleInputStream ()
{
    // The entry stream goes first because it reads through the archive.
    inner.reset ();
    archive.reset ();
}

juce::int64 SampleInputStream::getTotalLength () { return inner != nullptr ? inner->getTotalLength () : -1; }

bool SampleInputStream::isExhausted () { return inner == nullptr || inner->isExhausted (); }

int SampleInputStream::read (void* destBuffer, int maxBytesToRead)
{
    return inner != nullptr ? inner->read (destBuffer, maxBytesToRead) : 0;
}

juce::int64 SampleInputStream::getPosition () { return inner != nullptr ? inner->getPosition () : -1; }

bool SampleInputStream::setPosition (juce::int64 newPosition)
{
    return inner != nullptr && inner->setPosition (newPosition);
}

} // namespace korvel
